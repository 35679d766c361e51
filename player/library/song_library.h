#pragma once
// SongLibrary: the songs of the song folder, as the player draws from them. It walks the
// folder, keeps the index of the last walk (the file "library" beside options.ini) and, on the
// first build of a run, starts from that index while the folder is walked again on a thread of
// its own. Its owner's thread is the only one that calls it; what the walk behind it finds is
// handed over through Setup::post, which runs a task on that thread later (never at once), and
// nothing is handed over once the library is gone. No Qt.

#include "player/library/library_cache.h"
#include "player/library/library_settings.h"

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

    struct Setup {
        std::string indexFile;       // the index's path
        FindFilesFunction findFiles; // empty: FindFiles
        Post post;                   // runs a task on the owner's thread, later
    };

    explicit SongLibrary(Setup setup);
    ~SongLibrary();
    SongLibrary(const SongLibrary&) = delete;
    SongLibrary& operator=(const SongLibrary&) = delete;

    enum class Built {
        Empty,     // the folder holds no songs
        FromIndex, // drawing from the index while the walk behind it runs
        Walked,    // songs() holds the songs of a walk
    };
    // Builds the library of these settings. With mayUseIndex, from the index when one was made
    // for them; otherwise the folder is walked at once, and the index is written after the
    // first song has started (once the owner's event loop runs). The folder may change
    // between the quick look for a song and the walk: an empty walk is "no songs".
    Built build(const LibrarySettings& settings, bool mayUseIndex);

    const LibrarySettings& settings() const { return settings_; }
    const std::vector<std::string>& songs() const { return *songs_; }
    // Still drawing from the index: songs() is empty until the walk behind it has ended.
    bool drawingFromIndex() const { return index_ != nullptr && songs_->empty(); }
    // The songs there are: those of the index while drawing from it.
    size_t size() const;
    // The part of path after the song folder; "" when it is not within it.
    std::string_view relativePath(std::string_view path) const;

    // A song from the index (drawingFromIndex()). With noRepeat, one not played in this cycle:
    // neither one playedBefore (the last run's cycle) knows nor one drawn from the index since
    // the build. When every song of the index that is still on disk has played, the cycle
    // ends (cycleEnded; the songs drawn are forgotten, and the caller forgets its own) and the
    // new one does not begin with current unless no other song is there. path is "" when none
    // can be drawn now (the walk behind the index gives one later).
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

private:
    struct Link;
    void startWalkBehindIndex();
    void walkBehindIndexEnded(uint64_t generation, std::vector<std::string> found);
    void writeIndexLater();
    void walk(std::vector<std::string>& found) const;

    Setup setup;
    LibrarySettings settings_;
    std::shared_ptr<const std::vector<std::string>> songs_;
    std::unique_ptr<LibraryCache> index_;
    std::vector<uint64_t> drawnFromIndex_;
    // Each build counts; what a walk finds for an earlier build is dropped.
    uint64_t generation = 0;
    std::shared_ptr<Link> link;
};
