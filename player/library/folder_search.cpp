// The folder walk behind HasFiles and FindFiles. On this system an entry is hidden when its
// name begins with "."; it is a system entry when it is neither a regular file nor a folder
// after following links (sockets, FIFOs, devices, dangling links), and a folder on one of the
// kernel's pseudo file systems is not entered. Links are followed, but a folder already entered
// anywhere in this walk (same device and inode) is not entered again, and a song file already
// listed (same device and inode: reached through a link, or another hard link of it) is not
// listed again. So loops end, a tree of links costs no more than the folders it holds, and each
// song has one place in the list. The walk trusts readdir's entry type and inode number, and
// asks for an entry's status only when it is a link or of unknown type.

#include "player/library/folder_search.h"

#include "player/platform/folder_path.h"
#include "player/platform/unique_fd.h"

#include <algorithm>
#include <climits>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <deque>
#include <dirent.h>
#include <fcntl.h>
#include <fstream>
#include <linux/magic.h>
#include <memory>
#include <sys/stat.h>
#include <sys/statfs.h>
#include <sys/sysmacros.h>
#include <tuple>
#include <unistd.h>
#include <unordered_map>
#include <unordered_set>

using kestrune::platform::UniqueFd;

namespace {

char asciiUpper(char c) {
    return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c;
}

// devtmpfs reports itself as tmpfs; only the mount table tells them apart.
bool isDevtmpfs(dev_t device) {
    char id[32];
    std::snprintf(id, sizeof id, " %u:%u ", major(device), minor(device));
    std::ifstream mounts("/proc/self/mountinfo");
    std::string line;
    while (std::getline(mounts, line)) {
        if (line.find(id) == std::string::npos)
            continue;
        const size_t separator = line.find(" - ");
        if (separator != std::string::npos && line.compare(separator + 3, 9, "devtmpfs ") == 0)
            return true;
    }
    return false;
}

// The kernel's pseudo file systems: their entries are views of the system, not files.
bool isPseudoFileSystem(int folder, dev_t device) {
    struct statfs fs {};
    if (::fstatfs(folder, &fs) != 0)
        return false;
    switch (static_cast<unsigned long>(fs.f_type)) {
    case PROC_SUPER_MAGIC:
    case SYSFS_MAGIC:
    case CGROUP_SUPER_MAGIC:
    case CGROUP2_SUPER_MAGIC:
    case DEVPTS_SUPER_MAGIC:
    case DEBUGFS_MAGIC:
    case TRACEFS_MAGIC:
    case SECURITYFS_MAGIC:
    case SELINUX_MAGIC:
    case SMACK_MAGIC:
    case PSTOREFS_MAGIC:
    case EFIVARFS_MAGIC:
    case BPF_FS_MAGIC:
    case BINFMTFS_MAGIC:
    case NSFS_MAGIC:
    case USBDEVICE_SUPER_MAGIC:
    case OPENPROM_SUPER_MAGIC:
    case RDTGROUP_SUPER_MAGIC:
        return true;
    case TMPFS_MAGIC:
        return isDevtmpfs(device);
    default:
        return false;
    }
}

struct DirCloser {
    void operator()(DIR* dir) const { ::closedir(dir); }
};

// Ext is one extension, "*", or several of either separated by ";", each matched as if it
// stood alone.
class SongMatcher {
public:
    explicit SongMatcher(std::string_view ext) {
        for (;;) {
            const size_t end = std::min(ext.find(';'), ext.size());
            const std::string_view one = ext.substr(0, end);
            if (one == "*")
                any = true;
            std::string suffix = ".";
            for (char c : one)
                suffix += asciiUpper(c);
            suffixes.push_back(std::move(suffix));
            if (end == ext.size())
                break;
            ext.remove_prefix(end + 1);
        }
    }

    bool operator()(std::string_view name) const {
        if (any)
            return true;
        for (const std::string& suffix : suffixes) {
            if (hasSuffix(name, suffix))
                return true;
        }
        return false;
    }

private:
    static bool hasSuffix(std::string_view name, const std::string& suffix) {
        if (name.size() < suffix.size())
            return false;
        const std::string_view tail = name.substr(name.size() - suffix.size());
        for (size_t i = 0; i < suffix.size(); ++i) {
            if (asciiUpper(tail[i]) != suffix[i])
                return false;
        }
        // The extension starts at the name's last dot: none may follow the one matched.
        return tail.find('.', 1) == std::string_view::npos;
    }

    bool any = false;
    std::vector<std::string> suffixes; // "." + each Ext in upper case
};

// A file's identity: the device and inode that all its names and links lead to.
struct FileId {
    dev_t device;
    ino_t inode;
    auto operator<=>(const FileId&) const = default;
};

struct FileIdHash {
    size_t operator()(const FileId& id) const {
        return std::hash<uint64_t>()(static_cast<uint64_t>(id.inode) * 0x9e3779b97f4a7c15ULL ^
                                     static_cast<uint64_t>(id.device));
    }
};

// Depth first, in the order the file system lists the entries. onSong gets each matching
// file's full path and identity and answers whether the walk should stop.
template <typename OnSong> class FolderWalk {
public:
    FolderWalk(std::string_view ext, bool recurse, OnSong& onSong,
               const WalkObserver* observer = nullptr)
        : matches(ext), recurse(recurse), onSong(onSong), observer(observer) {}

    void Run(const std::string& folder) {
        if (folder.empty())
            return; // no folder named: no songs, never a walk from the root
        path = kestrune::platform::withTrailingSlash(folder);
        UniqueFd fd(::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC | O_NOCTTY));
        struct stat st {};
        if (!fd || ::fstat(fd.get(), &st) != 0 || isPseudoFileSystem(fd.get(), st.st_dev))
            return;
        foldersEntered.insert({st.st_dev, st.st_ino});
        if (observer && observer->onFolder)
            observer->onFolder(path, fd.get());
        walkBelow(std::move(fd), st);
    }

private:
    void walkBelow(UniqueFd fd, const struct stat& self) {
        std::unique_ptr<DIR, DirCloser> dir(::fdopendir(fd.get()));
        if (!dir)
            return;
        fd.release();
        const int dirFd = ::dirfd(dir.get());
        const bool inodesFromListing = listingHasInodes(dirFd, self.st_dev);
        const size_t length = path.size();
        while (!stopped) {
            const dirent* entry = ::readdir(dir.get());
            if (entry == nullptr)
                break; // the end, or a read error: what was found stands
            const char* name = entry->d_name;
            if (name[0] == '.')
                continue; // hidden, and "." and ".."
            bool isFolder = false;
            struct stat target {};
            bool haveTarget = false;
            switch (entry->d_type) {
            case DT_REG:
                break;
            case DT_DIR:
                isFolder = true;
                break;
            case DT_LNK:
            case DT_UNKNOWN: {
                if (!recurse && !matches(name))
                    continue; // neither a song nor a folder to enter, whatever it is
                if (::fstatat(dirFd, name, &target, 0) != 0)
                    continue; // a dangling link, or gone
                haveTarget = true;
                if (S_ISDIR(target.st_mode))
                    isFolder = true;
                else if (!S_ISREG(target.st_mode))
                    continue;
                break;
            }
            default:
                continue; // FIFOs, sockets, devices
            }
            if (isFolder) {
                if (recurse)
                    Enter(dirFd, name, self.st_dev);
            } else if (matches(name)) {
                FileId id{target.st_dev, target.st_ino};
                if (!haveTarget) {
                    if (inodesFromListing)
                        id = {self.st_dev, entry->d_ino};
                    else if (::fstatat(dirFd, name, &target, 0) != 0 || !S_ISREG(target.st_mode))
                        continue; // gone or replaced since it was listed
                    else
                        id = {target.st_dev, target.st_ino};
                }
                path.append(name);
                stopped = onSong(path, id);
            }
            path.resize(length);
        }
    }

    // Whether the inode numbers that readdir gives on this device are those that stat gives,
    // so that a song's identity costs no call of its own. Not so on an overlay whose layers
    // lie on different file systems; asked once per device.
    bool listingHasInodes(int dirFd, dev_t device) {
        const auto [it, added] = listingInodes.try_emplace(device, true);
        if (added) {
            struct statfs fs {};
            it->second = ::fstatfs(dirFd, &fs) == 0 &&
                         static_cast<unsigned long>(fs.f_type) != OVERLAYFS_SUPER_MAGIC;
        }
        return it->second;
    }

    void Enter(int parentFd, const char* name, dev_t parentDevice) {
        if (path.size() + std::strlen(name) + 1 >= PATH_MAX)
            return; // no such path could be opened to play it
        UniqueFd fd(::openat(parentFd, name, O_RDONLY | O_DIRECTORY | O_CLOEXEC | O_NOCTTY));
        struct stat st {};
        if (!fd || ::fstat(fd.get(), &st) != 0)
            return;
        if (!foldersEntered.insert({st.st_dev, st.st_ino}).second)
            return; // a link back up the path, or to a folder walked already
        if (st.st_dev != parentDevice && isPseudoFileSystem(fd.get(), st.st_dev))
            return;
        path.append(name).push_back('/');
        if (observer) {
            if (observer->cancel && observer->cancel->load(std::memory_order_relaxed)) {
                stopped = true;
                return;
            }
            if (observer->onFolder)
                observer->onFolder(path, fd.get());
        }
        walkBelow(std::move(fd), st);
    }

    const SongMatcher matches;
    const bool recurse;
    OnSong& onSong;
    const WalkObserver* observer;
    std::string path;
    std::unordered_set<FileId, FileIdHash> foldersEntered;
    std::unordered_map<dev_t, bool> listingInodes;
    bool stopped = false;
};

template <typename OnSong>
void walkFolder(const std::string& folder, const std::string& ext, bool recurse, OnSong onSong,
                const WalkObserver* observer = nullptr) {
    FolderWalk<OnSong> walk(ext, recurse, onSong, observer);
    walk.Run(folder);
}

} // namespace

bool matchesExtension(std::string_view FileName, std::string_view Ext) {
    return SongMatcher(Ext)(FileName);
}

bool HasFiles(const std::string& Folder, const std::string& Ext, bool Recurse) {
    bool found = false;
    walkFolder(Folder, Ext, Recurse,
               [&found](const std::string&, const FileId&) { return found = true; });
    return found;
}

// A song met again under another name (a link to it, another hard link of it) keeps the
// place where it was met first. The identities are sorted once after the walk, kept small
// (the few devices numbered): far cheaper than a lookup per song.
void FindFiles(const std::string& Folder, const std::string& Ext, bool Recurse,
               std::vector<std::string>& List) {
    FindFiles(Folder, Ext, Recurse, List, WalkObserver{});
}

void FindFiles(const std::string& Folder, const std::string& Ext, bool Recurse,
               std::vector<std::string>& List, const WalkObserver& observer) {
    struct Song {
        uint64_t inode;
        uint32_t device; // index into devices
        uint32_t place;  // index into List, from the first song found
        bool operator<(const Song& other) const {
            return std::tie(inode, device, place) <
                   std::tie(other.inode, other.device, other.place);
        }
    };
    const size_t first = List.size();
    std::vector<dev_t> devices;
    std::deque<Song> songs; // grows in small blocks, without copying what it holds
    walkFolder(
        Folder, Ext, Recurse,
        [&](const std::string& path, const FileId& id) {
            auto device = std::find(devices.begin(), devices.end(), id.device);
            if (device == devices.end())
                device = devices.insert(devices.end(), id.device);
            songs.push_back({static_cast<uint64_t>(id.inode),
                             static_cast<uint32_t>(device - devices.begin()),
                             static_cast<uint32_t>(List.size() - first)});
            List.push_back(path);
            if (observer.onSong)
                observer.onSong(path);
            return false;
        },
        &observer);
    std::sort(songs.begin(), songs.end());
    std::vector<uint32_t> again;
    for (size_t i = 1; i < songs.size(); ++i) {
        if (songs[i].inode == songs[i - 1].inode && songs[i].device == songs[i - 1].device)
            again.push_back(songs[i].place);
    }
    if (again.empty())
        return;
    std::sort(again.begin(), again.end());
    size_t kept = first;
    auto next = again.begin();
    for (size_t i = first; i < List.size(); ++i) {
        if (next != again.end() && *next == i - first)
            ++next;
        else if (kept++ != i)
            List[kept - 1] = std::move(List[i]);
    }
    List.resize(kept);
}
