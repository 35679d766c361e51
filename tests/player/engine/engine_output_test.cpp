// Output faults: with no sound server (and no ALSA device) Play gives an output error with a
// readable text, the engine stands paused, and every later Play tries the device again.
// Also the choice of output by name, a song's end on a sink that miscounts what it holds, and
// a device that lends its own memory to decode into.

#include "tests/support/engine_fixtures.h"
#include "player/engine/output.h"

#include <algorithm>
#include <condition_variable>
#include <cstdlib>
#include <fstream>
#include <gtest/gtest.h>
#include <mutex>
#include <poll.h>
#include <vector>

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

    ScratchFolder dir;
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
    ScratchFolder dir;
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
    ScratchFolder dir;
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
    ScratchFolder dir;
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

// A device that takes everything at once and keeps it, either copying what it is given or
// lending memory of its own to decode into (a little at first, then runs of an odd length),
// and checks that each loan ends in a write of that memory or is given back. What it kept
// outlives it.
struct Kept {
    std::mutex mutex;
    std::vector<int16_t> sound;
    std::vector<AudioFormat> formats;
    int loans = 0;
    int faults = 0;
};
class KeepingOutput final : public Output {
public:
    KeepingOutput(bool lends, std::shared_ptr<Kept> kept) : lends(lends), kept(std::move(kept)) {}
    void open(const AudioFormat& f) override {
        format = f;
        const std::lock_guard lock(kept->mutex);
        kept->formats.push_back(f);
    }
    void close() override { format = AudioFormat{}; }
    bool isOpen() const override { return format.rate != 0; }
    bool lendsBuffers() const override { return lends && isOpen(); }
    int16_t* beginWrite(size_t& frames) override {
        const std::lock_guard lock(kept->mutex);
        if (lent)
            ++kept->faults; // a loan neither written nor given back
        frames = std::min<size_t>(frames, kept->loans++ < 3 ? 100 : 7777);
        memory.assign(frames * format.channels, int16_t(0x5A5A));
        lent = true;
        return memory.data();
    }
    void cancelWrite() override { lent = false; }
    size_t write(const int16_t* samples, size_t frames) override {
        const std::lock_guard lock(kept->mutex);
        if (lends != lent ||
            (lent && (samples != memory.data() || frames * format.channels > memory.size())))
            ++kept->faults; // copied where memory was lent, or written from elsewhere
        lent = false;
        kept->sound.insert(kept->sound.end(), samples, samples + frames * format.channels);
        return frames;
    }
    void wait(int, int, bool) override {}
    uint64_t queuedFrames() override { return 0; }
    uint64_t drop() override { return 0; }
    void playOut() override {}
    void drain() override {}
    bool playsInRealTime() const override { return false; }

private:
    const bool lends;
    std::shared_ptr<Kept> kept;
    AudioFormat format;
    std::vector<int16_t> memory;
    bool lent = false;
};

// Decoding into the device's memory gives the device exactly what copying does, through two
// songs in a row, a change of format inside a file, and a file that breaks off.
TEST(LentMemory, GetsTheSameSoundAsCopying) {
    ScratchFolder dir;
    Shell("sox -R -q -n -r 44100 -c 2 -b 16 '" + dir.file("a.wav") + "' synth 1.3 sine 440");
    Shell("flac -s -f -o '" + dir.file("a.flac") + "' '" + dir.file("a.wav") + "'");
    makeAudio(dir.file("b.mp3"), 660, 0.7, 44100, 2, "-b 128 -t");
    makeAudio(dir.file("c.mp3"), 300, 0.6, 48000, 1, "-b 64 -t");
    Shell("cat '" + dir.file("b.mp3") + "' '" + dir.file("c.mp3") + "' > '" + dir.file("bc.mp3") +
          "'");
    makeAudio(dir.file("d.mp3"), 550, 1.0);
    Shell("head -c 9000 '" + dir.file("d.mp3") + "' > '" + dir.file("cut.mp3") + "'");
    const std::vector<std::string> songs = {dir.file("a.flac"), dir.file("bc.mp3"),
                                            dir.file("cut.mp3"), dir.file("a.flac")};

    std::vector<int16_t> sound[2];
    std::vector<AudioFormat> formats[2];
    for (const bool lends : {false, true}) {
        SCOPED_TRACE(lends ? "lent" : "copied");
        auto kept = std::make_shared<Kept>();
        Recorder recorder;
        {
            auto engine =
                createEngine(recorder.post(), std::make_unique<KeepingOutput>(lends, kept));
            std::vector<uint64_t> serials;
            for (const std::string& song : songs) {
                const uint64_t serial = engine->InputOpen(song);
                serials.push_back(serial);
                engine->Play();
                ASSERT_TRUE(recorder.waitFor(
                    [serial](const Notification& n) {
                        return n.serial == serial &&
                               (n.kind == Kind::InputError ||
                                (n.kind == Kind::PlayerState && n.state == 3));
                    },
                    10s))
                    << song;
            }
            // Each song's first sound is told once, whichever way the device takes it (the
            // player counts a song as played by it).
            std::vector<uint64_t> started;
            for (const Notification& n : recorder.of(Kind::SoundStarted))
                started.push_back(n.serial);
            EXPECT_EQ(started, serials);
        }
        const std::lock_guard lock(kept->mutex);
        EXPECT_EQ(kept->faults, 0);
        if (lends) {
            EXPECT_GT(kept->loans, 10);
        }
        sound[lends] = kept->sound;
        formats[lends] = kept->formats;
    }
    EXPECT_EQ(formats[1], formats[0]);
    ASSERT_EQ(sound[1].size(), sound[0].size());
    EXPECT_TRUE(sound[1] == sound[0]);
    // Two whole FLAC songs at least, and the song before the change of format.
    EXPECT_GT(sound[0].size(), size_t(2 * 2 * 57330));
}

} // namespace
