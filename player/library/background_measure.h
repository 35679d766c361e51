#pragma once
// The loudness of the songs measured in the background, on a thread of its own at the lowest
// priority (SCHED_IDLE, nice 19, the idle I/O class), so that it never competes with playback.
// The thread first reads the store's file (at normal priority, while the program starts), then
// measures the songs asked for (the one that will play next) at the speed the idle priority
// gives, then the rest of the folder, paced to a small share of one core, and not at all while
// the computer runs on battery. What is measured goes into the store, which is written now and
// then and once more at the end.
//
// Threads: the public methods are for one thread (the controller's); they hand work over
// under a mutex and return at once. The measuring thread owns the decoding; it shares the
// store and the work with the object, jointly owned, so that a thread that does not stop
// within the limit at destruction (a file system that hangs) is left to end by itself.

#include "player/engine/engine.h"
#include "player/library/loudness_store.h"

#include <chrono>
#include <future>
#include <memory>
#include <string>
#include <vector>

struct BackgroundMeasureSetup {
    // The share of one core that the folder's measure may take (the next song's is unpaced):
    // playing and measuring stay under 1% of one core together.
    double folderShare = 0.005;
    // How long a lookup waits for the store's file to be read (the first song of a start).
    std::chrono::milliseconds loadWait{500};
    // No song of the folder is measured this soon after the start, which is the first song's
    // (a song asked for is).
    std::chrono::milliseconds startDelay{2000};
    // How long the destructor waits for the thread.
    std::chrono::milliseconds stopLimit{1000};
    // How often the store is written while songs are measured.
    std::chrono::seconds saveInterval{60};
    // Where the power supplies are looked at ("" : never on battery).
    std::string powerSupplies = "/sys/class/power_supply";
};

class BackgroundMeasure {
public:
    // Starts the thread, which reads the store's file first; a lookup waits for that (at most
    // loadWait), so that the first song of a start is levelled when it was measured before.
    BackgroundMeasure(const std::string& storeFile, BackgroundMeasureSetup setup = {});
    ~BackgroundMeasure();
    BackgroundMeasure(const BackgroundMeasure&) = delete;
    BackgroundMeasure& operator=(const BackgroundMeasure&) = delete;

    // Measures this song before anything else (when it has not been measured as it is).
    void measureFirst(const std::string& song);
    // The songs of the folder, measured after those asked for; replaces an earlier list.
    void setSongs(std::vector<std::string> songs);
    // The engine's lookup of what was measured (thread-safe; lives as long as it is kept).
    kestrune::engine::MeasuredLoudness lookup() const;

    // For tests and benchmarks: songs measured so far, and whether nothing is left to do.
    struct Progress {
        uint64_t measured = 0;   // decoded and measured (or found unmeasurable)
        uint64_t skipped = 0;    // known already, tagged, or gone
        double audioSeconds = 0; // decoded
        double cpuSeconds = 0;   // of the measuring thread
        bool idle = false;       // nothing asked for and the folder's list done
    };
    Progress progress() const;

private:
    struct Shared;
    std::shared_ptr<Shared> shared;
    std::future<void> ended; // ready once the thread has ended
};

// Whether the computer runs on battery: a battery that discharges and no mains supply online,
// as the kernel shows them under folder (bounded reads of small files).
bool onBattery(const std::string& folder);
