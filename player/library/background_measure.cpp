#include "player/library/background_measure.h"

#include "player/library/loudness_measure.h"
#include "player/platform/unique_fd.h"

#include <algorithm>
#include <condition_variable>
#include <cstdio>
#include <ctime>
#include <deque>
#include <dirent.h>
#include <fcntl.h>
#include <future>
#include <mutex>
#include <pthread.h>
#include <sched.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <thread>
#include <unistd.h>

using kestrune::platform::UniqueFd;

namespace {

// The kernel's I/O priority interface (linux/ioprio.h).
constexpr int kIoprioWhoProcess = 1;
constexpr int kIoprioClassIdle = 3;
constexpr int kIoprioClassShift = 13;

// The calling thread as low as it goes: the idle scheduling class (or nice 19 where that is
// refused) and the idle I/O class.
void lowerThisThread() {
    const auto tid = static_cast<id_t>(::syscall(SYS_gettid));
    (void)::setpriority(PRIO_PROCESS, tid, 19);
    sched_param param{};
    (void)pthread_setschedparam(pthread_self(), SCHED_IDLE, &param);
    (void)::syscall(SYS_ioprio_set, kIoprioWhoProcess, static_cast<int>(tid),
                    kIoprioClassIdle << kIoprioClassShift);
}

// A small file of the kernel's, its first line (at most 64 bytes).
std::string firstLine(const std::string& path) {
    UniqueFd fd(::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY));
    if (!fd)
        return {};
    char buffer[64];
    const ssize_t n = ::read(fd.get(), buffer, sizeof buffer);
    if (n <= 0)
        return {};
    std::string line(buffer, static_cast<size_t>(n));
    return line.substr(0, line.find('\n'));
}

double cpuSecondsOfThisThread() {
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return double(t.tv_sec) + double(t.tv_nsec) / 1e9;
}

} // namespace

bool onBattery(const std::string& folder) {
    if (folder.empty())
        return false;
    DIR* dir = ::opendir(folder.c_str());
    if (!dir)
        return false;
    bool discharging = false, mainsOnline = false;
    int looked = 0;
    while (const dirent* d = ::readdir(dir)) {
        if (d->d_name[0] == '.' || ++looked > 64)
            continue;
        const std::string supply = folder + "/" + d->d_name;
        const std::string type = firstLine(supply + "/type");
        if (type == "Mains" && firstLine(supply + "/online") == "1")
            mainsOnline = true;
        else if (type == "Battery" && firstLine(supply + "/status") == "Discharging")
            discharging = true;
    }
    ::closedir(dir);
    return discharging && !mainsOnline;
}

struct BackgroundMeasure::Shared {
    explicit Shared(const std::string& file, BackgroundMeasureSetup setup)
        : store(std::make_shared<LoudnessStore>(file)), setup(std::move(setup)) {}

    const std::shared_ptr<LoudnessStore> store;
    const BackgroundMeasureSetup setup;

    std::mutex mutex;
    std::condition_variable wake;
    bool stopping = false;
    std::deque<std::string> first;   // asked for, newest first
    std::vector<std::string> folder; // measured from the back
    bool busy = false;               // a song is being measured
    bool loaded = false;             // the store's file has been read
    std::condition_variable loadedOrStopping;
    Progress progress;

    void run();
    bool stopped() {
        const std::lock_guard lock(mutex);
        return stopping;
    }
    bool hasAskedFor() {
        const std::lock_guard lock(mutex);
        return !first.empty();
    }
};

void BackgroundMeasure::Shared::run() {
    // The first song of a start waits for this: its table is made after, at the thread's low
    // priority, while songs are found in the file's bytes.
    store->beginLoad();
    {
        const std::lock_guard lock(mutex);
        loaded = true;
    }
    loadedOrStopping.notify_all();
    lowerThisThread();
    store->finishLoad();
    using Clock = std::chrono::steady_clock;
    const Clock::time_point folderFrom = Clock::now() + setup.startDelay;
    Clock::time_point lastSave = Clock::now();
    const double cpuAtStart = cpuSecondsOfThisThread();
    for (;;) {
        std::string song;
        bool fromFolder = false;
        {
            std::unique_lock lock(mutex);
            busy = false;
            progress.idle = first.empty() && folder.empty();
            progress.cpuSeconds = cpuSecondsOfThisThread() - cpuAtStart;
            wake.wait(lock, [this] { return stopping || !first.empty() || !folder.empty(); });
            if (stopping)
                break;
            if (first.empty() && Clock::now() < folderFrom) {
                wake.wait_until(lock, folderFrom, [this] { return stopping || !first.empty(); });
                continue;
            }
            if (!first.empty()) {
                song = std::move(first.front());
                first.pop_front();
            } else {
                song = std::move(folder.back());
                folder.pop_back();
                if (folder.empty())
                    folder.shrink_to_fit();
                fromFolder = true;
            }
            busy = true;
            progress.idle = false;
        }
        const auto identity = songFileIdentity(song);
        if (!identity || store->find(song, identity->first, identity->second)) {
            const std::lock_guard lock(mutex);
            ++progress.skipped;
            continue;
        }
        if (fromFolder) {
            // On battery the folder waits (the next song is still measured when asked for).
            bool waited = false;
            while (onBattery(setup.powerSupplies)) {
                waited = true;
                std::unique_lock lock(mutex);
                wake.wait_for(lock, std::chrono::seconds(30),
                              [this] { return stopping || !first.empty(); });
                if (stopping || !first.empty())
                    break;
            }
            if (waited && (stopped() || !first.empty())) {
                const std::lock_guard lock(mutex);
                folder.push_back(std::move(song)); // later
                continue;
            }
        }
        // The folder's songs keep to their share of a core: after each piece, a rest as
        // long as the work times (1 - share) / share. Asked-for songs go as fast as the idle
        // priority lets them.
        const double share = std::clamp(setup.folderShare, 0.0001, 1.0);
        const Clock::time_point started = Clock::now();
        bool preempted = false;
        const MeasurePace pace = [&](std::chrono::nanoseconds cpu) {
            if (stopped())
                return false;
            if (!fromFolder)
                return true;
            if (hasAskedFor()) {
                preempted = true; // the song asked for goes first; this one comes again later
                return false;
            }
            if (share >= 1.0)
                return true;
            const auto due = started + std::chrono::duration_cast<Clock::duration>(cpu / share);
            if (Clock::now() < due) {
                std::unique_lock lock(mutex);
                wake.wait_until(lock, due, [this] { return stopping || !first.empty(); });
                if (!first.empty())
                    preempted = true;
                return !stopping && first.empty();
            }
            return true;
        };
        const std::optional<SongMeasure> measured = measureSong(song, pace);
        if (measured) {
            store->put(song, measured->entry);
            const std::lock_guard lock(mutex);
            ++progress.measured;
            progress.audioSeconds += measured->audioSeconds;
        } else if (stopped()) {
            break;
        } else if (preempted) {
            const std::lock_guard lock(mutex);
            folder.push_back(std::move(song));
            continue;
        }
        bool done;
        {
            const std::lock_guard lock(mutex);
            done = first.empty() && folder.empty();
        }
        if (done || Clock::now() - lastSave >= setup.saveInterval) {
            store->save();
            lastSave = Clock::now();
        }
    }
    store->save();
}

BackgroundMeasure::BackgroundMeasure(const std::string& storeFile, BackgroundMeasureSetup setup)
    : shared(std::make_shared<Shared>(storeFile, std::move(setup))) {
    auto done = std::make_shared<std::promise<void>>();
    ended = done->get_future();
    std::thread([shared = shared, done] {
        shared->run();
        done->set_value();
    }).detach();
}

BackgroundMeasure::~BackgroundMeasure() {
    {
        const std::lock_guard lock(shared->mutex);
        shared->stopping = true;
    }
    shared->wake.notify_all();
    shared->loadedOrStopping.notify_all();
    // A thread still in a read of a file system that hangs is left to end by itself.
    if (ended.valid() && ended.wait_for(shared->setup.stopLimit) != std::future_status::ready)
        std::fprintf(stderr, "kestrune: the loudness measure did not stop in time\n");
}

void BackgroundMeasure::measureFirst(const std::string& song) {
    {
        const std::lock_guard lock(shared->mutex);
        shared->first.push_front(song);
        if (shared->first.size() > 4)
            shared->first.pop_back(); // songs asked for long ago have played by now
    }
    shared->wake.notify_all();
}

void BackgroundMeasure::setSongs(std::vector<std::string> songs) {
    {
        const std::lock_guard lock(shared->mutex);
        // Measured from the back: the list's first songs first.
        std::reverse(songs.begin(), songs.end());
        shared->folder = std::move(songs);
    }
    shared->wake.notify_all();
}

kestrune::engine::MeasuredLoudness BackgroundMeasure::lookup() const {
    return [shared = shared](const std::string& path) {
        {
            std::unique_lock lock(shared->mutex);
            shared->loadedOrStopping.wait_for(lock, shared->setup.loadWait,
                                              [&] { return shared->loaded || shared->stopping; });
        }
        return shared->store->measured(path);
    };
}

BackgroundMeasure::Progress BackgroundMeasure::progress() const {
    const std::lock_guard lock(shared->mutex);
    return shared->progress;
}
