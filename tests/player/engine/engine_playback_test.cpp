// The engine's playback into WAV files that hold exactly what a listener would have heard:
// decoding equals the mpg123 command's, and pause, stop, seek, volume and the join between two
// songs leave the samples as they should be. The songs play as fast as they decode (the
// unpaced WAV output, or the test sink held where a command must meet the song); the reports'
// timing is checked once, in real time.

#include "tests/support/engine_fixtures.h"

#include <algorithm>
#include <cmath>
#include <fstream>
#include <gtest/gtest.h>
#include <mutex>

using namespace kestrune::engine;
using namespace kestrune::engine::testing;
using namespace std::chrono_literals;
using Kind = Notification::Kind;

namespace {

// The first index where the two differ (the shorter length when one is a prefix).
size_t firstDifference(const std::vector<int16_t>& a, size_t aFrom, const std::vector<int16_t>& b,
                       size_t bFrom, size_t count) {
    for (size_t i = 0; i < count; ++i)
        if (a[aFrom + i] != b[bFrom + i])
            return i;
    return count;
}

// Length of the longest common tail of the two, in samples.
size_t commonTail(const std::vector<int16_t>& a, const std::vector<int16_t>& b) {
    size_t n = 0;
    while (n < a.size() && n < b.size() && a[a.size() - 1 - n] == b[b.size() - 1 - n])
        ++n;
    return n;
}

struct DecodeCase {
    std::string name;
    std::string file; // the name decides the encoder (.mp2: twolame)
    double seconds;
    uint32_t rate;
    uint32_t channels;
    std::string encoderArgs;
    size_t id3Bytes = 0; // a padded ID3v2 tag of this size is put in front
};
void PrintTo(const DecodeCase& c, std::ostream* os) {
    *os << c.name;
}

void prependId3(const std::string& path, size_t bytes) {
    std::ifstream in(path, std::ios::binary);
    std::string audio((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    in.close();
    size_t body = bytes - 10;
    std::string tag = "ID3";
    tag += char(3);
    tag += char(0);
    tag += char(0);
    for (int shift : {21, 14, 7, 0})
        tag += char((body >> shift) & 0x7F); // synchsafe size
    tag += std::string(body, '\0');          // padding only
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << tag << audio;
}

class DecodesLikeMpg123 : public ::testing::TestWithParam<DecodeCase> {};

TEST_P(DecodesLikeMpg123, SamplesDurationAndParameters) {
    const DecodeCase& c = GetParam();
    ScratchFolder dir;
    std::string mp3 = dir.file(c.file);
    makeAudio(mp3, 0, c.seconds, c.rate, c.channels, c.encoderArgs);
    if (c.id3Bytes)
        prependId3(mp3, c.id3Bytes);
    Pcm reference = mpg123Decode(mp3, dir);
    ASSERT_GT(reference.frames(), 0u);

    Recorder recorder;
    {
        auto engine = createEngine(recorder.post(), "wav-fast:" + dir.file("out.wav"));
        uint64_t serial = engine->InputOpen(mp3);
        engine->Play();
        ASSERT_TRUE(recorder.waitForState(3)) << "no end of song";
        for (const Notification& n : recorder.all()) {
            if (n.kind != Kind::OutputPcmLevel) { // the engine's level belongs to no input
                EXPECT_EQ(n.serial, serial);
            }
        }
    }
    Pcm out = readWavFile(dir.file("out.wav"));
    EXPECT_EQ(out.rate, reference.rate);
    EXPECT_EQ(out.channels, reference.channels);
    ASSERT_EQ(out.samples.size(), reference.samples.size());
    EXPECT_EQ(firstDifference(out.samples, 0, reference.samples, 0, out.samples.size()),
              out.samples.size());

    auto durations = recorder.of(Kind::StreamDuration);
    ASSERT_EQ(durations.size(), 1u);
    EXPECT_EQ(durations[0].duration, reference.frames() / reference.rate);
    auto parameters = recorder.of(Kind::StreamParameters);
    ASSERT_FALSE(parameters.empty());
    EXPECT_EQ(parameters[0].frequency, reference.rate);
    EXPECT_EQ(parameters[0].channels, reference.channels);
    EXPECT_GT(parameters[0].bitrate, 0);
}

INSTANTIATE_TEST_SUITE_P(
    Formats, DecodesLikeMpg123,
    ::testing::Values(DecodeCase{"Cbr44kStereo", "a.mp3", 2.5, 44100, 2, "-b 128"},
                      DecodeCase{"Vbr48kWithXing", "a.mp3", 2.2, 48000, 2, "-V 2"},
                      DecodeCase{"Vbr48kNoXing", "a.mp3", 2.2, 48000, 2, "-V 2 -t"},
                      DecodeCase{"Mono8k", "a.mp3", 1.7, 8000, 1, "-b 32"},
                      DecodeCase{"Layer2", "a.mp2", 1.5, 44100, 2, "-b 192"},
                      DecodeCase{"HugeId3Tag", "a.mp3", 1.5, 44100, 2, "-b 128", 5 << 20}),
    [](const auto& info) { return info.param.name; });

class EnginePlayback : public ::testing::Test {
protected:
    void SetUp() override {
        song = dir.file("song.mp3");
        makeAudio(song, 0, 3.0);
        reference = mpg123Decode(song, dir);
    }
    // The engine on the test sink, which writes out.wav.
    std::unique_ptr<EngineControl> makeEngine() {
        return createEngine(recorder.post(), sink.output(dir.file("out.wav")));
    }
    Pcm output() { return readWavFile(dir.file("out.wav")); }

    ScratchFolder dir;
    std::string song;
    Pcm reference;
    Recorder recorder;
    TestSink sink;
};

TEST_F(EnginePlayback, PauseThenPlayGoesOnWhereItPaused) {
    {
        auto engine = makeEngine();
        sink.holdAt(reference.frames() * 45 / 100);
        engine->InputOpen(song);
        engine->Play();
        ASSERT_TRUE(sink.waitUntilHeld());
        engine->Pause();
        ASSERT_TRUE(recorder.waitForState(2));
        sink.release();
        engine->Play();
        ASSERT_TRUE(recorder.waitForState(3));
        std::vector<int> states;
        for (auto& n : recorder.of(Kind::PlayerState))
            states.push_back(n.state);
        // The new input's state comes first when the engine took Open before Play.
        if (!states.empty() && states.front() == 0)
            states.erase(states.begin());
        EXPECT_EQ(states, (std::vector<int>{1, 2, 1, 3}));
    }
    // Nothing lost, nothing played twice: the file is the song, sample for sample.
    Pcm out = output();
    ASSERT_EQ(out.samples.size(), reference.samples.size());
    EXPECT_EQ(firstDifference(out.samples, 0, reference.samples, 0, out.samples.size()),
              out.samples.size());
}

// The first sound of an input (and again after a pause) is reported when it has been written,
// whether or not progress is reported; an input that cannot be decoded reports none.
TEST_F(EnginePlayback, SoundStartedComesWithTheFirstSoundWrittenOnly) {
    const std::string broken = dir.file("broken.mp3");
    std::ofstream(broken, std::ios::binary) << "not audio at all";
    auto engine = makeEngine();
    engine->setProgressReporting(false);
    const uint64_t brokenSerial = engine->InputOpen(broken);
    engine->Play();
    ASSERT_TRUE(recorder.waitFor([](const Notification& n) { return n.kind == Kind::InputError; }));
    sink.holdAt(reference.frames() / 10);
    const uint64_t songSerial = engine->InputOpen(song);
    engine->Play();
    ASSERT_TRUE(
        recorder.waitFor([](const Notification& n) { return n.kind == Kind::SoundStarted; }));
    ASSERT_TRUE(sink.waitUntilHeld());
    engine->Pause();
    ASSERT_TRUE(recorder.waitForState(2));
    EXPECT_EQ(recorder.of(Kind::SoundStarted).size(), 1u);
    sink.release();
    engine->Play();
    ASSERT_TRUE(recorder.waitForState(3));
    const std::vector<Notification> started = recorder.of(Kind::SoundStarted);
    ASSERT_EQ(started.size(), 2u);
    for (const Notification& n : started) {
        EXPECT_EQ(n.serial, songSerial);
        EXPECT_NE(n.serial, brokenSerial);
    }
    EXPECT_TRUE(recorder.of(Kind::InputTimecode).empty());
    EXPECT_TRUE(recorder.of(Kind::InputPosition).empty());
}

TEST_F(EnginePlayback, StopThenPlayStartsAgainAtTheBeginning) {
    {
        auto engine = makeEngine();
        sink.holdAt(reference.frames() * 45 / 100);
        engine->InputOpen(song);
        engine->Play();
        ASSERT_TRUE(sink.waitUntilHeld());
        // The place heard is reported (within a tenth of a second), so that the stop's is news.
        ASSERT_TRUE(recorder.waitFor([](const Notification& n) {
            return n.kind == Kind::InputPosition && n.offset == 4500;
        }));
        recorder.clear();
        engine->Stop();
        ASSERT_TRUE(recorder.waitForState(0));
        auto positions = recorder.of(Kind::InputPosition);
        ASSERT_FALSE(positions.empty());
        EXPECT_EQ(positions.back().offset, 0u);
        sink.release();
        engine->Play();
        ASSERT_TRUE(recorder.waitForState(3));
    }
    // What was heard before the stop, then the whole song.
    Pcm out = output();
    ASSERT_GT(out.samples.size(), reference.samples.size());
    size_t before = out.samples.size() - reference.samples.size();
    EXPECT_EQ(before, reference.frames() * 45 / 100 * reference.channels);
    EXPECT_EQ(firstDifference(out.samples, 0, reference.samples, 0, before), before);
    EXPECT_EQ(firstDifference(out.samples, before, reference.samples, 0, reference.samples.size()),
              reference.samples.size());
}

TEST_F(EnginePlayback, VolumeIsTheCubeOfTheLevelReportedAtStartAndOnChange) {
    {
        auto engine = makeEngine();
        engine->SetOutputVolume(-1, 50, -1);
        engine->SetOutputVolume(-1, 50, -1);
        engine->InputOpen(song);
        engine->Play();
        ASSERT_TRUE(recorder.waitForState(3));
    }
    // The starting level, then the change; setting the same level again reports nothing.
    auto levels = recorder.of(Kind::OutputPcmLevel);
    ASSERT_EQ(levels.size(), 2u);
    EXPECT_EQ(levels[0].pcmLevel, 100);
    EXPECT_EQ(levels[1].pcmLevel, 50);
    EXPECT_EQ(levels[0].serial, 0u);
    Pcm out = output();
    ASSERT_EQ(out.samples.size(), reference.samples.size());
    int worst = 0;
    for (size_t i = 0; i < out.samples.size(); ++i)
        worst = std::max(
            worst, std::abs(int(out.samples[i]) - int(std::lround(reference.samples[i] * 0.125))));
    EXPECT_LE(worst, 1);
}

TEST_F(EnginePlayback, TwoSongsJoinWithoutAGap) {
    std::string second = dir.file("second.mp3");
    makeAudio(second, 440, 1.5);
    Pcm secondReference = mpg123Decode(second, dir);
    {
        auto engine = makeEngine();
        engine->InputOpen(song);
        engine->Play();
        ASSERT_TRUE(recorder.waitForState(3));
        recorder.clear();
        uint64_t serial = engine->InputOpen(second);
        engine->Play();
        ASSERT_TRUE(recorder.waitForState(3));
        for (const Notification& n : recorder.all())
            EXPECT_EQ(n.serial, serial);
    }
    Pcm out = output();
    size_t first = reference.samples.size();
    ASSERT_EQ(out.samples.size(), first + secondReference.samples.size());
    EXPECT_EQ(firstDifference(out.samples, 0, reference.samples, 0, first), first);
    EXPECT_EQ(firstDifference(out.samples, first, secondReference.samples, 0,
                              secondReference.samples.size()),
              secondReference.samples.size());
}

// A new song opened while one plays (the NEW SONG button): the old one stops where it was
// heard, the new one follows from its start, and its reports carry its own serial.
TEST_F(EnginePlayback, OpenWhilePlayingCutsTheSongShort) {
    std::string second = dir.file("second.mp3");
    makeAudio(second, 440, 1.0);
    Pcm secondReference = mpg123Decode(second, dir);
    {
        auto engine = makeEngine();
        sink.holdAt(reference.frames() / 5);
        engine->InputOpen(song);
        engine->Play();
        ASSERT_TRUE(sink.waitUntilHeld());
        recorder.clear();
        uint64_t serial = engine->InputOpen(second);
        engine->Play();
        sink.release();
        ASSERT_TRUE(recorder.waitFor([serial](const Notification& n) {
            return n.serial == serial && n.kind == Kind::PlayerState && n.state == 3;
        }));
        for (const Notification& n : recorder.all())
            EXPECT_TRUE(n.serial == serial || n.kind == Kind::InputPosition ||
                        n.kind == Kind::InputTimecode)
                << int(n.kind) << " of serial " << n.serial;
    }
    Pcm out = output();
    size_t tail = secondReference.samples.size();
    ASSERT_GT(out.samples.size(), tail);
    size_t head = out.samples.size() - tail;
    EXPECT_EQ(head, reference.frames() / 5 * reference.channels); // where it was cut short
    EXPECT_EQ(firstDifference(out.samples, 0, reference.samples, 0, head), head);
    EXPECT_EQ(firstDifference(out.samples, head, secondReference.samples, 0, tail), tail);
}

// Also while the device is full and takes nothing more.
TEST_F(EnginePlayback, DestroyingWhilePlayingEndsAtOnce) {
    auto engine = makeEngine();
    sink.holdAt(reference.frames() / 3);
    engine->InputOpen(song);
    engine->Play();
    ASSERT_TRUE(recorder.waitForState(1));
    ASSERT_TRUE(sink.waitUntilHeld());
    auto start = std::chrono::steady_clock::now();
    engine.reset();
    EXPECT_LT(std::chrono::steady_clock::now() - start, 1s);
    EXPECT_EQ(output().frames(), reference.frames() / 3);
}

// 3 s of song played in real time (the paced WAV output) with reports on: the time once for
// each whole second, as it is heard; the position once for each thousandth it moves to, but
// (3 ms a thousandth here) no two reports within 100 ms, except for the end, which comes in
// full at once.
TEST_F(EnginePlayback, TimeEachSecondAndPositionEachThousandthAtMostTenTimesASecond) {
    struct Timed {
        Notification n;
        std::chrono::steady_clock::time_point at;
    };
    std::mutex mutex;
    std::vector<Timed> progress;
    PostFunction post = recorder.post();
    {
        auto engine = createEngine(
            [&, post](Notification n) {
                if (n.kind == Kind::InputTimecode || n.kind == Kind::InputPosition) {
                    const std::lock_guard lock(mutex);
                    progress.push_back({n, std::chrono::steady_clock::now()});
                }
                post(std::move(n));
            },
            "wav:" + dir.file("out.wav"));
        engine->InputOpen(song);
        engine->Play();
        ASSERT_TRUE(recorder.waitForState(3));
    }
    const std::lock_guard lock(mutex);
    std::vector<int> seconds;
    std::vector<std::chrono::steady_clock::time_point> secondAt;
    std::vector<uint32_t> thousandths;
    for (const Timed& t : progress) {
        if (t.n.kind == Kind::InputTimecode) {
            seconds.push_back(t.n.minutes * 60 + t.n.seconds);
            secondAt.push_back(t.at);
        } else {
            EXPECT_EQ(t.n.range, 10000u);
            thousandths.push_back(t.n.offset / 10);
        }
    }
    EXPECT_EQ(seconds, (std::vector<int>{0, 1, 2, 3}));
    // Once playing, each second is reported a second after the one before.
    for (size_t i = 2; i + 1 < secondAt.size(); ++i) {
        const auto gap = secondAt[i] - secondAt[i - 1];
        EXPECT_GT(gap, 800ms) << "second " << seconds[i];
        EXPECT_LT(gap, 1200ms) << "second " << seconds[i];
    }
    ASSERT_FALSE(thousandths.empty());
    EXPECT_EQ(thousandths.front(), 0u);
    EXPECT_EQ(thousandths.back(), 1000u);
    for (size_t i = 1; i < thousandths.size(); ++i)
        EXPECT_GT(thousandths[i], thousandths[i - 1]) << "report " << i;
    // About ten a second while the song plays, plus the start.
    EXPECT_GE(thousandths.size(), 20u);
    EXPECT_LE(thousandths.size(), 33u);
    // Reports made together come within a millisecond; apart from the end, the next ones come
    // no sooner than 100 ms later.
    std::vector<std::chrono::steady_clock::time_point> moments;
    for (const Timed& t : progress)
        if (moments.empty() || t.at - moments.back() > 1ms)
            moments.push_back(t.at);
    for (size_t i = 1; i + 1 < moments.size(); ++i)
        EXPECT_GE(moments[i] - moments[i - 1], 95ms) << "report " << i;
}

struct SeekCase {
    std::string name;
    std::string encoderArgs;
};
void PrintTo(const SeekCase& c, std::ostream* os) {
    *os << c.name;
}

class SeekLands : public ::testing::TestWithParam<SeekCase> {};

// Seeks to 70% while playing: the file holds the start of the song up to where the seek came,
// then the song from the seek's target on; the target must be met to within one MPEG frame.
TEST_P(SeekLands, WithinOneFrameOfTheTarget) {
    ScratchFolder dir;
    std::string mp3 = dir.file("noise.mp3");
    makeAudio(mp3, 0, 4.0, 44100, 2, GetParam().encoderArgs);
    Pcm reference = mpg123Decode(mp3, dir);
    Recorder recorder;
    TestSink sink;
    {
        auto engine = createEngine(recorder.post(), sink.output(dir.file("out.wav")));
        sink.holdAt(reference.frames() / 10);
        engine->InputOpen(mp3);
        engine->Play();
        ASSERT_TRUE(sink.waitUntilHeld());
        engine->InputSeek(700, 1000);
        sink.release();
        ASSERT_TRUE(recorder.waitForState(3));
    }
    Pcm out = readWavFile(dir.file("out.wav"));
    size_t tail = commonTail(out.samples, reference.samples) / 2;
    size_t landed = reference.frames() - tail;
    size_t target = reference.frames() * 7 / 10;
    EXPECT_LE(std::max(landed, target) - std::min(landed, target), 1152u);
    size_t head = out.samples.size() - tail * 2;
    EXPECT_EQ(firstDifference(out.samples, 0, reference.samples, 0, head), head);
    EXPECT_EQ(head / 2, reference.frames() / 10); // where the seek came
}

// Seeks while stopped, then plays: the file is exactly the song from the target on.
TEST_P(SeekLands, WhileStoppedThenPlays) {
    ScratchFolder dir;
    std::string mp3 = dir.file("noise.mp3");
    makeAudio(mp3, 0, 3.0, 44100, 2, GetParam().encoderArgs);
    Pcm reference = mpg123Decode(mp3, dir);
    Recorder recorder;
    {
        auto engine = createEngine(recorder.post(), "wav-fast:" + dir.file("out.wav"));
        engine->InputOpen(mp3);
        engine->InputSeek(1, 4);
        engine->Play();
        ASSERT_TRUE(recorder.waitForState(3));
    }
    Pcm out = readWavFile(dir.file("out.wav"));
    size_t target = reference.frames() / 4;
    size_t landed = reference.frames() - out.frames();
    EXPECT_LE(std::max(landed, target) - std::min(landed, target), 1152u);
    EXPECT_EQ(firstDifference(out.samples, 0, reference.samples, landed * 2, out.samples.size()),
              out.samples.size());
}

// A seek to a millisecond lands on its sample: the file is the song from exactly there on,
// also when the seek comes while the song plays.
TEST_P(SeekLands, ToAMillisecondOnItsSample) {
    ScratchFolder dir;
    std::string mp3 = dir.file("noise.mp3");
    makeAudio(mp3, 0, 3.0, 44100, 2, GetParam().encoderArgs);
    Pcm reference = mpg123Decode(mp3, dir);
    for (bool whilePlaying : {false, true}) {
        SCOPED_TRACE(whilePlaying ? "while playing" : "while stopped");
        Recorder recorder;
        TestSink sink;
        const std::string wav = dir.file(whilePlaying ? "playing.wav" : "stopped.wav");
        {
            auto engine = createEngine(recorder.post(), sink.output(wav));
            engine->InputOpen(mp3);
            if (whilePlaying) {
                sink.holdAt(reference.frames() / 20);
                engine->Play();
                ASSERT_TRUE(sink.waitUntilHeld());
            }
            engine->inputSeekMilliseconds(1234);
            engine->Play();
            sink.release();
            ASSERT_TRUE(recorder.waitForState(3));
        }
        Pcm out = readWavFile(wav);
        const size_t target = 1234 * 44100 / 1000;
        const size_t tail = (reference.frames() - target) * 2;
        ASSERT_GE(out.samples.size(), tail);
        const size_t head = out.samples.size() - tail;
        EXPECT_EQ(head, whilePlaying ? reference.frames() / 20 * 2 : 0u);
        EXPECT_EQ(firstDifference(out.samples, head, reference.samples, target * 2, tail), tail);
    }
}

INSTANTIATE_TEST_SUITE_P(Encodings, SeekLands,
                         ::testing::Values(SeekCase{"Cbr", "-b 128"},
                                           SeekCase{"VbrWithXing", "-V 2"},
                                           SeekCase{"VbrNoXing", "-V 2 -t"}),
                         [](const auto& info) { return info.param.name; });

} // namespace
