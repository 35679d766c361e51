#pragma once
// The engine's command queue. Any thread may push (it never waits for the engine: it takes
// one mutex for a moment and wakes the engine through an eventfd); only the engine thread
// takes commands out, and it waits for them on readFd() in its own poll(), together with the
// sound device, so that a command is seen at once even while the device is full.

#include "player/engine/loudness.h"
#include "player/platform/unique_fd.h"

#include <atomic>
#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

namespace kestrune::engine {

struct Command {
    enum class Kind {
        Open,
        Play,
        Pause,
        Stop,
        Seek,
        SeekMilliseconds,
        Volume,
        ProgressReports,
        Levelling,
        Quit
    };
    Kind kind = Kind::Play;
    std::string name;                        // Open
    uint64_t serial = 0;                     // Open
    uint32_t offset = 0;                     // Seek
    uint32_t range = 0;                      // Seek
    int64_t milliseconds = 0;                // SeekMilliseconds
    int master = -1, pcm = -1, balance = -1; // Volume
    bool on = false;                         // ProgressReports
    bool positions = true;                   // ProgressReports
    // Levelling: the measured loudness of a song by its path (empty: levelling off).
    std::function<SongLoudness(const std::string&)> measuredLoudness;
};

class CommandQueue {
public:
    CommandQueue(); // throws std::runtime_error when no eventfd can be made
    ~CommandQueue();
    CommandQueue(const CommandQueue&) = delete;
    CommandQueue& operator=(const CommandQueue&) = delete;

    void push(Command command);
    // Engine thread: everything queued so far, oldest first (empty when nothing is).
    std::vector<Command> takeAll();
    // Readable while commands wait.
    int readFd() const { return fd.get(); }

private:
    std::mutex mutex;
    std::deque<Command> queue;
    // True while commands wait (then the eventfd is readable too; both change under the
    // mutex), so that the engine can look without a lock or a system call between chunks.
    std::atomic<bool> waiting{false};
    platform::UniqueFd fd;
};

} // namespace kestrune::engine
