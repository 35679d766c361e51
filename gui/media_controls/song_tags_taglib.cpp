// Tags through TagLib. The format is found by the file's first bytes with the engine's own
// table (player/engine/formats.h), so that a song under another format's name still shows its
// tags, and every file the engine plays is read as the format it plays it as (a big-endian
// WAV file, RIFX, is shown to TagLib as its little-endian twin). An MP3 file is opened as
// MPEG so that its ID3v2 and APE tags are both reachable for the cover; the combined tag
// (ID3v2, then APE, then ID3v1) gives the texts. FLAC and Ogg files keep their covers as
// pictures (FLAC blocks, or METADATA_BLOCK_PICTURE in the Vorbis comment); WavPack as an APE
// item.
//
// The file is opened as the engine opens its input (without blocking, and only a regular file
// is read), and TagLib reads it through a stream of our own that bounds what one reading
// takes: the bytes read in all, and the frames and bytes of an ID3v2 tag at the file's start.
// TagLib keeps an object of about a kilobyte for every frame, so a tag of tens of thousands
// of tiny frames would cost tens of megabytes; the frames beyond the bound (and any frame that
// would take the tag beyond its byte bound, such as a picture of many megabytes) are cut out of
// what the stream shows, with the tag's size changed to match. An APE tag beyond its bounds
// is not read at all.

#include "gui/media_controls/song_tags_taglib.h"

#include "player/engine/formats.h"
#include "player/platform/unique_fd.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <fcntl.h>
#include <memory>
#include <sys/stat.h>
#include <taglib/aifffile.h>
#include <taglib/apeitem.h>
#include <taglib/apetag.h>
#include <taglib/attachedpictureframe.h>
#include <taglib/flacfile.h>
#include <taglib/flacpicture.h>
#include <taglib/id3v2framefactory.h>
#include <taglib/id3v2tag.h>
#include <taglib/infotag.h>
#include <taglib/mp4coverart.h>
#include <taglib/mp4file.h>
#include <taglib/mpegfile.h>
#include <taglib/opusfile.h>
#include <taglib/tag.h>
#include <taglib/tiostream.h>
#include <taglib/vorbisfile.h>
#include <taglib/wavfile.h>
#include <taglib/wavpackfile.h>
#include <taglib/xiphcomment.h>
#include <unistd.h>
#include <utility>
#include <vector>

namespace kestrune::desktop {

namespace {

using platform::UniqueFd;

uint32_t syncsafe(const unsigned char* p) {
    return (uint32_t(p[0] & 0x7F) << 21) | (uint32_t(p[1] & 0x7F) << 14) |
           (uint32_t(p[2] & 0x7F) << 7) | uint32_t(p[3] & 0x7F);
}

uint32_t bigEndian(const unsigned char* p, int bytes) {
    uint32_t n = 0;
    for (int i = 0; i < bytes; ++i)
        n = (n << 8) | p[i];
    return n;
}

bool frameIdByte(unsigned char c) {
    return (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
}

// A read-only view of a regular file for TagLib: reads stop at the size fstat gave and after
// kMaxTagBytesRead bytes in all; a stretch of the file (cutFrom, cutLength) may be left out,
// and a few bytes (a tag's size or its mark) shown changed.
class BoundedFileStream : public TagLib::IOStream {
public:
    BoundedFileStream(UniqueFd file, long size, std::string name)
        : fd(std::move(file)), fileSize(size), fileName(std::move(name)) {}

    // Leaves out the file's bytes [from, from + length) (a tag may claim more than the file
    // holds: no more than its end).
    void cut(long from, long length) {
        if (from >= fileSize)
            return;
        cutFrom = from;
        cutLength = std::min(length, fileSize - from);
    }
    // Shows bytes at the file's offset at instead of what is there.
    void patch(long at, std::string bytes) { patches.emplace_back(at, std::move(bytes)); }
    long size() const { return fileSize; }

    // Reads the file's own bytes at offset, within the bounds; fewer at the end.
    std::string readRaw(long offset, long length) {
        std::string out;
        if (offset < 0 || offset >= fileSize || length <= 0)
            return out;
        length = std::min({length, fileSize - offset, budget});
        out.resize(static_cast<size_t>(length));
        long got = 0;
        while (got < length) {
            const ssize_t n = ::pread(fd.get(), out.data() + got, static_cast<size_t>(length - got),
                                      offset + got);
            if (n < 0 && errno == EINTR)
                continue;
            if (n <= 0)
                break;
            got += n;
        }
        out.resize(static_cast<size_t>(got));
        budget -= got;
        for (const auto& [at, bytes] : patches)
            for (size_t i = 0; i < bytes.size(); ++i)
                if (const long j = at + static_cast<long>(i) - offset; j >= 0 && j < got)
                    out[static_cast<size_t>(j)] = bytes[i];
        return out;
    }

    TagLib::FileName name() const override { return fileName.c_str(); }

    TagLib::ByteVector readBlock(unsigned long length) override {
        TagLib::ByteVector out;
        const long shown = fileSize - cutLength;
        long want = std::min<long>(static_cast<long>(std::min<unsigned long>(length, LONG_MAX)),
                                   shown - position);
        while (want > 0) {
            // Up to the cut, or after it.
            const bool before = position < cutFrom;
            const long offset = before ? position : position + cutLength;
            const long piece = before ? std::min(want, cutFrom - position) : want;
            const std::string bytes = readRaw(offset, piece);
            out.append(TagLib::ByteVector(bytes.data(), static_cast<unsigned>(bytes.size())));
            position += static_cast<long>(bytes.size());
            want -= static_cast<long>(bytes.size());
            if (static_cast<long>(bytes.size()) < piece)
                break; // the file ended early, or the bound was reached
        }
        return out;
    }
    void writeBlock(const TagLib::ByteVector&) override {}
    void insert(const TagLib::ByteVector&, unsigned long, unsigned long) override {}
    void removeBlock(unsigned long, unsigned long) override {}
    bool readOnly() const override { return true; }
    bool isOpen() const override { return true; }
    void seek(long offset, Position p) override {
        const long base = p == Beginning ? 0 : p == Current ? position : fileSize - cutLength;
        position = std::max(0L, base + offset);
    }
    long tell() const override { return position; }
    long length() override { return fileSize - cutLength; }
    void truncate(long) override {}

private:
    UniqueFd fd;
    long fileSize;
    std::string fileName;
    long budget = kMaxTagBytesRead;
    long position = 0;
    long cutFrom = LONG_MAX;
    long cutLength = 0;
    std::vector<std::pair<long, std::string>> patches;
};

// Where an ID3v2 tag at the file's start has to end so that it keeps at most kMaxId3v2Frames
// frames and kMaxId3v2Bytes bytes: the stream then leaves out the rest of the tag and shows
// the shorter size. A tag within both bounds is left as it is.
void boundId3v2(BoundedFileStream& stream) {
    const std::string header = stream.readRaw(0, 10);
    const auto* h = reinterpret_cast<const unsigned char*>(header.data());
    if (header.size() < 10 || header.compare(0, 3, "ID3") != 0 || h[3] < 2 || h[3] > 4 ||
        (h[6] | h[7] | h[8] | h[9]) & 0x80)
        return;
    const int version = h[3];
    const long tagEnd = 10 + static_cast<long>(syncsafe(h + 6)); // without a v2.4 footer
    long position = 10;
    if (version >= 3 && (h[5] & 0x40)) { // an extended header
        const std::string ext = stream.readRaw(10, 4);
        if (ext.size() < 4)
            return;
        const auto* e = reinterpret_cast<const unsigned char*>(ext.data());
        position += version == 4 ? static_cast<long>(syncsafe(e)) : 4 + bigEndian(e, 4);
    }
    const int headerSize = version == 2 ? 6 : 10;
    int frames = 0;
    long keepTo = tagEnd;
    // Frame headers are read in blocks of the file, not each on its own.
    std::string block;
    long blockAt = 0;
    while (position + headerSize <= tagEnd) {
        if (position < blockAt || position + headerSize > blockAt + static_cast<long>(block.size())) {
            blockAt = position;
            block = stream.readRaw(position, std::min(64L << 10, tagEnd - position));
            if (static_cast<long>(block.size()) < headerSize)
                break;
        }
        const auto* f = reinterpret_cast<const unsigned char*>(block.data()) + (position - blockAt);
        if (!frameIdByte(f[0]))
            break; // padding, or the end of what can be read as frames
        const long size = version == 2   ? bigEndian(f + 3, 3)
                          : version == 3 ? bigEndian(f + 4, 4)
                                         : syncsafe(f + 4);
        const long end = position + headerSize + size;
        if (frames == kMaxId3v2Frames || end - 10 > kMaxId3v2Bytes) {
            keepTo = position;
            break;
        }
        ++frames;
        position = end;
    }
    if (keepTo >= tagEnd)
        return;
    const uint32_t kept = static_cast<uint32_t>(keepTo - 10);
    const std::string size = {char((kept >> 21) & 0x7F), char((kept >> 14) & 0x7F),
                              char((kept >> 7) & 0x7F), char(kept & 0x7F)};
    // A v2.4 footer (flag 0x10) follows the frames: it is left out with them, and the flag
    // cleared, so that TagLib looks for the audio right after the frames kept.
    stream.cut(keepTo, tagEnd + ((h[5] & 0x10) && version == 4 ? 10 : 0) - keepTo);
    stream.patch(5, std::string(1, char(h[5] & ~0x10)) + size);
}

// An APE tag at the file's end (before an ID3v1 tag) of more than kMaxApeItems items or
// kMaxApeBytes bytes is not read: its footer's mark is hidden, and TagLib finds no APE tag.
void boundApe(BoundedFileStream& stream) {
    long end = stream.size();
    if (end >= 128 && stream.readRaw(end - 128, 3) == "TAG")
        end -= 128;
    if (end < 32)
        return;
    const std::string footer = stream.readRaw(end - 32, 32);
    if (footer.size() < 32 || footer.compare(0, 8, "APETAGEX") != 0)
        return;
    const auto* f = reinterpret_cast<const unsigned char*>(footer.data());
    const auto little = [f](int at) {
        return uint32_t(f[at]) | uint32_t(f[at + 1]) << 8 | uint32_t(f[at + 2]) << 16 |
               uint32_t(f[at + 3]) << 24;
    };
    if (little(16) > static_cast<uint32_t>(kMaxApeItems) || little(12) > kMaxApeBytes)
        stream.patch(end - 32, std::string(8, '\0'));
}

QString toQString(const TagLib::String& s) {
    return QString::fromUtf8(s.toCString(true)).trimmed();
}

// The front cover of an ID3v2 tag, else its first picture.
bool takeId3v2Cover(TagLib::ID3v2::Tag* tag, SongTags& out) {
    if (tag == nullptr)
        return false;
    const TagLib::ID3v2::FrameList& frames = tag->frameListMap()["APIC"];
    const TagLib::ID3v2::AttachedPictureFrame* chosen = nullptr;
    for (auto* frame : frames) {
        auto* picture = dynamic_cast<TagLib::ID3v2::AttachedPictureFrame*>(frame);
        if (picture == nullptr || picture->picture().isEmpty())
            continue;
        if (chosen == nullptr ||
            picture->type() == TagLib::ID3v2::AttachedPictureFrame::FrontCover) {
            const bool front = picture->type() == TagLib::ID3v2::AttachedPictureFrame::FrontCover;
            chosen = picture;
            if (front)
                break;
        }
    }
    if (chosen == nullptr)
        return false;
    const TagLib::ByteVector data = chosen->picture();
    out.cover = QByteArray(data.data(), static_cast<qsizetype>(data.size()));
    out.coverMimeType = toQString(chosen->mimeType());
    return true;
}

// An APE tag keeps its front cover as a binary item: a file name, a NUL, then the picture.
bool takeApeCover(TagLib::APE::Tag* tag, SongTags& out) {
    if (tag == nullptr)
        return false;
    const auto& items = tag->itemListMap();
    const auto it = items.find("COVER ART (FRONT)");
    if (it == items.end() || it->second.type() != TagLib::APE::Item::Binary)
        return false;
    const TagLib::ByteVector value = it->second.binaryData();
    const int nul = value.find('\0');
    if (nul < 0 || static_cast<unsigned>(nul) + 1 >= value.size())
        return false;
    out.cover = QByteArray(value.data() + nul + 1, static_cast<qsizetype>(value.size() - nul - 1));
    out.coverMimeType.clear();
    return true;
}

// The front cover among pictures, else the first.
bool takePicture(const TagLib::List<TagLib::FLAC::Picture*>& pictures, SongTags& out) {
    const TagLib::FLAC::Picture* chosen = nullptr;
    for (const auto* picture : pictures) {
        if (picture->data().isEmpty())
            continue;
        if (chosen == nullptr || picture->type() == TagLib::FLAC::Picture::FrontCover)
            chosen = picture;
        if (picture->type() == TagLib::FLAC::Picture::FrontCover)
            break;
    }
    if (chosen == nullptr)
        return false;
    out.cover = QByteArray(chosen->data().data(), static_cast<qsizetype>(chosen->data().size()));
    out.coverMimeType = toQString(chosen->mimeType());
    return true;
}

// A big-endian WAV file (RIFX) as TagLib reads a little-endian one: "RIFF", and the sizes of
// the file, of its chunks and of the items of its INFO lists shown in little-endian order.
// Its tags (the INFO texts, an ID3v2 chunk) are the same bytes in both. At most
// kMaxRiffChunks sizes are turned; chunks beyond them stay unread.
void showRifxAsRiff(BoundedFileStream& stream) {
    int turned = 0;
    // Shows the size at `at` turned, and gives it (-1 when it cannot be read or the bound is
    // reached).
    const auto turnSize = [&](long at) -> long {
        const std::string raw = stream.readRaw(at, 4);
        if (raw.size() < 4 || turned++ == kMaxRiffChunks)
            return -1;
        stream.patch(at, std::string(raw.rbegin(), raw.rend()));
        return bigEndian(reinterpret_cast<const unsigned char*>(raw.data()), 4);
    };
    stream.patch(0, "RIFF");
    turnSize(4);
    for (long chunk = 12; chunk + 8 <= stream.size();) {
        const bool infoList = stream.readRaw(chunk, 4) == "LIST";
        const long size = turnSize(chunk + 4);
        if (size < 0)
            return;
        if (infoList && stream.readRaw(chunk + 8, 4) == "INFO") {
            const long end = std::min(chunk + 8 + size, stream.size());
            for (long item = chunk + 12; item + 8 <= end;) {
                const long itemSize = turnSize(item + 4);
                if (itemSize < 0)
                    return;
                item += 8 + itemSize + (itemSize & 1);
            }
        }
        chunk += 8 + size + (size & 1);
    }
}

// The TagLib file that reads the tags of a format of this kind from the stream.
std::unique_ptr<TagLib::File> openTagFile(engine::TagKind kind, TagLib::IOStream* stream) {
    using engine::TagKind;
    stream->seek(0);
    switch (kind) {
    case TagKind::None:
        return nullptr;
    case TagKind::Mpeg:
        return std::make_unique<TagLib::MPEG::File>(stream, TagLib::ID3v2::FrameFactory::instance(),
                                                    false);
    case TagKind::Flac:
        return std::make_unique<TagLib::FLAC::File>(stream, TagLib::ID3v2::FrameFactory::instance(),
                                                    false);
    case TagKind::OggVorbis:
        return std::make_unique<TagLib::Ogg::Vorbis::File>(stream, false);
    case TagKind::OggOpus:
        return std::make_unique<TagLib::Ogg::Opus::File>(stream, false);
    case TagKind::WavPack:
        return std::make_unique<TagLib::WavPack::File>(stream, false);
    case TagKind::Mp4:
        return std::make_unique<TagLib::MP4::File>(stream, false);
    case TagKind::Wave:
        return std::make_unique<TagLib::RIFF::WAV::File>(stream, false);
    case TagKind::Aiff:
        return std::make_unique<TagLib::RIFF::AIFF::File>(stream, false);
    }
    return nullptr;
}

// The cover of a file of one of the formats besides MPEG audio.
void takeFormatCover(TagLib::File* file, SongTags& out) {
    if (auto* flac = dynamic_cast<TagLib::FLAC::File*>(file)) {
        if (!takePicture(flac->pictureList(), out) && flac->hasXiphComment())
            takePicture(flac->xiphComment()->pictureList(), out);
    } else if (auto* vorbis = dynamic_cast<TagLib::Ogg::Vorbis::File*>(file)) {
        if (vorbis->tag() != nullptr)
            takePicture(vorbis->tag()->pictureList(), out);
    } else if (auto* opus = dynamic_cast<TagLib::Ogg::Opus::File*>(file)) {
        if (opus->tag() != nullptr)
            takePicture(opus->tag()->pictureList(), out);
    } else if (auto* wavpack = dynamic_cast<TagLib::WavPack::File*>(file)) {
        if (wavpack->hasAPETag())
            takeApeCover(wavpack->APETag(), out);
    } else if (auto* wav = dynamic_cast<TagLib::RIFF::WAV::File*>(file)) {
        if (wav->hasID3v2Tag())
            takeId3v2Cover(wav->ID3v2Tag(), out);
    } else if (auto* aiff = dynamic_cast<TagLib::RIFF::AIFF::File*>(file)) {
        if (aiff->hasID3v2Tag())
            takeId3v2Cover(aiff->tag(), out);
    } else if (auto* mp4 = dynamic_cast<TagLib::MP4::File*>(file)) {
        if (mp4->hasMP4Tag() && mp4->tag()->contains("covr")) {
            // The first picture: iTunes keeps the front cover first.
            for (const TagLib::MP4::CoverArt& art : mp4->tag()->item("covr").toCoverArtList()) {
                if (art.data().isEmpty())
                    continue;
                out.cover =
                    QByteArray(art.data().data(), static_cast<qsizetype>(art.data().size()));
                out.coverMimeType = art.format() == TagLib::MP4::CoverArt::PNG    ? "image/png"
                                    : art.format() == TagLib::MP4::CoverArt::JPEG ? "image/jpeg"
                                    : art.format() == TagLib::MP4::CoverArt::GIF  ? "image/gif"
                                                                                  : "";
                break;
            }
        }
    }
}

void takeTexts(const TagLib::Tag* tag, SongTags& out) {
    if (tag == nullptr)
        return;
    out.title = toQString(tag->title());
    out.artist = toQString(tag->artist());
    out.album = toQString(tag->album());
    out.trackNumber = static_cast<int>(tag->track());
}

} // namespace

SongTags readSongTagsWithTagLib(const std::string& path) {
    SongTags tags;
    // Without blocking (a FIFO with no writer would wait in open() for one), and only a
    // regular file is read: a FIFO, a device or a folder gives no tags.
    UniqueFd fd(::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
    struct stat st {};
    if (!fd || ::fstat(fd.get(), &st) != 0 || !S_ISREG(st.st_mode))
        return tags;
    // The format as the engine tells it; a file that it does not play has no tags to show.
    const engine::FileHead head(fd.get());
    const engine::Format* format = engine::formatOf(head);
    if (format == nullptr)
        return tags;
    BoundedFileStream stream(std::move(fd), static_cast<long>(std::min<off_t>(st.st_size, LONG_MAX)),
                             path);
    boundId3v2(stream);
    boundApe(stream);
    if (format->tags == engine::TagKind::Wave && head.has(0, "RIFX"))
        showRifxAsRiff(stream);

    std::unique_ptr<TagLib::File> file = openTagFile(format->tags, &stream);
    if (file == nullptr || !file->isValid())
        return tags;
    takeTexts(file->tag(), tags);
    // A WAV file's tag() is its ID3v2 tag alone; most keep their texts in a RIFF INFO list.
    auto* wav = dynamic_cast<TagLib::RIFF::WAV::File*>(file.get());
    if (wav != nullptr && tags.title.isEmpty() && wav->hasInfoTag())
        takeTexts(wav->InfoTag(), tags);
    if (auto* mpeg = dynamic_cast<TagLib::MPEG::File*>(file.get())) {
        if (!(mpeg->hasID3v2Tag() && takeId3v2Cover(mpeg->ID3v2Tag(), tags)) && mpeg->hasAPETag())
            takeApeCover(mpeg->APETag(), tags);
    } else {
        takeFormatCover(file.get(), tags);
    }
    return tags;
}

} // namespace kestrune::desktop
