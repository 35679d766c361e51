// Tags through TagLib. An MP3 file is opened as MPEG so that its ID3v2 and APE tags are both
// reachable for the cover; the combined tag (ID3v2, then APE, then ID3v1) gives the texts.

#include "desktop/song_tags_taglib.h"

#include <memory>
#include <taglib/apeitem.h>
#include <taglib/apetag.h>
#include <taglib/attachedpictureframe.h>
#include <taglib/fileref.h>
#include <taglib/id3v2tag.h>
#include <taglib/mpegfile.h>
#include <taglib/tag.h>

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
    // FileRef picks the format by the extension; an MP3 file under another name is still
    // tried as MPEG.
    TagLib::FileRef ref(path.c_str(), false);
    std::unique_ptr<TagLib::MPEG::File> plainMpeg;
    TagLib::File* file = ref.file();
    if (file == nullptr) {
        plainMpeg = std::make_unique<TagLib::MPEG::File>(path.c_str(), false);
        file = plainMpeg.get();
    }
    if (file != nullptr && file->isValid()) {
        takeTexts(file->tag(), tags);
        if (auto* mpeg = dynamic_cast<TagLib::MPEG::File*>(file)) {
            if (!(mpeg->hasID3v2Tag() && takeId3v2Cover(mpeg->ID3v2Tag(), tags)) &&
                mpeg->hasAPETag())
                takeApeCover(mpeg->APETag(), tags);
        }
    }
    return tags;
}

} // namespace kestrune::desktop
