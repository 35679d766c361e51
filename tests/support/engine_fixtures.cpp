/*
 * Makes audio fixtures with command-line tools, collects engine notifications for a waiting test,
 * and plays sound into a device that needs no clock. The device queues the samples it is given;
 * waiting or draining moves them on to the heard counts and, when a path was given, to a WAV file.
 * The test's handle and the device share one mutex-guarded state, through which a test sets a
 * hold, waits for it and reads the counts while the engine plays.
 */
#include "tests/support/engine_fixtures.h"

#include "player/engine/ffmpeg_module.h"
#include "player/engine/wav_writer.h"

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <poll.h>
#include <stdexcept>

namespace kestrune::engine::testing {

#ifdef KESTRUNE_FFMPEG_MODULE
namespace {
// Before any test opens a song.
const bool ffmpegModuleNamed = (setFfmpegModulePath(KESTRUNE_FFMPEG_MODULE), true);
} // namespace
#endif

void Shell(const std::string& command) {
    if (std::system(command.c_str()) != 0)
        throw std::runtime_error("command failed: " + command);
}

Pcm mpg123Decode(const std::string& mp3, const ScratchFolder& dir) {
    std::string wav = dir.file("reference.wav");
    // Single quotes let the paths contain spaces, but a path must not contain a single quote
    // itself.
    Shell("mpg123 -q -w '" + wav + "' '" + mp3 + "'");
    return readWavFile(wav);
}

void makeAudio(const std::string& path, double freq, double seconds, uint32_t rate,
               uint32_t channels, const std::string& encoderArgs) {
    std::string wav = path + ".source.wav";
    // Six decimals are written, so 440 becomes "sine 440.000000". For noise, sox's -R option keeps
    // the random numbers the same from run to run.
    std::string synth = freq > 0 ? "sine " + std::to_string(freq) : "whitenoise";
    Shell("sox -R -q -n -r " + std::to_string(rate) + " -c " + std::to_string(channels) +
          " -b 16 '" + wav + "' synth " + std::to_string(seconds) + " " + synth + " vol 0.5");
    // The length test comes first so that the subtraction cannot wrap below zero. The match is
    // case-sensitive.
    bool layer2 = path.size() > 4 && path.compare(path.size() - 4, 4, ".mp2") == 0;
    if (layer2)
        Shell("twolame --quiet " + encoderArgs + " '" + wav + "' '" + path + "'");
    else
        Shell("lame --quiet " + encoderArgs + " '" + wav + "' '" + path + "'");
    std::filesystem::remove(wav);
}

// The returned function holds a plain pointer to this recorder, which must therefore outlive
// whatever may still post.
PostFunction Recorder::post() {
    return [this](Notification n) {
        std::lock_guard lock(mutex);
        list.push_back(std::move(n));
        arrived.notify_all();
    };
}

// Notifications that came since the last clear() count too, so one that arrived before the call is
// not missed. Each wake-up looks only at new entries: with 5 in the list, the next look begins at
// index 5. match runs with the mutex held and must not call back into the recorder.
bool Recorder::waitFor(const std::function<bool(const Notification&)>& match,
                       std::chrono::milliseconds timeout) {
    std::unique_lock lock(mutex);
    size_t checked = start;
    return arrived.wait_for(lock, timeout, [&] {
        for (; checked < list.size(); ++checked)
            if (match(list[checked]))
                return true;
        return false;
    });
}

bool Recorder::waitForState(int state, std::chrono::milliseconds timeout) {
    return waitFor(
        [state](const Notification& n) {
            return n.kind == Notification::Kind::PlayerState && n.state == state;
        },
        timeout);
}

std::vector<Notification> Recorder::all() {
    std::lock_guard lock(mutex);
    return std::vector<Notification>(list.begin() + long(start), list.end());
}

std::vector<Notification> Recorder::of(Notification::Kind kind) {
    std::vector<Notification> out;
    // all() takes the lock itself and returns a copy, so this method must not hold the
    // non-recursive mutex.
    for (auto& n : all())
        if (n.kind == kind)
            out.push_back(n);
    return out;
}

void Recorder::clear() {
    std::lock_guard lock(mutex);
    // Entries are kept and only the starting index moves, so indices held by a wait in progress
    // stay valid.
    start = list.size();
}

struct TestSink::State {
    std::mutex mutex;
    std::condition_variable changed;
    // Compared with the total heard over all openings, not with the current one; empty means time
    // runs freely.
    std::optional<uint64_t> holdAt;
    uint64_t heard = 0;
    std::vector<Opening> openings;
    bool made = false;
};

namespace {

constexpr uint32_t sinkBufferMs = 200;
constexpr int heldPollMs = 10; // how often a held device looks for a release

class TestSinkOutput final : public Output {
public:
    TestSinkOutput(std::shared_ptr<TestSink::State> state, std::string path)
        : state(std::move(state)), path(std::move(path)) {}
    ~TestSinkOutput() override { close(); }

    void open(const AudioFormat& f) override {
        // Checked before anything changes, so a refused opening leaves the device as it was.
        // Without a WAV file the format may change freely.
        if (writer && !(f == format))
            throw OutputError("the test sink's WAV file holds another format");
        if (!writer && !path.empty()) {
            try {
                writer.emplace(path, f.rate, f.channels);
            } catch (const std::exception& e) {
                throw OutputError(e.what());
            }
        }
        format = f;
        pending.clear();
        opened = true;
        const std::lock_guard lock(state->mutex);
        state->openings.push_back({f, 0});
    }
    void close() override {
        pending.clear();
        opened = false;
        if (writer) {
            try {
                writer->finish();
            } catch (const std::exception&) {
                // The test reads the file and meets what is wrong with it.
            }
        }
    }
    bool isOpen() const override { return opened; }

    size_t write(const int16_t* samples, size_t frames) override {
        // At 44100 Hz the limit is 8820 frames; with 8000 queued, a write of 1000 takes 820. The
        // subtraction cannot wrap, because opening empties the queue and no write exceeds the
        // room.
        const size_t room = size_t(format.rate) * sinkBufferMs / 1000 - queued();
        const size_t n = std::min(frames, room);
        pending.insert(pending.end(), samples, samples + n * format.channels);
        return n;
    }
    void wait(int commandFd, int timeoutMs, bool) override {
        pollfd fd{commandFd, POLLIN, 0};
        if (::poll(&fd, 1, 0) > 0)
            return; // the command meets the sound where it stands
        // Once something was heard there is room again, so the engine gets control back without
        // sleeping.
        if (hear(false) > 0)
            return;
        bool held = false;
        {
            const std::lock_guard lock(state->mutex);
            held = state->holdAt && state->heard >= *state->holdAt;
        }
        // release() does not signal the descriptor, so a held device must wake by itself: -1 and
        // 50 both become 10, while 5 stays. The lock is already released here, or release() would
        // block during the sleep.
        if (held && (timeoutMs < 0 || timeoutMs > heldPollMs))
            timeoutMs = heldPollMs;
        (void)::poll(&fd, 1, timeoutMs);
    }
    uint64_t queuedFrames() override { return queued(); }
    uint64_t drop() override {
        const uint64_t dropped = queued();
        pending.clear();
        return dropped;
    }
    void playOut() override {}
    // Draining ignores a hold, so the heard count can pass it.
    void drain() override { hear(true); }
    uint64_t endLeadFrames(const AudioFormat&) const override { return 0; }
    bool playsInRealTime() const override { return false; }

private:
    size_t queued() const { return format.channels ? pending.size() / format.channels : 0; }

    // Hears what is queued, up to the hold unless `all`; returns how many frames.
    uint64_t hear(bool all) {
        uint64_t frames = queued();
        {
            const std::lock_guard lock(state->mutex);
            // With a hold at 1000, 900 heard and 500 queued, 100 frames are heard now and none
            // next time. Comparing before subtracting keeps the unsigned difference from wrapping
            // when the count is already past the hold.
            if (!all && state->holdAt)
                frames =
                    std::min(frames, *state->holdAt > state->heard ? *state->holdAt - state->heard
                                                                   : uint64_t(0));
            state->heard += frames;
            if (!state->openings.empty())
                state->openings.back().frames += frames;
        }
        // The counts rise before the samples reach the file, so a test woken here cannot yet rely
        // on the WAV's contents.
        state->changed.notify_all();
        if (frames == 0)
            return 0;
        if (writer) {
            try {
                writer->append(pending.data(), size_t(frames));
            } catch (const std::exception& e) {
                throw OutputError(e.what());
            }
        }
        pending.erase(pending.begin(), pending.begin() + long(frames * format.channels));
        return frames;
    }

    std::shared_ptr<TestSink::State> state;
    std::string path;
    std::optional<WavWriter> writer;
    AudioFormat format;
    bool opened = false;
    std::vector<int16_t> pending; // taken and not yet heard, oldest first
};

} // namespace

TestSink::TestSink() : state(std::make_shared<State>()) {}

std::unique_ptr<Output> TestSink::output(const std::string& wavPath) {
    const std::lock_guard lock(state->mutex);
    if (state->made)
        throw std::logic_error("one device for each test sink");
    state->made = true;
    // The device shares ownership of the state, so it may outlive the sink that made it.
    return std::make_unique<TestSinkOutput>(state, wavPath);
}

void TestSink::holdAt(uint64_t frame) {
    const std::lock_guard lock(state->mutex);
    state->holdAt = frame;
}

void TestSink::release() {
    const std::lock_guard lock(state->mutex);
    state->holdAt.reset();
}

bool TestSink::waitUntilHeld(std::chrono::milliseconds timeout) {
    std::unique_lock lock(state->mutex);
    // Returns at once if the count already reached the hold; with no hold set it runs into the
    // timeout.
    return state->changed.wait_for(
        lock, timeout, [this] { return state->holdAt && state->heard >= *state->holdAt; });
}

uint64_t TestSink::heardFrames() {
    const std::lock_guard lock(state->mutex);
    return state->heard;
}

std::vector<TestSink::Opening> TestSink::openings() {
    const std::lock_guard lock(state->mutex);
    // A copy, whose last entry may lag behind while the device is still playing.
    return state->openings;
}

} // namespace kestrune::engine::testing
