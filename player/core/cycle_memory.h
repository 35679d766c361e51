#pragma once
// The no-repeat cycle from one run to the next, and the volume with it, over the state file
// beside options.ini (player_memory.h). The cycle the file held at start waits for the first
// library built: when that one has the same folder, extension and subfolder switch and
// no-repeat is on, the songs the cycle played that are still there come after the others. While
// a library's songs are drawn from its index (the walk behind it still runs), the file keeps
// the songs drawn beside that cycle. The file is written again whenever what it would hold has
// changed: at once, or, in a run of song changes, at most once a second.
//
// UI thread only: the put-off write is a timer of the thread that made this. The controller
// owns it and says, at each write, what it holds (Current).

#include "player/core/player_memory.h"
#include "player/library/library_settings.h"

#include <QTimer>
#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

class TRandomEngine;

class CycleMemory {
public:
    // What the player holds now, of which the file keeps the cycle and the volume.
    struct Current {
        // What the library was built with; nothing before the first library.
        std::optional<LibrarySettings> library;
        // Its songs are still drawn from its index (songs is empty until the walk ends).
        bool drawingFromIndex = false;
        const std::vector<std::string>* songs = nullptr; // full paths in the library's folder
        const TRandomEngine* random = nullptr;           // set up for songs
        // The keys of the songs drawn from the index in this cycle, while drawingFromIndex.
        const std::vector<uint64_t>* drawnFromIndex = nullptr;
        // The song drawn ahead of its time (index in songs, -1: none): random counts it
        // played, but it has not played yet.
        int32_t drawnAhead = -1;
        std::optional<int> volume; // nothing: not known, and the file keeps the one it had
    };
    static constexpr std::chrono::milliseconds WriteInterval{1000};

    // current is asked at each write; nothing: there is nothing to write (the player is gone).
    explicit CycleMemory(std::function<std::optional<Current>()> current);

    // Reads the state file at path, which is written from now on. A file that cannot be used
    // reads as nothing, with one line on stderr.
    void read(const std::string& path);
    // The volume (0..100) the file held when read, if it held one.
    std::optional<int> rememberedVolume() const;

    // A library was built from songs (full paths in library's folder) and random set up for
    // them: the remembered cycle's songs among them count as played in random when it is the
    // same library and random draws without repeats. Only the first library carries the
    // remembered cycle; one built after it starts its own.
    void restore(const LibrarySettings& library, const std::vector<std::string>& songs,
                 TRandomEngine& random);
    // A library was built while current plays: the first draw of its cycle leaves that song
    // out. Returns its index in songs, -1 when it is not one of them.
    static int32_t leaveOut(const std::string& current, const std::vector<std::string>& songs,
                            TRandomEngine& random);

    // The cycle of the last run, until the first library takes it (sorted keys). Drawing from
    // the index reads it; with the songs drawn since, it is what the file keeps then.
    std::optional<PlayerMemory>& lastRun() { return lastRun_; }

    // Writes the file when what it would hold has changed since it was last written; a write put
    // off is then no longer wanted.
    void writeNow();
    // writeNow, or, within WriteInterval of the last write, once that has passed (a flood of
    // song changes writes the file once a second).
    void writeSoon();
    bool writePending() const { return timer.isActive(); }

private:
    PlayerMemory toKeep(const Current& current) const;

    std::function<std::optional<Current>()> current;
    std::string path; // empty until read
    std::optional<PlayerMemory> lastRun_;
    std::optional<PlayerMemory> lastWritten; // or as read, when nothing was written since
    std::optional<std::chrono::steady_clock::time_point> lastWrite;
    QTimer timer; // the write that writeSoon put off
};
