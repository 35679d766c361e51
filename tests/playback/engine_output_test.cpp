// Output faults: with no sound server (and no ALSA device) Play gives an output error with a
// readable text, the engine stands paused, and every later Play tries the device again.
// Also the choice of output by name, and a song's end on a sink that miscounts what it holds.

#include "engine_fixtures.h"
#include "playback/engine/output.h"

#include <algorithm>
#include <condition_variable>
#include <cstdlib>
#include <fstream>
#include <gtest/gtest.h>
#include <poll.h>

using namespace kestrune::engine;
using namespace kestrune::engine::testing;
using namespace std::chrono_literals;
using Kind = Notification::Kind;

namespace {

class NoSoundDevice : public ::testing::Test {
protected:
    void SetUp() override {
        song = dir.file("song.mp3");
        makeAudio(song, 440, 1.0);
        // A server address where nobody listens, and an ALSA set-up whose default device is
        // a card that does not exist.
        setenv("PULSE_SERVER", ("unix:" + dir.file("no-server")).c_str(), 1);
        std::ofstream(dir.file("asound.conf")) << "pcm.!default { type hw card 97 }\n";
        setenv("ALSA_CONFIG_PATH", dir.file("asound.conf").c_str(), 1);
    }
    void TearDown() override {
        unsetenv("PULSE_SERVER");
        unsetenv("ALSA_CONFIG_PATH");
    }

    // Plays twice; each Play must give an output error (mentioning `expected`) and leave the
    // engine paused, so that the pause button's Play tries again.
    void expectOutputErrors(const std::string& spec, const std::string& expected) {
        Recorder recorder;
        auto engine = createEngine(recorder.post(), spec);
        uint64_t serial = engine->InputOpen(song);
        ASSERT_TRUE(recorder.waitForState(0)); // the new input, stopped
        for (int attempt = 0; attempt < 2; ++attempt) {
            SCOPED_TRACE(attempt);
            recorder.clear();
            engine->Play();
            ASSERT_TRUE(recorder.waitFor(
                [](const Notification& n) { return n.kind == Kind::OutputError; }, 20s));
            // Paused after the first failure; the state stays so (and is not sent again).
            if (attempt == 0) {
                ASSERT_TRUE(recorder.waitForState(2, 5s));
            }
            for (auto& n : recorder.of(Kind::PlayerState))
                EXPECT_EQ(n.state, 2);
            auto errors = recorder.of(Kind::OutputError);
            ASSERT_EQ(errors.size(), 1u);
            EXPECT_EQ(errors[0].serial, serial);
            EXPECT_NE(errors[0].message.find(expected), std::string::npos) << errors[0].message;
            EXPECT_TRUE(recorder.of(Kind::InputError).empty());
            if (attempt == 0)
                engine->Pause(); // already paused: changes nothing
        }
    }

    TempDir dir;
    std::string song;
};

TEST_F(NoSoundDevice, PulseGivesAnOutputErrorAtEachPlay) {
    expectOutputErrors("pulse", "PulseAudio");
}

TEST_F(NoSoundDevice, AlsaGivesAnOutputErrorAtEachPlay) {
    expectOutputErrors("alsa", "ALSA");
}

TEST_F(NoSoundDevice, TheDefaultTriesPulseThenAlsaAndNamesBoth) {
    expectOutputErrors("", "PulseAudio");
    expectOutputErrors("", "ALSA");
}

TEST(OutputNames, UnknownNamesAreRefusedAtCreation) {
    Recorder recorder;
    for (const char* bad : {"oss", "wav:", "wav-fast:", "nul", "Pulse"}) {
        SCOPED_TRACE(bad);
        EXPECT_THROW(createEngine(recorder.post(), bad), std::runtime_error);
    }
    for (const char* good : {"null", "null-fast", "pulse", "alsa", ""})
        EXPECT_NO_THROW(createEngine(recorder.post(), good)) << good;
}

TEST(OutputNames, AWavFileThatCannotBeWrittenIsAnOutputError) {
    TempDir dir;
    std::string song = dir.file("song.mp3");
    makeAudio(song, 440, 0.5);
    Recorder recorder;
    auto engine = createEngine(recorder.post(), "wav:" + dir.file("no/such/folder/out.wav"));
    engine->InputOpen(song);
    engine->Play();
    ASSERT_TRUE(
        recorder.waitFor([](const Notification& n) { return n.kind == Kind::OutputError; }));
    EXPECT_NE(recorder.of(Kind::OutputError)[0].message.find("out.wav"), std::string::npos);
}

// A device whose open() hangs until the test lets it go (a sound server that accepted the
// connection and never answers, a file system that stopped answering).
struct Hang {
    std::mutex mutex;
    std::condition_variable changed;
    bool entered = false, released = false, destroyed = false;
};
class HangingOutput final : public Output {
public:
    explicit HangingOutput(std::shared_ptr<Hang> hang) : hang(std::move(hang)) {}
    ~HangingOutput() override {
        std::lock_guard lock(hang->mutex);
        hang->destroyed = true;
        hang->changed.notify_all();
    }
    void open(const AudioFormat&) override {
        std::unique_lock lock(hang->mutex);
        hang->entered = true;
        hang->changed.notify_all();
        hang->changed.wait(lock, [this] { return hang->released; });
        throw OutputError("let go");
    }
    void close() override {}
    bool isOpen() const override { return false; }
    size_t write(const int16_t*, size_t) override { return 0; }
    void wait(int, int, bool) override {}
    uint64_t queuedFrames() override { return 0; }
    uint64_t drop() override { return 0; }
    void playOut() override {}
    void drain() override {}

private:
    std::shared_ptr<Hang> hang;
};

// Destroying the engine never waits for long on its thread: a thread stuck in the device is
// left behind, and what it reports after that reaches nobody.
TEST(EngineDestruction, DoesNotWaitForAStuckDevice) {
    TempDir dir;
    std::string song = dir.file("song.mp3");
    makeAudio(song, 440, 0.5);
    auto hang = std::make_shared<Hang>();
    auto recorder = std::make_unique<Recorder>();
    auto engine = createEngine(recorder->post(), std::make_unique<HangingOutput>(hang));
    engine->InputOpen(song);
    engine->Play();
    {
        std::unique_lock lock(hang->mutex);
        ASSERT_TRUE(hang->changed.wait_for(lock, 10s, [&] { return hang->entered; }));
    }
    const auto start = std::chrono::steady_clock::now();
    engine.reset();
    const auto took = std::chrono::steady_clock::now() - start;
    EXPECT_LT(took, std::chrono::milliseconds(engineQuitTimeoutMs) + 500ms);
    EXPECT_GE(took, std::chrono::milliseconds(engineQuitTimeoutMs) - 50ms);
    recorder.reset(); // the receiver is gone, as with a destroyed player

    // Let the device go: the thread reports an output error into the closed gate (a dead
    // receiver would crash here), ends, and frees what it owned.
    std::unique_lock lock(hang->mutex);
    hang->released = true;
    hang->changed.notify_all();
    EXPECT_TRUE(hang->changed.wait_for(lock, 10s, [&] { return hang->destroyed; }));
}

// A sink that takes all it is given at once and then miscounts what it holds: a latency of
// its own that stands still (it never says it holds less than half a second), or none at all
// (it says it holds nothing as soon as it has taken the sound in).
class MiscountingOutput final : public Output {
public:
    explicit MiscountingOutput(uint64_t heldAtLeastMs) : heldAtLeastMs(heldAtLeastMs) {}
    void open(const AudioFormat& f) override { rate = f.rate; }
    void close() override { rate = 0; }
    bool isOpen() const override { return rate != 0; }
    size_t write(const int16_t*, size_t frames) override {
        written += frames;
        return frames;
    }
    void wait(int commandFd, int timeoutMs, bool) override {
        pollfd p{commandFd, POLLIN, 0};
        ::poll(&p, 1, timeoutMs < 0 || timeoutMs > 50 ? 50 : timeoutMs);
    }
    uint64_t queuedFrames() override {
        return heldAtLeastMs == 0 ? 0 : std::max(written, heldAtLeastMs * rate / 1000);
    }
    uint64_t drop() override { return 0; }
    void playOut() override {}
    void drain() override {}

private:
    const uint64_t heldAtLeastMs;
    uint32_t rate = 0;
    uint64_t written = 0;
};

// However the sink counts, a song's end comes about when its sound would have been heard:
// never for good later, and not as soon as the sink has swallowed it.
TEST(EndOfSong, ComesInTheSongsOwnTimeWhateverTheSinkSays) {
    TempDir dir;
    const std::string song = dir.file("song.mp3");
    makeAudio(song, 440, 1.0);
    for (const uint64_t heldAtLeastMs : {uint64_t(500), uint64_t(0)}) {
        SCOPED_TRACE(heldAtLeastMs ? "a latency that stands still" : "nothing held");
        Recorder recorder;
        auto engine =
            createEngine(recorder.post(), std::make_unique<MiscountingOutput>(heldAtLeastMs));
        engine->InputOpen(song);
        ASSERT_TRUE(recorder.waitForState(0));
        const auto start = std::chrono::steady_clock::now();
        engine->Play();
        ASSERT_TRUE(recorder.waitForState(3, 10s)) << "no end of the song";
        const auto took = std::chrono::steady_clock::now() - start;
        // The lead (1/8 s) early at most; the margin (1/2 s) late, and some slack for a busy
        // machine.
        EXPECT_GE(took, 850ms);
        EXPECT_LT(took, 2500ms);
    }
}

} // namespace
