#include "player/library/song_library.h"

#include "player/library/byte_fields.h"
#include "player/library/folder_search.h"
#include "player/platform/folder_path.h"
#include "player/platform/unique_fd.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <malloc.h>
#include <mutex>
#include <optional>
#include <poll.h>
#include <random>
#include <sys/eventfd.h>
#include <sys/inotify.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/statfs.h>
#include <system_error>
#include <thread>
#include <unistd.h>
#include <unordered_map>
#include <unordered_set>
#include <utility>

using kestrune::platform::UniqueFd;
using kestrune::platform::withTrailingSlash;
using Clock = std::chrono::steady_clock;

namespace {

constexpr int kWalkNice = 10; // the thread that walks and watches the folder

// File systems whose changes inotify does not see (those made by other machines, or by a
// user-space server): a network file system, FUSE, a cluster file system.
bool changesUnseen(const struct statfs& fs) {
    switch (static_cast<unsigned long>(fs.f_type)) {
    case 0x6969UL:     // NFS
    case 0x517BUL:     // SMB
    case 0xFF534D42UL: // CIFS
    case 0xFE534D42UL: // SMB2
    case 0x65735546UL: // FUSE
    case 0x73757245UL: // Coda
    case 0x5346414FUL: // AFS
    case 0x6B414653UL: // kAFS
    case 0x00C36400UL: // Ceph
    case 0x01021997UL: // 9P
    case 0x01161970UL: // GFS2
    case 0x7461636FUL: // OCFS2
    case 0x0BD00BD0UL: // Lustre
        return true;
    default:
        return false;
    }
}

std::optional<uint64_t> deviceOf(const std::string& folder) {
    struct stat st {};
    if (::stat(folder.c_str(), &st) != 0 || !S_ISDIR(st.st_mode))
        return std::nullopt;
    return static_cast<uint64_t>(st.st_dev);
}

// The watches on the folders of one library, on the thread that follows it.
class FolderWatch {
public:
    static constexpr uint32_t kEvents = IN_CREATE | IN_DELETE | IN_MOVED_FROM | IN_MOVED_TO |
                                        IN_CLOSE_WRITE | IN_ATTRIB | IN_DELETE_SELF | IN_MOVE_SELF |
                                        IN_ONLYDIR;

    explicit FolderWatch(size_t limit)
        : fd(::inotify_init1(IN_NONBLOCK | IN_CLOEXEC)), limit(limit) {
        if (!fd)
            why = std::string("cannot watch it: ") + std::strerror(errno);
    }
    int descriptor() const { return fd.get(); }
    // Empty while every folder is watched; otherwise why not (and nothing is watched).
    const std::string& whyNot() const { return why; }

    void beginWalk() { seen.clear(); }
    // The folder open at folderFd, entered by the walk.
    void add(int folderFd, bool isRoot) {
        if (!why.empty())
            return;
        struct statfs fs {};
        if (::fstatfs(folderFd, &fs) == 0 && changesUnseen(fs)) {
            giveUp("it is on a network or FUSE file system, whose changes cannot be watched");
            return;
        }
        if (limit > 0 && folders.size() >= limit) {
            giveUp("it has more folders than may be watched");
            return;
        }
        char path[64];
        std::snprintf(path, sizeof path, "/proc/self/fd/%d", folderFd);
        const int wd = ::inotify_add_watch(fd.get(), path, kEvents);
        if (wd < 0) {
            if (errno == ENOSPC)
                giveUp("the limit of inotify watches (fs.inotify.max_user_watches) is reached");
            else if (errno == ENOMEM)
                giveUp("the system has no memory left for more watches");
            return; // a folder that cannot be watched (gone meanwhile): the next walk sees it
        }
        folders.insert(wd);
        seen.push_back(wd);
        if (isRoot)
            rootWd = wd;
    }
    // The folders the walk did not enter are watched no more.
    void endWalk() {
        if (!why.empty())
            return;
        std::sort(seen.begin(), seen.end());
        for (auto it = folders.begin(); it != folders.end();) {
            if (!std::binary_search(seen.begin(), seen.end(), *it)) {
                ::inotify_rm_watch(fd.get(), *it);
                it = folders.erase(it);
            } else {
                ++it;
            }
        }
        seen.clear();
        seen.shrink_to_fit();
    }

    struct Events {
        bool changed = false; // something in a folder changed
        bool root = false;    // the root itself (or its file system) may be gone
    };
    Events read() {
        Events events;
        alignas(struct inotify_event) char buffer[64 * 1024];
        for (;;) {
            const ssize_t n = ::read(fd.get(), buffer, sizeof buffer);
            if (n < 0 && errno == EINTR)
                continue;
            if (n <= 0)
                break;
            for (ssize_t at = 0; at + static_cast<ssize_t>(sizeof(inotify_event)) <= n;) {
                const auto* event = reinterpret_cast<const inotify_event*>(buffer + at);
                at += static_cast<ssize_t>(sizeof(inotify_event) + event->len);
                if (event->mask & IN_Q_OVERFLOW) {
                    events.changed = true; // changes were lost: the walk finds them
                    continue;
                }
                if (event->mask & IN_IGNORED)
                    folders.erase(event->wd);
                if (event->mask & IN_UNMOUNT)
                    events.root = true;
                if (event->wd == rootWd &&
                    (event->mask & (IN_DELETE_SELF | IN_MOVE_SELF | IN_IGNORED)))
                    events.root = true;
                // A hidden entry is nothing the walk lists.
                if (event->len > 0 && event->name[0] == '.')
                    continue;
                events.changed = true;
            }
        }
        return events;
    }
    size_t size() const { return folders.size(); }

private:
    void giveUp(const char* reason) {
        why = reason;
        fd.reset();
        folders.clear();
    }

    UniqueFd fd;
    size_t limit;
    std::string why;
    std::unordered_set<int> folders;
    std::vector<int> seen;
    int rootWd = -1;
};

// Where each song of before is in after (-1: gone); nullopt when the two lists are the same.
std::optional<std::vector<int32_t>> placesIn(const std::vector<std::string>& before,
                                             const std::vector<std::string>& after) {
    if (before == after)
        return std::nullopt;
    std::unordered_map<std::string_view, int32_t> at;
    at.reserve(after.size());
    for (size_t i = 0; i < after.size(); ++i)
        at.emplace(after[i], static_cast<int32_t>(i));
    std::vector<int32_t> places(before.size(), -1);
    for (size_t i = 0; i < before.size(); ++i)
        if (const auto found = at.find(before[i]); found != at.end())
            places[i] = found->second;
    return places;
}

} // namespace

// Asks the thread behind a library to stop (rebuilt, or gone) or to look again.
struct SongLibrary::Follower {
    std::atomic<bool> stop{false};
    std::atomic<bool> cycleEnded{false};
    std::atomic<bool> lookAtRoot{false};
    UniqueFd wake{::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC)};
    void poke() const {
        const uint64_t one = 1;
        if (wake) [[maybe_unused]]
            const ssize_t n = ::write(wake.get(), &one, sizeof one);
    }
};

// The songs a first walk has found so far, shared with the owner, which draws among them.
struct SongLibrary::FirstWalk {
    std::mutex mutex;
    std::condition_variable grown;
    std::vector<std::string> found;
    bool ended = false;
    bool takenWhole = false; // the owner took the walk's list at once: nothing to hand over
    std::shared_ptr<const std::vector<std::string>> whole;
};

struct SongLibrary::FollowJob {
    LibrarySettings settings;
    std::string indexFile;
    FindFilesFunction findFiles;
    Post post;
    std::shared_ptr<Link> link;
    uint64_t generation = 0;
    std::shared_ptr<Follower> follower;
    std::shared_ptr<FirstWalk> firstWalk;
    size_t watchLimit = 0;
    std::chrono::milliseconds walkInterval{0};
    std::function<void(size_t found)> onFirstWalkSong;
    // The list the owner holds; nullptr while it draws from the index or a first walk (the
    // first walk's list is then handed over whole).
    std::shared_ptr<const std::vector<std::string>> known;
    uint64_t rootDevice = 0;
};

// Tasks posted to the owner's thread reach the library through this; the library clears it
// when it goes (on that thread, so a task never meets a library half gone).
struct SongLibrary::Link {
    SongLibrary* library = nullptr;
};

SongLibrary::SongLibrary(Setup setup)
    : setup(std::move(setup)), songs_(std::make_shared<const std::vector<std::string>>()),
      link(std::make_shared<Link>()) {
    link->library = this;
}

SongLibrary::~SongLibrary() {
    link->library = nullptr;
    stopFollowing();
}

void SongLibrary::stopFollowing() {
    if (!follower)
        return;
    follower->stop = true;
    follower->poke();
    follower.reset();
}

void SongLibrary::walk(std::vector<std::string>& found) const {
    const std::string folder = withTrailingSlash(settings_.mp3dir);
    if (setup.findFiles)
        setup.findFiles(folder, settings_.ext, settings_.IncSubFold, found);
    else
        FindFiles(folder, settings_.ext, settings_.IncSubFold, found);
}

SongLibrary::Built SongLibrary::build(const LibrarySettings& settings, bool mayUseIndex) {
    ++generation;
    stopFollowing();
    index_.reset();
    walking_.reset();
    drawnFromIndex_.clear();
    // An empty folder setting holds no songs (it is not the whole disk).
    const std::string folder = withTrailingSlash(settings.mp3dir);
    if (settings.mp3dir.empty() || !HasFiles(folder, settings.ext, settings.IncSubFold)) {
        if (!songs_->empty())
            startFollowing(songs_); // the library stays as it was
        return Built::Empty;
    }
    const LibrarySettings before = std::exchange(settings_, settings);
    const uint64_t deviceBefore = std::exchange(rootDevice, deviceOf(folder).value_or(0));
    const auto noSongs = [&] {
        settings_ = before;
        rootDevice = deviceBefore;
        stopFollowing();
        if (!songs_->empty())
            startFollowing(songs_);
        return Built::Empty;
    };
    folderThere_ = true;
    if (mayUseIndex) {
        if (std::unique_ptr<LibraryCache> index = LibraryCache::Open(setup.indexFile, settings)) {
            index_ = std::move(index);
            songs_ = std::make_shared<const std::vector<std::string>>();
            startFollowing(nullptr);
            return Built::FromIndex;
        }
        // No index: the walk runs behind, and a large folder's first song is drawn among what
        // it has found by kFirstDrawAfter.
        auto first = std::make_shared<FirstWalk>();
        walking_ = first;
        startFollowing(nullptr);
        std::unique_lock lock(first->mutex);
        if (!first->grown.wait_for(lock, kFirstDrawAfter, [&] { return first->ended; }))
            first->grown.wait(lock, [&] { return first->ended || !first->found.empty(); });
        if (!first->ended) {
            songs_ = std::make_shared<const std::vector<std::string>>();
            return Built::Walking;
        }
        first->takenWhole = true;
        std::shared_ptr<const std::vector<std::string>> whole = std::move(first->whole);
        lock.unlock();
        walking_.reset();
        if (!whole || whole->empty())
            return noSongs();
        songs_ = std::move(whole); // the thread writes the index
        return Built::Walked;
    }
    std::vector<std::string> found;
    walk(found);
    if (found.empty())
        return noSongs();
    // Kept for the whole run: no room for songs that never come (the list grew by doubling,
    // and songs found twice were taken out of it).
    found.shrink_to_fit();
    songs_ = std::make_shared<const std::vector<std::string>>(std::move(found));
    startFollowing(songs_);
    writeIndexLater();
    return Built::Walked;
}

size_t SongLibrary::size() const {
    if (!drawingFromIndex())
        return songs_->size();
    if (index_)
        return static_cast<size_t>(index_->size());
    const std::lock_guard lock(walking_->mutex);
    return walking_->found.size();
}

std::string_view SongLibrary::relativePath(std::string_view path) const {
    const std::string folder = withTrailingSlash(settings_.mp3dir);
    if (folder.empty() || path.size() <= folder.size() || path.substr(0, folder.size()) != folder)
        return {};
    return path.substr(folder.size());
}

void SongLibrary::startFollowing(std::shared_ptr<const std::vector<std::string>> known) {
    follower = std::make_shared<Follower>();
    FollowJob job;
    job.settings = settings_;
    job.indexFile = setup.indexFile;
    job.findFiles = setup.findFiles;
    job.post = setup.post;
    job.link = link;
    job.generation = generation;
    job.follower = follower;
    job.firstWalk = walking_;
    job.watchLimit = setup.watchLimit;
    job.walkInterval = setup.walkInterval;
    job.onFirstWalkSong = setup.onFirstWalkSong;
    job.known = std::move(known);
    job.rootDevice = rootDevice;
    try {
        // Never waited for: a slow folder must not hold up the end of the program.
        std::thread(&SongLibrary::follow, std::move(job)).detach();
    } catch (const std::system_error& e) {
        std::fprintf(stderr, "kestrune: cannot follow the song folder: %s\n", e.what());
        if (walking_) {
            const std::lock_guard lock(walking_->mutex);
            walking_->ended = true; // nothing walks: no songs beyond those there are
        }
    }
}

void SongLibrary::follow(FollowJob job) {
    // Behind the first song: on a busy core the walk gives way to the player's own start.
    ::setpriority(PRIO_PROCESS, static_cast<id_t>(::gettid()), kWalkNice);
    const Follower& follower = *job.follower;
    const LibrarySettings& settings = job.settings;
    const std::string root = withTrailingSlash(settings.mp3dir);
    FolderWatch watch(job.watchLimit);
    bool said = false;
    const auto watching = [&] { return watch.whyNot().empty(); };

    const auto walk = [&](bool first) {
        std::vector<std::string> found;
        WalkObserver observer;
        observer.cancel = &follower.stop;
        if (watching()) {
            watch.beginWalk();
            observer.onFolder = [&](const std::string& folder, int fd) {
                watch.add(fd, folder == root);
            };
        }
        if (first && job.findFiles) {
            job.findFiles(root, settings.ext, settings.IncSubFold, found);
            if (watching()) {
                std::vector<std::string> again;
                FindFiles(root, settings.ext, settings.IncSubFold, again, observer);
            }
        } else {
            if (first && job.firstWalk) {
                observer.onSong = [&first = *job.firstWalk,
                                   &then = job.onFirstWalkSong](const std::string& song) {
                    size_t found = 0;
                    {
                        const std::lock_guard lock(first.mutex);
                        first.found.push_back(song);
                        found = first.found.size();
                        if (found == 1)
                            first.grown.notify_all();
                    }
                    if (then)
                        then(found);
                };
            }
            FindFiles(root, settings.ext, settings.IncSubFold, found, observer);
        }
        if (watching())
            watch.endWalk();
        if (!watching() && !said) {
            said = true;
            const auto minutes =
                std::chrono::duration_cast<std::chrono::minutes>(job.walkInterval).count();
            const std::string every = minutes >= 1
                                          ? std::to_string(minutes) + " minutes"
                                          : std::to_string(job.walkInterval.count()) + " ms";
            std::fprintf(stderr,
                         "kestrune: the song folder %s is not watched (%s); it is walked again "
                         "every %s and when a cycle ends instead\n",
                         root.c_str(), watch.whyNot().c_str(), every.c_str());
        }
        found.shrink_to_fit();
        return std::make_shared<const std::vector<std::string>>(std::move(found));
    };

    uint64_t rootDevice = job.rootDevice;
    const auto rootThere = [&] {
        const std::optional<uint64_t> device = deviceOf(root);
        if (!device)
            return false;
        if (*device == rootDevice)
            return true;
        // Another file system there now: the drive back (under another number), or the empty
        // folder it was mounted on.
        if (!HasFiles(root, settings.ext, settings.IncSubFold))
            return false;
        rootDevice = *device;
        return true;
    };
    const auto post = [&job](auto task) {
        job.post([link = job.link, generation = job.generation, task = std::move(task)]() mutable {
            if (link->library && link->library->generation == generation)
                task(*link->library);
        });
    };
    std::shared_ptr<const std::vector<std::string>> known = std::move(job.known);
    const auto handOver = [&](std::shared_ptr<const std::vector<std::string>> fresh) {
        if (!known) {
            // The first walk of a start from the index, or of a first start.
            if (!fresh->empty())
                writeLibraryCache(job.indexFile, settings, *fresh);
            post([generation = job.generation, fresh](SongLibrary& library) {
                library.walkBehindIndexEnded(generation, fresh);
            });
        } else if (std::optional<std::vector<int32_t>> places = placesIn(*known, *fresh)) {
            if (!fresh->empty())
                writeLibraryCache(job.indexFile, settings, *fresh);
            post([generation = job.generation, fresh, places = std::move(*places)](
                     SongLibrary& library) { library.folderChanged(generation, fresh, places); });
        }
        known = std::move(fresh);
    };
    const auto sayThere = [&](bool there) {
        post([generation = job.generation, there, device = rootDevice](SongLibrary& library) {
            library.folderThereChanged(generation, there, device);
        });
    };

    std::shared_ptr<const std::vector<std::string>> fresh = walk(!known);
    if (job.firstWalk) {
        const std::lock_guard lock(job.firstWalk->mutex);
        job.firstWalk->whole = fresh;
        job.firstWalk->ended = true;
        job.firstWalk->grown.notify_all();
    }
    const bool takenWhole = [&] {
        if (!job.firstWalk)
            return false;
        const std::lock_guard lock(job.firstWalk->mutex);
        return job.firstWalk->takenWhole;
    }();
    job.firstWalk.reset();
    if (follower.stop)
        return;
    if (takenWhole) {
        // The owner took the list at once; the index is written here, off its thread.
        if (!fresh->empty())
            writeLibraryCache(job.indexFile, settings, *fresh);
        known = std::move(fresh);
    } else {
        handOver(std::move(fresh));
    }

    bool there = true;
    Clock::time_point lastWalk = Clock::now();
    std::optional<Clock::time_point> firstEvent;
    std::optional<Clock::time_point> lastEvent;
    for (;;) {
        const Clock::time_point now = Clock::now();
        const auto until = [now](Clock::time_point then) {
            const auto ms = std::chrono::ceil<std::chrono::milliseconds>(then - now).count();
            return static_cast<int>(std::clamp<int64_t>(ms, 0, 24 * 3600 * 1000));
        };
        int timeout = -1; // watched and nothing pending: asleep until something happens
        if (!there)
            timeout = static_cast<int>(kLookForFolder.count());
        else if (firstEvent)
            timeout = until(std::min(*lastEvent + kQuiet, *firstEvent + kGatherAtMost));
        else if (!watching())
            timeout = until(lastWalk + job.walkInterval);
        pollfd fds[2] = {{follower.wake.get(), POLLIN, 0},
                         {watching() ? watch.descriptor() : -1, POLLIN, 0}};
        if (::poll(fds, 2, timeout) < 0 && errno != EINTR)
            return;
        if (follower.stop)
            return;
        if (fds[0].revents & POLLIN) {
            uint64_t count = 0;
            [[maybe_unused]] const ssize_t n = ::read(follower.wake.get(), &count, sizeof count);
        }
        bool lookAtRoot = job.follower->lookAtRoot.exchange(false);
        const bool cycleWalk =
            job.follower->cycleEnded.exchange(false) && !watching() &&
            Clock::now() - lastWalk >= std::min<Clock::duration>(kCycleWalkAfter, job.walkInterval);
        if (watching() && (fds[1].revents & POLLIN)) {
            const FolderWatch::Events events = watch.read();
            const Clock::time_point at = Clock::now();
            if (events.changed) {
                if (!firstEvent)
                    firstEvent = at;
                lastEvent = at;
            }
            lookAtRoot = lookAtRoot || events.root;
        }
        const Clock::time_point at = Clock::now();
        const bool gathered =
            firstEvent && (at >= *lastEvent + kQuiet || at >= *firstEvent + kGatherAtMost);
        const bool due = !there || lookAtRoot || cycleWalk || gathered ||
                         (!watching() && at >= lastWalk + job.walkInterval);
        if (!due)
            continue;
        if (!rootThere()) {
            if (there) {
                there = false;
                sayThere(false);
            }
            firstEvent.reset();
            lastEvent.reset();
            continue;
        }
        if (there && lookAtRoot && !gathered && !cycleWalk &&
            !(!watching() && at >= lastWalk + job.walkInterval)) {
            sayThere(true); // the owner may have seen it gone a moment ago
            continue;
        }
        firstEvent.reset();
        lastEvent.reset();
        fresh = walk(false);
        lastWalk = Clock::now();
        if (follower.stop)
            return;
        if (!rootThere()) { // gone while it was walked: what the walk saw is not the folder
            if (there) {
                there = false;
                sayThere(false);
            }
            continue;
        }
        handOver(std::move(fresh));
        if (!there) {
            there = true;
            sayThere(true);
        }
        // The lists of a large folder walked again and again leave free memory behind in this
        // thread's heap: it goes back to the system.
        ::malloc_trim(0);
    }
}

void SongLibrary::walkBehindIndexEnded(uint64_t walkGeneration,
                                       std::shared_ptr<const std::vector<std::string>> found) {
    if (walkGeneration != generation || (!index_ && !walking_))
        return;
    index_.reset();
    walking_.reset();
    if (found->empty()) {
        drawnFromIndex_.clear();
        return; // the folder emptied meanwhile: no songs, as after a walk that found none
    }
    songs_ = std::move(found);
    if (onRefreshed)
        onRefreshed();
    drawnFromIndex_.clear();
}

void SongLibrary::folderChanged(uint64_t changeGeneration,
                                std::shared_ptr<const std::vector<std::string>> fresh,
                                const std::vector<int32_t>& placeOfOld) {
    if (changeGeneration != generation || placeOfOld.size() != songs_->size())
        return;
    songs_ = std::move(fresh);
    if (onChanged)
        onChanged(placeOfOld);
}

void SongLibrary::folderThereChanged(uint64_t changeGeneration, bool there, uint64_t device) {
    if (changeGeneration != generation)
        return;
    if (there)
        rootDevice = device;
    if (there == folderThere_)
        return;
    folderThere_ = there;
    if (onFolderThere)
        onFolderThere(there);
}

bool SongLibrary::folderThere() {
    if (!folderThere_)
        return false;
    if (settings_.mp3dir.empty())
        return true;
    const std::string folder = withTrailingSlash(settings_.mp3dir);
    const std::optional<uint64_t> device = deviceOf(folder);
    if (device && (*device == rootDevice || HasFiles(folder, settings_.ext, settings_.IncSubFold)))
        return true;
    // Seen gone before the thread has: it is told to look, and says when the folder is back.
    folderThere_ = false;
    if (follower) {
        follower->lookAtRoot = true;
        follower->poke();
    }
    return false;
}

void SongLibrary::cycleEnded() {
    if (follower) {
        follower->cycleEnded = true;
        follower->poke();
    }
}

std::string
SongLibrary::drawFromFirstWalk(const std::function<bool(std::string_view relative)>& acceptable) {
    static std::mt19937_64 generator(
        static_cast<uint64_t>(Clock::now().time_since_epoch().count()));
    const std::lock_guard lock(walking_->mutex);
    const std::vector<std::string>& found = walking_->found;
    if (found.empty())
        return {};
    std::uniform_int_distribution<size_t> draw(0, found.size() - 1);
    for (int i = 0; i < 64; ++i)
        if (const std::string& song = found[draw(generator)]; acceptable(relativePath(song)))
            return song;
    std::vector<size_t> candidates;
    for (size_t i = 0; i < found.size(); ++i)
        if (acceptable(relativePath(found[i])))
            candidates.push_back(i);
    if (candidates.empty())
        return {};
    return found[candidates[std::uniform_int_distribution<size_t>(0, candidates.size() -
                                                                         1)(generator)]];
}

void SongLibrary::writeIndexLater() {
    // After the first song has started, once the event loop runs.
    setup.post([link = link, generation = generation] {
        SongLibrary* library = link->library;
        if (!library || generation != library->generation || library->songs_->empty())
            return;
        writeLibraryCache(library->setup.indexFile, library->settings_, *library->songs_);
    });
}

SongLibrary::IndexDraw
SongLibrary::drawFromIndex(bool noRepeat, const std::function<bool(uint64_t key)>& playedBefore,
                           const std::string& current) {
    IndexDraw result;
    if (!drawingFromIndex())
        return result;
    bool forgetBefore = false;
    const auto played = [&](uint64_t key) {
        return (!forgetBefore && playedBefore && playedBefore(key)) ||
               std::find(drawnFromIndex_.begin(), drawnFromIndex_.end(), key) !=
                   drawnFromIndex_.end();
    };
    const auto unplayed = [&](std::string_view relative) {
        return !noRepeat || !played(songKey(relative));
    };
    const auto drawOne = [this](const std::function<bool(std::string_view)>& acceptable) {
        return index_ ? index_->Draw(acceptable) : drawFromFirstWalk(acceptable);
    };
    const auto gaveUp = [this] {
        if (index_)
            return index_->drawGaveUp();
        const std::lock_guard lock(walking_->mutex);
        return !walking_->ended; // more songs may come
    };
    std::string path = drawOne(unplayed);
    // Only a draw that looked at every entry says the cycle is done; one that gave up leaves
    // the first song to the walk behind the index.
    if (path.empty() && noRepeat && !gaveUp()) {
        // Every song of the index that is still there has played: a new cycle, which does not
        // begin with the song that ended the last one unless no other is there.
        result.cycleEnded = true;
        forgetBefore = true;
        drawnFromIndex_.clear();
        const std::string_view currentRelative = relativePath(current);
        path = drawOne([&](std::string_view relative) {
            return currentRelative.empty() || relative != currentRelative;
        });
        if (path.empty())
            path = drawOne(unplayed);
    }
    if (!path.empty() && noRepeat)
        drawnFromIndex_.push_back(songKey(relativePath(path)));
    result.path = std::move(path);
    return result;
}
