// Song tags read with TagLib (song_tags_taglib.cpp); covers kept as files in a private folder.

#include "gui/media_controls/song_tags.h"

#include "gui/media_controls/song_tags_taglib.h"
#include "player/platform/folder_path.h"
#include "player/platform/unique_fd.h"
#include "player/platform/xdg_folders.h"

#include <QCryptographicHash>
#include <QDir>
#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>
#include <vector>

namespace kestrune::desktop {

namespace {

using platform::UniqueFd;

// The file name ending of a picture, told by its first bytes; "" for anything else.
const char* pictureExtension(const QByteArray& bytes) {
    if (bytes.startsWith("\xFF\xD8\xFF"))
        return ".jpg";
    if (bytes.startsWith("\x89PNG\r\n\x1A\n"))
        return ".png";
    if (bytes.startsWith("GIF87a") || bytes.startsWith("GIF89a"))
        return ".gif";
    // A RIFF file can hold other things, such as WAV sound, so the form name in bytes 8 to 11
    // decides.
    if (bytes.size() >= 12 && bytes.startsWith("RIFF") && bytes.mid(8, 4) == "WEBP")
        return ".webp";
    return "";
}

// Tells finished covers from everything else in the folder. Names with a leading dot are passed
// over, which leaves out the unfinished files of storeCover().
bool isCoverName(const char* name) {
    const char* dot = std::strrchr(name, '.');
    return name[0] != '.' && dot != nullptr &&
           (std::strcmp(dot, ".jpg") == 0 || std::strcmp(dot, ".png") == 0 ||
            std::strcmp(dot, ".gif") == 0 || std::strcmp(dot, ".webp") == 0);
}

// Once per run of the program, whatever the folder or the reason, so that a lasting problem does
// not print a line for each song.
void complainOnce(const std::string& folder, const char* why) {
    static bool said = false;
    if (!std::exchange(said, true))
        std::fprintf(stderr, "kestrune: covers are not kept in %s: %s\n", folder.c_str(), why);
}

// The covers folder, made 0700 when missing, opened without following a link; invalid when
// it is not a folder of the user's own that only the user may open.
UniqueFd openCoverFolder(const std::string& folder, bool create) {
    if (create) {
        const size_t slash = folder.rfind('/');
        // Only the parents are made here; the last folder is left to mkdir, which sets its mode.
        if (slash != std::string::npos && slash > 0)
            QDir().mkpath(QString::fromLocal8Bit(folder.substr(0, slash).c_str()));
        // An existing entry is fine at this point, since its kind, owner and mode are checked
        // below.
        if (::mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST)
            return {};
    }
    // The checks and all later work use this descriptor, so they concern the same folder even if
    // the path is changed meanwhile.
    UniqueFd fd(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (!fd) {
        if (create && errno != ENOENT)
            complainOnce(folder, "it is not a folder");
        return {};
    }
    struct stat st {};
    // 0700 & 077 is 0 and passes; 0750 & 077 is 050 and is refused.
    if (::fstat(fd.get(), &st) != 0 || st.st_uid != ::geteuid() || (st.st_mode & 077) != 0) {
        complainOnce(folder, "it is not the user's own private folder");
        return {};
    }
    return fd;
}

struct CoverFile {
    std::string name;
    timespec modified{};
    long long size = 0;
};

// Lists regular files with a cover's name; links, folders and files that vanish meanwhile are
// skipped. A folder that cannot be read gives an empty list.
std::vector<CoverFile> coverFiles(int folderFd) {
    std::vector<CoverFile> files;
    // fdopendir takes over the descriptor and closedir closes it, so a copy keeps the caller's
    // folderFd open.
    const int listFd = ::dup(folderFd);
    if (listFd < 0)
        return files;
    DIR* dir = ::fdopendir(listFd);
    if (dir == nullptr) {
        ::close(listFd);
        return files;
    }
    while (const dirent* entry = ::readdir(dir)) {
        struct stat st {};
        if (!isCoverName(entry->d_name) ||
            ::fstatat(folderFd, entry->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0 ||
            !S_ISREG(st.st_mode))
            continue;
        files.push_back({entry->d_name, st.st_mtim, static_cast<long long>(st.st_size)});
    }
    ::closedir(dir);
    return files;
}

// Removes the oldest pictures until the folder is within its bounds; keep stays.
void boundFolder(int folderFd, const std::string& keep) {
    std::vector<CoverFile> files = coverFiles(folderFd);
    // Oldest first by the time of writing, to the nanosecond; the name settles a tie, so the order
    // is the same each time.
    std::sort(files.begin(), files.end(), [](const CoverFile& a, const CoverFile& b) {
        if (a.modified.tv_sec != b.modified.tv_sec)
            return a.modified.tv_sec < b.modified.tv_sec;
        if (a.modified.tv_nsec != b.modified.tv_nsec)
            return a.modified.tv_nsec < b.modified.tv_nsec;
        return a.name < b.name;
    });
    long long bytes = 0;
    for (const CoverFile& f : files)
        bytes += f.size;
    size_t count = files.size();
    for (const CoverFile& f : files) {
        // Both bounds must hold before it stops: a folder within the count still loses files while
        // its bytes are over.
        if (count <= static_cast<size_t>(kMaxCovers) && bytes <= kMaxCoverFolderBytes)
            break;
        if (f.name == keep)
            continue;
        // Only a file that is really gone is subtracted; if one cannot be removed, the next oldest
        // goes in its place.
        if (::unlinkat(folderFd, f.name.c_str(), 0) == 0) {
            --count;
            bytes -= f.size;
        }
    }
}

// write may take fewer bytes than asked: if 4096 of 10000 go out, the loop goes on with the
// remaining 5904. An interrupted call is repeated; any other error, or no progress, gives false.
bool writeAll(int fd, const char* data, size_t size) {
    while (size > 0) {
        const ssize_t n = ::write(fd, data, size);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        data += n;
        size -= static_cast<size_t>(n);
    }
    return true;
}

// A relative value counts as unset, since it would depend on the working directory.
std::string environmentFolder(const char* name) {
    const char* value = std::getenv(name);
    return value != nullptr && value[0] == '/' ? std::string(value) : std::string();
}

} // namespace

QString displayFileName(const std::string& path) {
    const std::string name = platform::fileNameOf(path);
    return QString::fromUtf8(name.data(), static_cast<qsizetype>(name.size()));
}

SongTags readSongTags(const std::string& path) {
    SongTags tags = readSongTagsWithTagLib(path);
    // Noted before the file name fills the gap, as afterwards the two kinds of title look alike.
    tags.hasTitleTag = !tags.title.isEmpty();
    if (!tags.hasTitleTag)
        tags.title = displayFileName(path);
    return tags;
}

// The runtime folder comes first, then the cache folder, then ".cache" in the home folder. With
// none of them the result is "", for which storeCover() stores nothing.
std::string coverFolderPath() {
    const std::string runtime = environmentFolder("XDG_RUNTIME_DIR");
    if (!runtime.empty())
        return runtime + "/kestrune-covers";
    std::string cache = environmentFolder("XDG_CACHE_HOME");
    if (cache.empty()) {
        const std::string home = platform::homeFolder();
        if (home.empty())
            return {};
        cache = home + "/.cache";
    }
    return cache + "/kestrune/covers";
}

// Gives the path of the stored picture, or "" when there is none or it could not be kept. The name
// is a hash of the contents, so songs of an album that carry the same picture share one file.
std::string storeCover(const SongTags& tags, const std::string& folder) {
    if (tags.cover.isEmpty() || tags.cover.size() > kMaxCoverBytes || folder.empty())
        return {};
    const char* extension = pictureExtension(tags.cover);
    if (*extension == '\0')
        return {};
    const UniqueFd folderFd = openCoverFolder(folder, true);
    if (!folderFd)
        return {};
    const std::string name =
        QCryptographicHash::hash(tags.cover, QCryptographicHash::Sha1).toHex().toStdString() +
        extension;
    struct stat existing {};
    // A file of the same name and size is taken as this picture and not written again; one of
    // another size is replaced.
    if (::fstatat(folderFd.get(), name.c_str(), &existing, AT_SYMLINK_NOFOLLOW) == 0 &&
        S_ISREG(existing.st_mode) && existing.st_size == tags.cover.size())
        return folder + "/" + name;

    // Written under a passing name, then renamed: a client never reads half a picture.
    const std::string passing = "." + name + ".part";
    UniqueFd out(::openat(folderFd.get(), passing.c_str(),
                          O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0600));
    if (!out)
        return {};
    const bool written = writeAll(out.get(), tags.cover.constData(),
                                  static_cast<size_t>(tags.cover.size()));
    // Closed before the rename puts the file under its final name.
    out.reset();
    // On failure the unfinished file is removed, because boundFolder() does not count or delete
    // it.
    if (!written ||
        ::renameat(folderFd.get(), passing.c_str(), folderFd.get(), name.c_str()) != 0) {
        ::unlinkat(folderFd.get(), passing.c_str(), 0);
        return {};
    }
    // Runs after the rename, so the new picture counts towards the bounds, and its name is passed
    // so that it is not the one removed.
    boundFolder(folderFd.get(), name);
    return folder + "/" + name;
}

void removeCoverFolder(const std::string& folder) {
    if (folder.empty())
        return;
    // Does not create the folder, and a missing one ends the call without a message.
    const UniqueFd folderFd = openCoverFolder(folder, false);
    if (!folderFd)
        return;
    // Only cover files are deleted, so other files in the folder stay and then keep the folder in
    // place.
    for (const CoverFile& f : coverFiles(folderFd.get()))
        ::unlinkat(folderFd.get(), f.name.c_str(), 0);
    ::rmdir(folder.c_str()); // only when nothing else is left in it
}

} // namespace kestrune::desktop
