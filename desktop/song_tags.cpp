// Tags through TagLib. An MP3 file is opened as MPEG so that its ID3v2 and APE tags are both
// reachable for the cover; the combined tag (ID3v2, then APE, then ID3v1) gives the texts.

#include "desktop/song_tags.h"

#include "platform/xdg_folders.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <cstdlib>
#include <memory>
#include <sys/stat.h>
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

QString pictureExtension(const SongTags& tags) {
    if (tags.cover.startsWith("\x89PNG"))
        return QStringLiteral(".png");
    if (tags.cover.startsWith("\xFF\xD8"))
        return QStringLiteral(".jpg");
    if (tags.coverMimeType.compare(QStringLiteral("image/png"), Qt::CaseInsensitive) == 0)
        return QStringLiteral(".png");
    return QStringLiteral(".jpg");
}

std::string environmentFolder(const char* name) {
    const char* value = std::getenv(name);
    return value != nullptr && value[0] == '/' ? std::string(value) : std::string();
}

} // namespace

QString DisplayFileName(const std::string& path) {
    const size_t slash = path.rfind('/');
    const std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
    return QString::fromUtf8(name.data(), static_cast<qsizetype>(name.size()));
}

SongTags ReadSongTags(const std::string& path) {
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
    tags.hasTitleTag = !tags.title.isEmpty();
    if (!tags.hasTitleTag)
        tags.title = DisplayFileName(path);
    return tags;
}

std::string CoverFolder() {
    const std::string runtime = environmentFolder("XDG_RUNTIME_DIR");
    if (!runtime.empty())
        return runtime + "/kestrune-covers";
    std::string cache = environmentFolder("XDG_CACHE_HOME");
    if (cache.empty()) {
        const std::string home = platform::HomeFolder();
        if (home.empty())
            return {};
        cache = home + "/.cache";
    }
    return cache + "/kestrune/covers";
}

std::string StoreCover(const SongTags& tags, const std::string& folder) {
    if (tags.cover.isEmpty() || folder.empty())
        return {};
    const QString dir = QString::fromLocal8Bit(folder.c_str());
    if (!QDir().mkpath(dir))
        return {};
    ::chmod(folder.c_str(), 0700);
    const QString name =
        QString::fromLatin1(
            QCryptographicHash::hash(tags.cover, QCryptographicHash::Sha1).toHex()) +
        pictureExtension(tags);
    const QString target = dir + u'/' + name;
    const std::string targetPath = folder + "/" + name.toStdString();
    const QFileInfo existing(target);
    if (existing.isFile() && existing.size() == tags.cover.size())
        return targetPath;
    QSaveFile out(target);
    if (!out.open(QIODevice::WriteOnly) || out.write(tags.cover) != tags.cover.size() ||
        !out.commit())
        return {};
    return targetPath;
}

} // namespace kestrune::desktop
