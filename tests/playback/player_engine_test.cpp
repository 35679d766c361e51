/*
 * Plays short generated songs through TPlayerXAudio and checks which callbacks arrive, on which
 * thread, and that none come from a song or player that is gone. One Qt application serves the
 * whole run. A test ties an Events log to its player with Record, calls Open and Play, then runs
 * the Qt event loop itself until the awaited entry is in the log or the time is up.
 */
#include "engine_fixtures.h"
#include "playback/player_xaudio.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <algorithm>
#include <cstdlib>
#include <functional>
#include <gtest/gtest.h>
#include <memory>
#include <string>
#include <thread>
#include <vector>

using kestrune::engine::testing::MakeAudio;
using kestrune::engine::testing::TempDir;

namespace {

class QtApplication : public ::testing::Environment {
public:
    // Runs before the first test, so the variable is set before a player is constructed.
    void SetUp() override {
        ::setenv("KESTRUNE_AUDIO", "null-fast", 1); // the default constructor reads it
        app = std::make_unique<QCoreApplication>(argc, argv);
    }
    void TearDown() override { app.reset(); }

private:
    // QCoreApplication keeps references to argc and argv, so both are members declared ahead of
    // app and outlive it.
    int argc = 1;
    char name[24] = "player_engine_test";
    char* argv[2] = {name, nullptr};
    std::unique_ptr<QCoreApplication> app;
};
// The initialiser registers the environment before main runs the tests. GoogleTest owns the object
// and deletes it, so nothing here may.
const auto* const qtApplication = ::testing::AddGlobalTestEnvironment(new QtApplication);

// Every event as "name value", and whether each came on the main thread.
struct Events {
    std::vector<std::string> list;
    bool allOnMainThread = true;
    // Taken where the log is constructed, so an Events must be made on the thread that runs the
    // event loop.
    const std::thread::id mainThread = std::this_thread::get_id();

    void add(std::string text) {
        allOnMainThread = allOnMainThread && std::this_thread::get_id() == mainThread;
        list.push_back(std::move(text));
    }
    // Matches whole entries, value included, while any() looks only at how an entry begins:
    // "position " finds "position 12".
    long count(const std::string& text) const { return std::count(list.begin(), list.end(), text); }
    bool any(const std::string& prefix) const {
        return std::any_of(list.begin(), list.end(),
                           [&](const std::string& e) { return e.rfind(prefix, 0) == 0; });
    }
};

void Record(TPlayerXAudio& player, Events& events) {
    player.OnSongEnd = [&](TPlayer*) { events.add("songend"); };
    player.OnDuration = [&](TPlayer*, const std::string& t) { events.add("duration " + t); };
    player.OnTimecode = [&](TPlayer*, const std::string& t) { events.add("timecode " + t); };
    player.OnPosition = [&](TPlayer*, uint32_t v) { events.add("position " + std::to_string(v)); };
    player.OnBitrate = [&](TPlayer*, int16_t v) { events.add("bitrate " + std::to_string(v)); };
    player.OnFrequency = [&](TPlayer*, uint32_t v) {
        events.add("frequency " + std::to_string(v));
    };
    // to_string takes the uint8_t as an int, so two channels give "channels 2" and not a control
    // character.
    player.OnChannels = [&](TPlayer*, uint8_t v) { events.add("channels " + std::to_string(v)); };
    player.OnSongError = [&](TPlayer*, const std::string& t) { events.add("songerror " + t); };
    player.OnOutputError = [&](TPlayer*, const std::string& t) { events.add("outputerror " + t); };
}

// Handles events in rounds of at most 20 ms. The condition is asked once more after the loop, so
// one that comes true in the last round still counts.
bool ProcessEventsUntil(const std::function<bool()>& done, int milliseconds = 30000) {
    QDeadlineTimer deadline(milliseconds);
    while (!done() && !deadline.hasExpired())
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    return done();
}

void ProcessEventsFor(int milliseconds) {
    ProcessEventsUntil([] { return false; }, milliseconds);
}

class PlayerEngineTest : public ::testing::Test {
protected:
    // The songs are encoded once and shared by the tests of this suite, which only open them.
    static void SetUpTestSuite() {
        dir = new TempDir;
        MakeAudio(dir->file("short.mp3"), 440, 1.5);
        MakeAudio(dir->file("long.mp3"), 660, 3.5);
    }
    static void TearDownTestSuite() {
        delete dir;
        dir = nullptr;
    }
    static TempDir* dir;
};
TempDir* PlayerEngineTest::dir = nullptr;

TEST_F(PlayerEngineTest, PlaysASongToItsEndWithEveryReportOnTheMainThread) {
    TPlayerXAudio player;
    Events events;
    Record(player, events);
    player.Open(dir->file("short.MP3")); // the file is short.mp3: the extension is lowered
    player.Play();
    ASSERT_TRUE(ProcessEventsUntil([&] { return events.count("songend") > 0; }));
    EXPECT_EQ(player.State, 3);
    EXPECT_TRUE(events.allOnMainThread);
    // A length of 1.5 s may be shown cut or rounded, so either text passes.
    EXPECT_TRUE(events.count("duration 00:01") + events.count("duration 00:02") > 0);
    EXPECT_EQ(events.count("frequency 44100"), 1);
    EXPECT_EQ(events.count("channels 2"), 1);
    EXPECT_EQ(events.count("bitrate 128"), 1);
    EXPECT_TRUE(events.any("position "));
    EXPECT_FALSE(events.any("songerror"));
}

TEST_F(PlayerEngineTest, AFileThatCannotBeOpenedIsASongError) {
    TPlayerXAudio player;
    Events events;
    Record(player, events);
    player.Open(dir->file("missing.mp3"));
    player.Play();
    ASSERT_TRUE(ProcessEventsUntil([&] { return events.any("songerror "); }));
    const auto error = std::find_if(events.list.begin(), events.list.end(),
                                    [](const auto& e) { return e.rfind("songerror ", 0) == 0; });
    EXPECT_GT(error->size(), std::string("songerror ").size()) << "a readable text";
    // Leaves time for a late song end, which must not follow the error.
    ProcessEventsFor(300);
    EXPECT_EQ(events.count("songend"), 0);
}

TEST_F(PlayerEngineTest, AReplacedSongReportsNothing) {
    TPlayerXAudio player;
    Events events;
    Record(player, events);
    player.Open(dir->file("long.mp3"));
    player.Play();
    // No events are handled between the two Opens, so reports of the first song may still be
    // waiting when it is replaced.
    player.Open(dir->file("short.mp3"));
    player.Play();
    ASSERT_TRUE(ProcessEventsUntil([&] { return events.count("songend") > 0; }));
    ProcessEventsFor(500);
    EXPECT_EQ(events.count("songend"), 1);
    EXPECT_EQ(events.count("duration 00:03"), 0) << "a report of the replaced song came through";
}

TEST_F(PlayerEngineTest, DestroyingThePlayerWhilePlayingIsSafe) {
    // Declared outside the block so the log outlives the player and can still be counted
    // afterwards.
    Events events;
    {
        TPlayerXAudio player;
        Record(player, events);
        player.Open(dir->file("long.mp3"));
        player.Play();
        // Waits for a position so that the player is destroyed in the middle of the song.
        ProcessEventsUntil([&] { return events.any("position "); });
    }
    const size_t before = events.list.size();
    ProcessEventsFor(200);
    EXPECT_EQ(events.list.size(), before);
}

} // namespace
