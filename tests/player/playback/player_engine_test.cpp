#include "tests/support/engine_fixtures.h"
#include "tests/support/event_loop.h"
#include "player/playback/player_xaudio.h"
#include "support/application_environment.h"

#include <QCoreApplication>
#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <gtest/gtest.h>
#include <memory>
#include <string>
#include <thread>
#include <vector>

using kestrune::engine::testing::makeAudio;
using kestrune::engine::testing::Pcm;
using kestrune::engine::testing::readWavFile;
using kestrune::engine::testing::ScratchFolder;

namespace {

const auto* const qtApplication =
    // The default constructor of the player reads KESTRUNE_AUDIO.
    test_support::addApplicationEnvironment<QCoreApplication>(
        {}, [] { ::setenv("KESTRUNE_AUDIO", "null-fast", 1); });

// Every event as "name value", and whether each came on the main thread.
struct Events {
    std::vector<std::string> list;
    bool allOnMainThread = true;
    const std::thread::id mainThread = std::this_thread::get_id();
    int64_t lengthMs = -1; // the last duration report

    void add(std::string text) {
        allOnMainThread = allOnMainThread && std::this_thread::get_id() == mainThread;
        list.push_back(std::move(text));
    }
    long count(const std::string& text) const { return std::count(list.begin(), list.end(), text); }
    bool any(const std::string& prefix) const {
        return std::any_of(list.begin(), list.end(),
                           [&](const std::string& e) { return e.rfind(prefix, 0) == 0; });
    }
};

// Whole seconds as "mm:ss", as the window shows them.
std::string minutesSeconds(int64_t milliseconds) {
    char text[32];
    std::snprintf(text, sizeof text, "%02lld:%02lld", static_cast<long long>(milliseconds / 60000),
                  static_cast<long long>(milliseconds / 1000 % 60));
    return text;
}

void recordPlayerEvents(TPlayerXAudio& player, Events& events) {
    player.OnSongEnd = [&](TPlayer*) { events.add("songend"); };
    player.OnDuration = [&](TPlayer*, int64_t ms) {
        events.add("duration " + minutesSeconds(ms));
        events.lengthMs = ms;
    };
    player.OnTimecode = [&](TPlayer*, int64_t ms) { events.add("timecode " + minutesSeconds(ms)); };
    player.OnPosition = [&](TPlayer*, uint32_t v) { events.add("position " + std::to_string(v)); };
    player.OnVolume = [&](TPlayer*, int32_t v) { events.add("volume " + std::to_string(v)); };
    player.OnBitrate = [&](TPlayer*, int16_t v) { events.add("bitrate " + std::to_string(v)); };
    player.OnFrequency = [&](TPlayer*, uint32_t v) {
        events.add("frequency " + std::to_string(v));
    };
    player.OnChannels = [&](TPlayer*, uint8_t v) { events.add("channels " + std::to_string(v)); };
    player.OnSongError = [&](TPlayer*, const std::string& t) { events.add("songerror " + t); };
    player.OnOutputError = [&](TPlayer*, const std::string& t) { events.add("outputerror " + t); };
}

using test_support::runFor;
using test_support::runUntil;

class PlayerEngineTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        dir = new ScratchFolder;
        makeAudio(dir->file("short.mp3"), 440, 1.5);
        makeAudio(dir->file("long.mp3"), 660, 3.5);
        makeAudio(dir->file("Capitals.MP3"), 550, 1.0);
    }
    static void TearDownTestSuite() {
        delete dir;
        dir = nullptr;
    }
    static ScratchFolder* dir;
};
ScratchFolder* PlayerEngineTest::dir = nullptr;

TEST_F(PlayerEngineTest, PlaysASongToItsEndWithEveryReportOnTheMainThread) {
    TPlayerXAudio player;
    Events events;
    recordPlayerEvents(player, events);
    player.Open(dir->file("short.mp3"));
    player.Play();
    ASSERT_TRUE(runUntil([&] { return events.count("songend") > 0; }));
    EXPECT_EQ(player.State, PlayState::Ended);
    EXPECT_TRUE(events.allOnMainThread);
    EXPECT_EQ(events.count("duration 00:01"), 1);
    // The length reported is the exact one, as the engine publishes it (1.5 s and the
    // encoder's padding), not whole seconds.
    EXPECT_EQ(events.lengthMs, player.lengthInMilliseconds());
    EXPECT_GT(events.lengthMs, 1400);
    EXPECT_EQ(events.count("frequency 44100"), 1);
    EXPECT_EQ(events.count("channels 2"), 1);
    EXPECT_EQ(events.count("bitrate 128"), 1);
    EXPECT_TRUE(events.any("position "));
    EXPECT_FALSE(events.any("songerror"));
}

// A library ripped elsewhere has names like Capitals.MP3; the file is opened by that name.
TEST_F(PlayerEngineTest, PlaysASongWhoseExtensionHasCapitals) {
    TPlayerXAudio player;
    Events events;
    recordPlayerEvents(player, events);
    player.Open(dir->file("Capitals.MP3"));
    player.Play();
    ASSERT_TRUE(runUntil([&] { return events.count("songend") > 0 || events.any("songerror"); }));
    EXPECT_EQ(events.count("songend"), 1);
    EXPECT_FALSE(events.any("songerror")) << events.list.back();
    EXPECT_EQ(events.count("duration 00:01"), 1);
}

TEST_F(PlayerEngineTest, AFileThatCannotBeOpenedIsASongError) {
    TPlayerXAudio player;
    Events events;
    recordPlayerEvents(player, events);
    player.Open(dir->file("missing.mp3"));
    player.Play();
    ASSERT_TRUE(runUntil([&] { return events.any("songerror "); }));
    const auto error = std::find_if(events.list.begin(), events.list.end(),
                                    [](const auto& e) { return e.rfind("songerror ", 0) == 0; });
    EXPECT_GT(error->size(), std::string("songerror ").size()) << "a readable text";
    runFor(300);
    EXPECT_EQ(events.count("songend"), 0);
}

TEST_F(PlayerEngineTest, AReplacedSongReportsNothing) {
    TPlayerXAudio player;
    Events events;
    recordPlayerEvents(player, events);
    player.Open(dir->file("long.mp3"));
    player.Play();
    player.Open(dir->file("short.mp3"));
    player.Play();
    ASSERT_TRUE(runUntil([&] { return events.count("songend") > 0; }));
    runFor(500);
    EXPECT_EQ(events.count("songend"), 1);
    EXPECT_EQ(events.count("duration 00:03"), 0) << "a report of the replaced song came through";
}

TEST_F(PlayerEngineTest, DestroyingThePlayerWhilePlayingIsSafe) {
    Events events;
    {
        TPlayerXAudio player;
        recordPlayerEvents(player, events);
        player.Open(dir->file("long.mp3"));
        player.Play();
        runUntil([&] { return events.any("position "); });
    }
    const size_t before = events.list.size();
    runFor(200);
    EXPECT_EQ(events.list.size(), before);
}

// The player over the real engine with a given output (null-fast is what the default
// constructor gets here).
TPlayerXAudio::EngineFactory Output(const std::string& spec) {
    return [spec](kestrune::engine::PostFunction post) {
        return kestrune::engine::createEngine(std::move(post), spec);
    };
}

// The player over the real engine on the test sink, which writes wav.
TPlayerXAudio::EngineFactory onSink(kestrune::engine::testing::TestSink& sink,
                                    const std::string& wav) {
    return [&sink, wav](kestrune::engine::PostFunction post) {
        return kestrune::engine::createEngine(std::move(post), sink.output(wav));
    };
}

// The largest sample of channel 1 in [from, to) seconds.
int peakLevel(const Pcm& pcm, double from, double to) {
    int peak = 0;
    const size_t end = std::min(pcm.frames(), size_t(to * pcm.rate));
    for (size_t i = size_t(from * pcm.rate); i < end; ++i)
        peak = std::max(peak, std::abs(int(pcm.samples[i * pcm.channels])));
    return peak;
}

// The level is known from the start, so a step down from it lands where the user expects,
// not at 0 (which is where a step from an unknown level went).
TEST_F(PlayerEngineTest, TheVolumeIsKnownBeforeAnyChangeAndAStepStartsFromIt) {
    const std::string wav = dir->file("volume.wav");
    kestrune::engine::testing::TestSink sink;
    {
        TPlayerXAudio player(onSink(sink, wav));
        Events events;
        recordPlayerEvents(player, events);
        ASSERT_TRUE(runUntil([&] { return player.Volume == 100; }));
        EXPECT_EQ(events.list, std::vector<std::string>{"volume 100"});
        sink.holdAt(44100 * 3 / 2);
        player.Open(dir->file("long.mp3"));
        player.Play();
        ASSERT_TRUE(runUntil([&] { return player.positionInMilliseconds() >= 1500; }));
        player.SetVolume(std::max(0, player.Volume - 50)); // what a step down by 50 does
        EXPECT_EQ(player.Volume, 50);
        sink.release();
        ASSERT_TRUE(runUntil([&] { return events.count("songend") > 0; }));
    }
    // Amplitude (50/100)^3 = 0.125 of the full level after the step.
    const Pcm out = readWavFile(wav);
    const double before = peakLevel(out, 0.2, 1.2), after = peakLevel(out, 2.6, 3.4);
    ASSERT_GT(before, 10000);
    EXPECT_NEAR(after / before, 0.125, 0.01);
}

// The sequencer opens the next song when one fails. Two failures in a row, after a song that
// played: each new input reports its state afresh, so the player ends up stopped, not playing.
TEST_F(PlayerEngineTest, TwoFailuresInARowLeaveTheStateStopped) {
    TPlayerXAudio player(Output("null"));
    Events events;
    recordPlayerEvents(player, events);
    player.Open(dir->file("long.mp3"));
    player.Play();
    ASSERT_TRUE(runUntil([&] { return player.State == PlayState::Playing; }));
    int failures = 0;
    player.OnSongError = [&](TPlayer*, const std::string&) {
        if (++failures < 3) {
            player.Open(dir->file("missing" + std::to_string(failures) + ".mp3"));
            player.Play();
        }
    };
    player.Open(dir->file("missing0.mp3"));
    player.Play();
    ASSERT_TRUE(runUntil([&] { return failures == 3; }));
    ASSERT_TRUE(runUntil([&] { return player.State == PlayState::Stopped; }, 2000))
        << "state " << int(player.State) << " with the engine stopped";
}

// The position the UI thread reads is what has been heard: it moves in real time while the
// song plays, stands still while paused, and at the pause equals what the listener heard (the
// WAV output writes exactly that).
TEST_F(PlayerEngineTest, PositionIsWhatHasBeenHeard) {
    using Clock = std::chrono::steady_clock;
    const std::string wav = dir->file("position.wav");
    int64_t paused = 0;
    {
        TPlayerXAudio player(Output("wav:" + wav));
        EXPECT_EQ(player.positionInMilliseconds(), 0);
        EXPECT_EQ(player.lengthInMilliseconds(), 0);
        player.Open(dir->file("long.mp3"));
        ASSERT_TRUE(runUntil([&] { return player.lengthInMilliseconds() > 0; }));
        EXPECT_EQ(player.lengthInMilliseconds(), 3500);
        EXPECT_EQ(player.positionInMilliseconds(), 0);
        player.Play();
        ASSERT_TRUE(runUntil([&] { return player.positionInMilliseconds() >= 800; }));
        const int64_t p1 = player.positionInMilliseconds();
        const auto t1 = Clock::now();
        runFor(700);
        const int64_t p2 = player.positionInMilliseconds();
        const auto t2 = Clock::now();
        const int64_t wall = std::chrono::duration_cast<std::chrono::milliseconds>(t2 - t1).count();
        EXPECT_NEAR(double(p2 - p1), double(wall), 60.0);
        player.Pause();
        ASSERT_TRUE(runUntil([&] { return player.State == PlayState::Paused; }));
        paused = player.positionInMilliseconds();
        runFor(300);
        EXPECT_EQ(player.positionInMilliseconds(), paused);
        player.Stop();
        ASSERT_TRUE(runUntil([&] { return player.State == PlayState::Stopped; }));
        EXPECT_EQ(player.positionInMilliseconds(), 0);
    }
    const Pcm out = readWavFile(wav);
    EXPECT_NEAR(double(out.frames()) * 1000 / out.rate, double(paused), 1.0);
}

TEST_F(PlayerEngineTest, SeekMillisecondsMovesThePositionThere) {
    TPlayerXAudio player(Output("null"));
    player.Open(dir->file("long.mp3"));
    player.Play();
    ASSERT_TRUE(runUntil([&] { return player.positionInMilliseconds() >= 300; }));
    player.seekMilliseconds(2500);
    ASSERT_TRUE(runUntil([&] { return player.positionInMilliseconds() >= 2500; }, 2000));
    EXPECT_LT(player.positionInMilliseconds(), 2700);
    player.seekMilliseconds(99999); // past the end: the end
    Events events;
    recordPlayerEvents(player, events);
    ASSERT_TRUE(runUntil([&] { return events.count("songend") > 0; }, 2000));
    EXPECT_EQ(player.positionInMilliseconds(), 3500);
}

// With progress reports off nothing posts the time or the position (the rest still comes);
// turned on, the current ones come at once.
TEST_F(PlayerEngineTest, ProgressReportsCanBeTurnedOffAndOn) {
    TPlayerXAudio player(Output("null"));
    Events events;
    recordPlayerEvents(player, events);
    player.setProgressReporting(false);
    player.Open(dir->file("long.mp3"));
    player.Play();
    runFor(1300);
    EXPECT_FALSE(events.any("timecode "));
    EXPECT_FALSE(events.any("position "));
    EXPECT_EQ(events.count("duration 00:03"), 1);
    EXPECT_EQ(events.count("frequency 44100"), 1);
    EXPECT_EQ(player.State, PlayState::Playing);

    events.list.clear();
    const auto on = std::chrono::steady_clock::now();
    player.setProgressReporting(true);
    ASSERT_TRUE(runUntil([&] { return events.any("position "); }, 2000));
    EXPECT_LT(std::chrono::steady_clock::now() - on, std::chrono::milliseconds(150));
    EXPECT_TRUE(events.any("timecode 00:01")) << events.list.front();
    // The stream's parameters come again too, possibly in a hand-over of their own.
    EXPECT_TRUE(runUntil([&] { return events.any("frequency 44100"); }, 1000));
    const auto position = std::find_if(events.list.begin(), events.list.end(),
                                       [](const auto& e) { return e.rfind("position ", 0) == 0; });
    const int thousandths = std::stoi(position->substr(9));
    EXPECT_NEAR(thousandths, player.positionInMilliseconds() * 1000 / 3500, 40);
}

} // namespace
