// Each check runs on a detached thread of its own, watched by a second detached thread that
// gives the answer: the check's, or the time limit's. The two share one small state; whoever
// comes second frees it. No thread is ever joined, so no caller waits on a file that hangs.

#include "player/engine/playable.h"

#include "player/engine/decoder.h"
#include "player/platform/folder_path.h"

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <exception>
#include <future>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

namespace kestrune::engine {
namespace {

// Format changes before the first audio (an MP3's first frames) are few; a file that keeps
// changing its format without giving any audio cannot be played.
constexpr int kMaxReadsBeforeAudio = 64;
constexpr size_t kFramesPerRead = 4096;
// Checks that have not ended (files that hang); past this, a check is refused at once.
constexpr int kMaxRunningChecks = 8;

std::atomic<int> runningChecks{0};

struct CheckState {
    std::mutex mutex;
    std::condition_variable done;
    bool finished = false;
    std::optional<std::string> problem;
};

} // namespace

std::optional<std::string> whyNotPlayable(const std::string& path) {
    try {
        Decoder decoder(path);
        std::vector<int16_t> samples;
        for (int i = 0; i < kMaxReadsBeforeAudio; ++i) {
            samples.resize(kFramesPerRead * std::max<uint32_t>(decoder.format().channels, 1));
            size_t frames = 0;
            switch (decoder.read(samples.data(), kFramesPerRead, frames)) {
            case Decoder::Status::Data:
                if (frames > 0)
                    return std::nullopt;
                break;
            case Decoder::Status::FormatChanged:
                break;
            case Decoder::Status::End:
                return std::nullopt; // read() throws when no audio at all came before the end
            }
        }
        return "Cannot play " + platform::fileNameOf(path) + ": no audio found at its start";
    } catch (const std::exception& e) {
        return std::string(e.what());
    }
}

void checkPlayable(const std::string& path, std::chrono::milliseconds limit,
                   PlayableAnswer answer) {
    if (runningChecks.fetch_add(1) >= kMaxRunningChecks) {
        runningChecks.fetch_sub(1);
        answer("Cannot play " + platform::fileNameOf(path) +
               ": the files handed over before it are still being read");
        return;
    }
    auto state = std::make_shared<CheckState>();
    try {
        std::thread([state, path] {
            std::optional<std::string> problem = whyNotPlayable(path);
            runningChecks.fetch_sub(1);
            std::lock_guard lock(state->mutex);
            state->problem = std::move(problem);
            state->finished = true;
            state->done.notify_all();
        }).detach();
    } catch (const std::exception& e) {
        runningChecks.fetch_sub(1);
        answer("Cannot play " + platform::fileNameOf(path) + ": " + e.what());
        return;
    }
    try {
        std::thread([state, path, limit, answer] {
            std::unique_lock lock(state->mutex);
            if (!state->done.wait_for(lock, limit, [&] { return state->finished; })) {
                lock.unlock();
                answer("Cannot play " + platform::fileNameOf(path) +
                       ": it could not be read within " + std::to_string(limit.count() / 1000) +
                       " seconds");
                return;
            }
            const std::optional<std::string> problem = state->problem;
            lock.unlock();
            answer(problem);
        }).detach();
    } catch (const std::exception& e) {
        // No watcher: the check's own answer is lost; say so now rather than never.
        answer("Cannot play " + platform::fileNameOf(path) + ": " + e.what());
    }
}

std::optional<std::string> whyNotPlayableWithin(const std::string& path,
                                                std::chrono::milliseconds limit) {
    auto promise = std::make_shared<std::promise<std::optional<std::string>>>();
    std::future<std::optional<std::string>> result = promise->get_future();
    checkPlayable(path, limit, [promise](const std::optional<std::string>& problem) {
        promise->set_value(problem);
    });
    return result.get();
}

} // namespace kestrune::engine
