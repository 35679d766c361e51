#pragma once
// SongLibrary: the songs of the song folder, as the player draws from them. It walks the
// folder, keeps the index of the last walk (the file "library" beside options.ini) and, on the
// first build of a run, starts from that index while the folder is walked again on a thread of
// its own; without an index, a large folder's first song is drawn among those the walk has
// found so far. Its owner's thread is the only one that calls it; what the thread behind it
// finds is handed over through Setup::post, which runs a task on that thread later (never at
// once), and nothing is handed over once the library is gone. No Qt.
//
// After a build the same thread follows the folder: one inotify watch per folder (the
// subfolders too with IncSubFold, new ones as they appear), changes gathered until the folder
// has been quiet for a moment (a copied album is one change), then the folder walked again
// and the new list handed over with where each old song went; the index is written once after
// each change. Where watching is impossible (the watch limit reached, a network or FUSE file
// system) it walks the folder again at a low rate instead, and says so once on stderr. A song
// folder whose root goes away (deleted, or its file system unmounted) is "not there": the
// list stays as it was, nothing is written, and the thread looks for it every second.

#include "player/library/library_cache.h"
#include "player/library/library_settings.h"

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

class SongLibrary {
public:
    using FindFilesFunction = std::function<void(const std::string& Folder, const std::string& Ext,
                                                 bool Recurse, std::vector<std::string>& List)>;
    using Post = std::function<void(std::function<void()> task)>;

    // How long changes are gathered: until the folder has been quiet this long, and never
    // longer than kGatherAtMost after the first.
    static constexpr std::chrono::milliseconds kQuiet{300};
    static constexpr std::chrono::milliseconds kGatherAtMost{2000};
    // Without watches: a walk this often, and at the end of a cycle (cycleEnded) when the last
    // walk is kCycleWalkAfter old.
    static constexpr std::chrono::minutes kWalkInterval{10};
    static constexpr std::chrono::minutes kCycleWalkAfter{1};
    // How often a folder that is not there is looked for.
    static constexpr std::chrono::milliseconds kLookForFolder{1000};
    // A first build without an index waits at most this long for the walk (a folder of 10,000
    // songs is walked in about 4 ms), then draws among the songs found so far.
    static constexpr std::chrono::milliseconds kFirstDrawAfter{5};

    struct Setup {
        std::string indexFile;       // the index's path
        FindFilesFunction findFiles; // empty: FindFiles
        Post post;                   // runs a task on the owner's thread, later
        // Folders watched at most (0: as many as the system allows); beyond, the folder is
        // walked again at a low rate instead.
        size_t watchLimit = 0;
        // Without watches, a walk this often (and at the end of a cycle when the last walk is
        // this old or kCycleWalkAfter, whichever is less).
        std::chrono::milliseconds walkInterval = kWalkInterval;
        // Called on the walking thread as the first walk of a first start finds each song
        // (found: how many so far); a test holds the walk there.
        std::function<void(size_t found)> onFirstWalkSong;
    };

    explicit SongLibrary(Setup setup);
    ~SongLibrary();
    SongLibrary(const SongLibrary&) = delete;
    SongLibrary& operator=(const SongLibrary&) = delete;

    enum class Built {
        Empty,     // the folder holds no songs
        FromIndex, // drawing from the index while the walk behind it runs
        Walking,   // a first build without an index: drawing among the songs found so far
        Walked,    // songs() holds the songs of a walk
    };
    // Builds the library of these settings. With mayUseIndex (the first build of a run), from
    // the index when one was made for them, otherwise from a walk that is waited for at most
    // kFirstDrawAfter (Walking when it has not ended by then). Every other build walks the
    // folder at once, and the index is written after the first song has started (once the
    // owner's event loop runs). The folder may change between the quick look for a song and
    // the walk: an empty walk is "no songs".
    Built build(const LibrarySettings& settings, bool mayUseIndex);

    const LibrarySettings& settings() const { return settings_; }
    const std::vector<std::string>& songs() const { return *songs_; }
    // Still drawing from the index, or from a first walk that goes on: songs() is empty until
    // that walk has ended.
    bool drawingFromIndex() const { return (index_ != nullptr || walking_) && songs_->empty(); }
    // The songs there are: those of the index while drawing from it.
    size_t size() const;
    // The part of path after the song folder; "" when it is not within it.
    std::string_view relativePath(std::string_view path) const;

    // A song from the index, or among the songs the first walk has found (drawingFromIndex()). With
    // noRepeat, one not played in this cycle: neither one playedBefore (the last run's cycle) knows
    // nor one drawn from the index since the build. When every song of the index that is still on
    // disk has played, the cycle ends (cycleEnded; the songs drawn are forgotten, and the caller
    // forgets its own) and the new one does not begin with current unless no other song is there.
    // path is "" when none can be drawn now (the walk behind the index gives one later).
    struct IndexDraw {
        std::string path;
        bool cycleEnded = false;
    };
    IndexDraw drawFromIndex(bool noRepeat, const std::function<bool(uint64_t key)>& playedBefore,
                            const std::string& current);
    // The keys of the songs drawn from the index in this cycle.
    const std::vector<uint64_t>& drawnFromIndex() const { return drawnFromIndex_; }

    // The walk behind a start from the index has ended with songs: songs() now holds them (the
    // keys drawn from the index are still there, for the owner to carry into the cycle, and
    // are forgotten after). Not called when the walk found none.
    std::function<void()> onRefreshed;
    // The folder changed: songs() is the new list, and placeOfOld[i] is where the song i of the
    // list before is in it (-1: gone).
    std::function<void(const std::vector<int32_t>& placeOfOld)> onChanged;
    // The song folder went away, or is back (its songs then follow as a change).
    std::function<void(bool there)> onFolderThere;

    // Whether the song folder is there: false once it was seen gone, or when its root is not
    // there now (looked at on the spot: a drive unplugged a moment ago).
    bool folderThere();
    // The no-repeat cycle ended: where the folder is not watched, a reason to walk it again.
    void cycleEnded();

private:
    struct Link;
    struct Follower;
    struct FirstWalk;
    struct FollowJob;
    static void follow(FollowJob job);
    void startFollowing(std::shared_ptr<const std::vector<std::string>> known);
    void stopFollowing();
    void walkBehindIndexEnded(uint64_t generation,
                              std::shared_ptr<const std::vector<std::string>> found);
    void folderChanged(uint64_t generation, std::shared_ptr<const std::vector<std::string>> fresh,
                       const std::vector<int32_t>& placeOfOld);
    void folderThereChanged(uint64_t generation, bool there, uint64_t device);
    std::string drawFromFirstWalk(const std::function<bool(std::string_view relative)>& acceptable);
    void writeIndexLater();
    void walk(std::vector<std::string>& found) const;

    Setup setup;
    LibrarySettings settings_;
    std::shared_ptr<const std::vector<std::string>> songs_;
    std::unique_ptr<LibraryCache> index_;
    std::vector<uint64_t> drawnFromIndex_;
    std::shared_ptr<FirstWalk> walking_; // a first walk drawn from while it goes on
    std::shared_ptr<Follower> follower;
    bool folderThere_ = true;
    uint64_t rootDevice = 0; // the device the song folder's root was on when last seen
    // Each build counts; what a walk finds for an earlier build is dropped.
    uint64_t generation = 0;
    std::shared_ptr<Link> link;
};
