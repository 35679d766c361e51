// Song tags through the tags module (tags_module.h), loaded for each reading; covers kept as
// files.

#include "desktop/song_tags.h"

#include "desktop/tags_module.h"
#include "platform/xdg_folders.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dlfcn.h>
#include <sys/stat.h>
#include <unistd.h>

namespace kestrune::desktop {

namespace {

// The picture's first bytes outrank the MIME type stated in the tag. Whatever neither test
// recognises, such as an APE cover, which comes without a type, is named .jpg.
QString pictureExtension(const SongTags& tags) {
    if (tags.cover.startsWith("\x89PNG"))
        return QStringLiteral(".png");
    if (tags.cover.startsWith("\xFF\xD8"))
        return QStringLiteral(".jpg");
    if (tags.coverMimeType.compare(QStringLiteral("image/png"), Qt::CaseInsensitive) == 0)
        return QStringLiteral(".png");
    return QStringLiteral(".jpg");
}

// The folder of the program file that holds this code (the windows module, or a program
// linked with it), with its trailing slash; "" when it cannot be told.
std::string folderOfThisCode() {
    Dl_info info{};
    std::string file;
    // A name without a slash tells no folder, so it is passed over and /proc/self/exe is asked
    // instead.
    if (::dladdr(reinterpret_cast<void*>(&ReadSongTags), &info) != 0 && info.dli_fname != nullptr &&
        std::strchr(info.dli_fname, '/') != nullptr)
        file = info.dli_fname;
    if (file.empty()) { // the program itself, started through the search path
        char buffer[PATH_MAX];
        const ssize_t n = ::readlink("/proc/self/exe", buffer, sizeof buffer - 1);
        if (n <= 0)
            return {};
        // readlink writes no closing NUL, so the length has to come from n.
        file.assign(buffer, static_cast<size_t>(n));
    }
    // Keeps the slash itself: "/opt/app/player" gives "/opt/app/", ready for a file name to be
    // appended.
    return file.substr(0, file.rfind('/') + 1);
}

// The tags module, loaded for one reading and unloaded after it; entry is nullptr when it
// cannot be loaded (the reason goes to stderr), and then no tags are read.
class TagsModule {
public:
    TagsModule() {
        const std::string path = folderOfThisCode() + kTagsModuleName;
        // RTLD_NOW makes an unresolved symbol fail here, where it is reported, and not in the
        // middle of a reading.
        handle = ::dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
        if (handle == nullptr) {
            const char* why = ::dlerror();
            std::fprintf(stderr, "kestrune: cannot read song tags: %s\n", why ? why : path.c_str());
            return;
        }
        entry = reinterpret_cast<TagsEntry>(::dlsym(handle, kTagsEntryName));
        if (entry == nullptr)
            std::fprintf(stderr, "kestrune: cannot read song tags: %s has no entry %s\n",
                         path.c_str(), kTagsEntryName);
    }
    // Tests handle and not entry, so a module that loaded but lacks the entry is closed too.
    ~TagsModule() {
        if (handle != nullptr)
            ::dlclose(handle);
    }
    // A copy would close the same handle twice.
    TagsModule(const TagsModule&) = delete;
    TagsModule& operator=(const TagsModule&) = delete;

    TagsEntry entry = nullptr;

private:
    void* handle = nullptr;
};

// An unset, empty or relative value counts as no folder.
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
    // The module is unloaded when this if statement ends, so tags must hold nothing that points
    // into its code or static data.
    if (const TagsModule module; module.entry != nullptr)
        module.entry(&path, &tags);
    // Set before the file name is put in, or every song would seem to have a title tag.
    tags.hasTitleTag = !tags.title.isEmpty();
    if (!tags.hasTitleTag)
        tags.title = DisplayFileName(path);
    return tags;
}

// Only chooses the path; StoreCover makes the folder. "" means no home folder was found either,
// and StoreCover then stores nothing.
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

// The file is named by the SHA-1 of the picture, so songs with the same cover share one file.
// Returns "" when there is no cover or folder, or when writing fails.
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
    // The name already stands for the content, so a matching size is enough to reuse the file
    // unread; a file of another size is replaced.
    const QFileInfo existing(target);
    if (existing.isFile() && existing.size() == tags.cover.size())
        return targetPath;
    // QSaveFile puts the file in place only at commit(), so a failed write leaves no partial cover
    // under the final name.
    QSaveFile out(target);
    if (!out.open(QIODevice::WriteOnly) || out.write(tags.cover) != tags.cover.size() ||
        !out.commit())
        return {};
    return targetPath;
}

} // namespace kestrune::desktop
