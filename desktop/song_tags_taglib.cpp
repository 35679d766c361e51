// Tags through TagLib. The format is found by the file's first bytes, as the engine finds it,
// so that a song under another format's name still shows its tags. An MP3 file is opened as
// MPEG so that its ID3v2 and APE tags are both reachable for the cover; the combined tag
// (ID3v2, then APE, then ID3v1) gives the texts. FLAC and Ogg files keep their covers as
// pictures (FLAC blocks, or METADATA_BLOCK_PICTURE in the Vorbis comment); WavPack as an APE
// item.

#include "desktop/song_tags_taglib.h"

#include <memory>
#include <taglib/aifffile.h>
#include <taglib/apeitem.h>
#include <taglib/apetag.h>
#include <taglib/attachedpictureframe.h>
#include <taglib/flacfile.h>
#include <taglib/flacpicture.h>
#include <taglib/id3v2framefactory.h>
#include <taglib/id3v2tag.h>
#include <taglib/infotag.h>
#include <taglib/mpegfile.h>
#include <taglib/opusfile.h>
#include <taglib/tag.h>
#include <taglib/tfilestream.h>
#include <taglib/vorbisfile.h>
#include <taglib/wavfile.h>
#include <taglib/wavpackfile.h>
#include <taglib/xiphcomment.h>

namespace kestrune::desktop {

namespace {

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

// The file of the format that the stream's first bytes show, or none when they show none of
// these (then MPEG audio is the guess, as it is the engine's).
std::unique_ptr<TagLib::File> openByContent(TagLib::IOStream* stream) {
    stream->seek(0);
    const TagLib::ByteVector head = stream->readBlock(64);
    stream->seek(0);
    if (head.startsWith("fLaC"))
        return std::make_unique<TagLib::FLAC::File>(stream, TagLib::ID3v2::FrameFactory::instance(),
                                                    false);
    if (head.startsWith("OggS") && head.size() >= 27) {
        const unsigned packet = 27 + static_cast<unsigned char>(head[26]);
        if (head.containsAt("\x01vorbis", packet))
            return std::make_unique<TagLib::Ogg::Vorbis::File>(stream, false);
        if (head.containsAt("OpusHead", packet))
            return std::make_unique<TagLib::Ogg::Opus::File>(stream, false);
    }
    if (head.startsWith("wvpk"))
        return std::make_unique<TagLib::WavPack::File>(stream, false);
    if (head.startsWith("RIFF") && head.containsAt("WAVE", 8))
        return std::make_unique<TagLib::RIFF::WAV::File>(stream, false);
    if (head.startsWith("FORM") && (head.containsAt("AIFF", 8) || head.containsAt("AIFC", 8)))
        return std::make_unique<TagLib::RIFF::AIFF::File>(stream, false);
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

SongTags ReadSongTagsWithTagLib(const std::string& path) {
    SongTags tags;
    TagLib::FileStream stream(path.c_str(), true);
    if (!stream.isOpen())
        return tags;
    std::unique_ptr<TagLib::File> file = openByContent(&stream);
    if (file == nullptr)
        file = std::make_unique<TagLib::MPEG::File>(&stream,
                                                    TagLib::ID3v2::FrameFactory::instance(), false);
    if (!file->isValid())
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
