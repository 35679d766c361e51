/*
 * Checks the player against a fake engine, with no sound and no decoding. Commands go down and are
 * read back as text from the record shared with the fake; reports come up either straight through
 * handleNotification or through the record's post function, which queues them for the main thread.
 * The player's events are collected as strings, so one comparison covers their kind, value and
 * order. The last tests cover the thread hand-over, destruction with reports still queued, and a
 * factory that throws.
 */
#include "player/playback/player_xaudio.h"
#include "support/application_environment.h"
#include "tests/support/event_loop.h"
#include "tests/support/fake_engine.h"

#include <QCoreApplication>
#include <cstdint>
#include <gtest/gtest.h>
#include <memory>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

using kestrune::engine::EngineControl;
using kestrune::engine::Notification;
using kestrune::engine::PostFunction;
using Kind = Notification::Kind;

namespace {

// The queued hand-over needs an application object on this (the main) thread.
const auto* const qtApplication = test_support::addApplicationEnvironment<QCoreApplication>();

using kestrune_test::EngineRecord;
using kestrune_test::FakeEngine;

TPlayerXAudio::EngineFactory fakeFactory(const std::shared_ptr<EngineRecord>& record) {
    return kestrune_test::fakeEngineFactory(record);
}

// Every event of the player, written as "name value" in the order fired.
void recordEvents(TPlayerXAudio& player, std::vector<std::string>& events) {
    player.OnSongEnd = [&](TPlayer*) { events.push_back("songend"); };
    player.OnState = [&](TPlayer*, PlayState s) {
        // The state is written as its number, the same one the engine's report carries: 1 playing,
        // 2 paused, 3 ended.
        events.push_back("state " + std::to_string(static_cast<int>(s)));
    };
    player.OnDuration = [&](TPlayer*, int64_t ms) {
        events.push_back("duration " + std::to_string(ms));
    };
    player.OnTimecode = [&](TPlayer*, int64_t ms) {
        events.push_back("timecode " + std::to_string(ms));
    };
    player.OnPosition = [&](TPlayer*, uint32_t v) {
        events.push_back("position " + std::to_string(v));
    };
    player.OnVolume = [&](TPlayer*, int32_t v) { events.push_back("volume " + std::to_string(v)); };
    player.OnBitrate = [&](TPlayer*, int16_t v) {
        events.push_back("bitrate " + std::to_string(v));
    };
    player.OnFrequency = [&](TPlayer*, uint32_t v) {
        events.push_back("frequency " + std::to_string(v));
    };
    player.OnChannels = [&](TPlayer*, uint8_t v) {
        events.push_back("channels " + std::to_string(v));
    };
    player.OnSongError = [&](TPlayer*, const std::string& t) {
        events.push_back("songerror " + t);
    };
    player.OnOutputError = [&](TPlayer*, const std::string& t) {
        events.push_back("outputerror " + t);
    };
}

Notification reportOf(Kind kind) {
    Notification n;
    n.kind = kind;
    return n;
}
// Fills both the whole seconds and the exact milliseconds. For 3725042 these are 3725 and 3725042,
// so an event made from the seconds would lose the last 42 ms and fail the comparison.
Notification Duration(int64_t milliseconds) {
    Notification n = reportOf(Kind::StreamDuration);
    n.duration = static_cast<uint32_t>(milliseconds / 1000);
    n.lengthMs = milliseconds;
    return n;
}
// The fraction is in hundredths of a second: 0, 2, 3, 50 is 123 s and 50 hundredths, expected as
// 123500 ms.
Notification timecodeReport(uint8_t h, uint8_t m, uint8_t s, uint8_t f) {
    Notification n = reportOf(Kind::InputTimecode);
    n.hours = h, n.minutes = m, n.seconds = s, n.fractions = f;
    return n;
}
// The player reports the place in thousandths of the range, rounded down: offset 2 of 3 is 2000 /
// 3, so 666.
Notification Position(uint32_t offset, uint32_t range) {
    Notification n = reportOf(Kind::InputPosition);
    n.offset = offset, n.range = range;
    return n;
}
// Left at 0, the serial ties the report to no input. A test about replaced inputs passes the
// serial that Open produced.
Notification State(int state, uint64_t serial = 0) {
    Notification n = reportOf(Kind::PlayerState);
    n.state = state, n.serial = serial;
    return n;
}
Notification PcmLevel(uint8_t level) {
    Notification n = reportOf(Kind::OutputPcmLevel);
    n.pcmLevel = level;
    return n;
}
Notification parametersReport(uint32_t hz, int16_t kbits, uint8_t channels) {
    Notification n = reportOf(Kind::StreamParameters);
    n.frequency = hz, n.bitrate = kbits, n.channels = channels;
    return n;
}
Notification Error(Kind kind, std::string text) {
    Notification n = reportOf(kind);
    n.message = std::move(text);
    return n;
}

// The record is shared with the fake engine and outlives it, so a test can still read it after
// resetting the player. It is declared before player because player's initialiser uses it.
class PlayerTest : public ::testing::Test {
protected:
    std::shared_ptr<EngineRecord> record = std::make_shared<EngineRecord>();
    std::unique_ptr<TPlayerXAudio> player = std::make_unique<TPlayerXAudio>(fakeFactory(record));
    std::vector<std::string> events;

    void SetUp() override { recordEvents(*player, events); }
};

// Times stay numbers, in milliseconds: the views write them.
TEST_F(PlayerTest, ReportsBecomeEventsInTheirUnits) {
    struct Case {
        const char* what;
        Notification report;
        std::vector<std::string> expected;
    };
    // All cases run on one player, so the order of the state cases matters. A player starts out
    // stopped and a repeated state fires no event, so "stopped" gives "state 0" just because
    // "paused" came before it. For the largest offset, 4294967 * 1000 = 4294967000 still fits in
    // 32 bits, while 4294968 * 1000 would not.
    const Case cases[] = {
        {"no length", Duration(0), {"duration 0"}},
        {"the exact length", Duration(3725042), {"duration 3725042"}},
        {"the longest length",
         Duration(int64_t{UINT32_MAX} * 1000 + 999),
         {"duration 4294967295999"}},
        {"hundredths kept", timecodeReport(0, 2, 3, 50), {"timecode 123500"}},
        {"an hour in", timecodeReport(1, 1, 41, 0), {"timecode 3701000"}},
        {"the latest time", timecodeReport(255, 59, 59, 99), {"timecode 921599990"}},
        {"start of the song", Position(0, 10000), {"position 0"}},
        {"end of the song", Position(10000, 10000), {"position 1000"}},
        {"one third truncates", Position(1, 3), {"position 333"}},
        {"two thirds truncates", Position(2, 3), {"position 666"}},
        {"largest offset the product holds", Position(4294967, 4294967), {"position 1000"}},
        {"no range is ignored", Position(5, 0), {}},
        {"playing", State(1), {"state 1"}},
        {"paused", State(2), {"state 2"}},
        {"stopped", State(0), {"state 0"}},
        {"unknown state", State(4), {}},
        {"negative state", State(-1), {}},
        {"stream parameters in order",
         parametersReport(44100, 128, 2),
         {"bitrate 128", "frequency 44100", "channels 2"}},
        {"pcm level", PcmLevel(35), {"volume 35"}},
        {"input error", Error(Kind::InputError, "Not MPEG audio"), {"songerror Not MPEG audio"}},
        {"output error",
         Error(Kind::OutputError, "No sound server"),
         {"outputerror No sound server"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        events.clear();
        player->handleNotification(c.report);
        EXPECT_EQ(events, c.expected);
    }
}

// A repeated state is filtered out, but the end of a song is not: two reports of 3 give one "state
// 3" and two "songend". Unknown numbers leave both the state and the event list as they were, and
// a known state is still accepted after the end.
TEST_F(PlayerTest, StateFollowsReportsAndEveryEndFiresSongEnd) {
    player->handleNotification(State(1));
    EXPECT_EQ(player->State, PlayState::Playing);
    EXPECT_EQ(events, std::vector<std::string>{"state 1"});
    events.clear();

    player->handleNotification(State(1));
    EXPECT_TRUE(events.empty()) << "the same state again is no change";

    player->handleNotification(State(3));
    player->handleNotification(State(3));
    EXPECT_EQ(player->State, PlayState::Ended);
    EXPECT_EQ(events, (std::vector<std::string>{"state 3", "songend", "songend"}));

    player->handleNotification(State(4));
    player->handleNotification(State(-1));
    EXPECT_EQ(player->State, PlayState::Ended);
    EXPECT_EQ(events.size(), 3u);

    player->handleNotification(State(2));
    EXPECT_EQ(player->State, PlayState::Paused);
}

TEST_F(PlayerTest, VolumeIsSetAtOnceAndFollowsPcmReports) {
    player->SetVolume(40);
    EXPECT_EQ(player->Volume, 40);
    EXPECT_TRUE(events.empty()); // setting is no report
    player->handleNotification(PcmLevel(35));
    EXPECT_EQ(player->Volume, 35);
    EXPECT_EQ(events, (std::vector<std::string>{"volume 35"}));
    // One call in all: the level of 35 that the engine reported is taken over without being sent
    // back to it as a new setting.
    EXPECT_EQ(record->calls, (std::vector<std::string>{"SetOutputVolume -1 40 -1"}));
}

TEST_F(PlayerTest, CommandsPassToTheEngineWithoutChangingState) {
    player->Open("/music/one.mp3");
    player->Play();
    player->Pause();
    player->Seek(250);
    player->Stop();
    // Seek counts in thousandths, so 250 goes out as 250 of 1000, the same scale as the position
    // events.
    EXPECT_EQ(record->calls, (std::vector<std::string>{"InputOpen /music/one.mp3", "Play", "Pause",
                                                       "InputSeek 250 1000", "Stop"}));
    // Play and Pause do not touch State themselves; it changes when the engine reports a new
    // state.
    EXPECT_EQ(player->State, PlayState::Stopped);
}

// Names are case-sensitive here: the engine must get the file's own name, whatever the case
// of its extension, or Song.MP3 would be looked for as Song.mp3.
TEST_F(PlayerTest, OpenHandsTheEngineTheTrueName) {
    // Covers capitals in the folder and in the extension, an extension in mid-path, text after the
    // extension, and bytes that are not valid UTF-8. The last would be damaged by a round trip
    // through a Unicode string.
    for (const std::string name :
         {"/Music/ROCK/Song.MP3", "/m/a.B.Mp3", "/a.MP3/song", "/m/x.MP3:Y", "/m/\xC4.M\xC9P3"}) {
        SCOPED_TRACE(name);
        record->calls.clear();
        player->Open(name);
        EXPECT_EQ(record->calls, std::vector<std::string>{"InputOpen " + name});
    }
}

// Each Open gives the input a new serial, and a report with an older, non-zero serial is ignored.
// Without this, a late end of the first song would fire "songend" while the second is already
// open.
TEST_F(PlayerTest, ReportsOfAReplacedInputAreDropped) {
    player->Open("/m/first.mp3");
    const uint64_t first = record->lastSerial;
    player->Open("/m/second.mp3");
    const uint64_t second = record->lastSerial;
    ASSERT_NE(first, second);

    Notification late = Duration(61000);
    late.serial = first;
    player->handleNotification(late);
    player->handleNotification(State(3, first));
    EXPECT_TRUE(events.empty());
    EXPECT_EQ(player->State, PlayState::Stopped);

    Notification current = Duration(62000);
    current.serial = second;
    player->handleNotification(current);
    player->handleNotification(PcmLevel(20)); // serial 0: belongs to no input
    player->handleNotification(State(3, second));
    EXPECT_EQ(events,
              (std::vector<std::string>{"duration 62000", "volume 20", "state 3", "songend"}));
}

// The engine's published place counts only once the engine has opened the input that Open
// named last; until then the position and length are unknown.
TEST_F(PlayerTest, PositionAndLengthBelongToTheInputOpenedLast) {
    player->Open("/m/first.mp3");
    // Holds the input's serial, the position and the length, both in milliseconds. The second Open
    // below leaves this as it is, so the serial no longer matches and both readings fall to 0.
    record->position = {record->lastSerial, 5000, 9000};
    EXPECT_EQ(player->positionInMilliseconds(), 5000);
    EXPECT_EQ(player->lengthInMilliseconds(), 9000);
    player->Open("/m/second.mp3");
    EXPECT_EQ(player->positionInMilliseconds(), 0);
    EXPECT_EQ(player->lengthInMilliseconds(), 0);
}

using test_support::runUntil;

TEST_F(PlayerTest, ReportsPostedFromTheEngineThreadAreHandledOnTheMainThread) {
    player->Open("/m/song.mp3");
    std::thread::id handlerThread;
    player->OnDuration = [&](TPlayer*, int64_t ms) {
        handlerThread = std::this_thread::get_id();
        events.push_back("duration " + std::to_string(ms));
    };
    Notification n = Duration(125000);
    n.serial = record->lastSerial;
    std::thread engineThread([&] { record->post(n); });
    // Joining first means the post has surely been made, so an empty list below shows that the
    // report is queued and not merely late.
    engineThread.join();

    EXPECT_TRUE(events.empty()) << "handled before the event loop ran";
    ASSERT_TRUE(runUntil([&] { return !events.empty(); }));
    EXPECT_EQ(events, (std::vector<std::string>{"duration 125000"}));
    EXPECT_EQ(handlerThread, std::this_thread::get_id());
}

// Two reports are in play: a duration queued before the player goes, and an end of song left with
// the fake for its own destruction. Neither may reach a handler.
TEST_F(PlayerTest, QueuedReportsDoNotReachADestroyedPlayer) {
    int handled = 0;
    player->OnSongEnd = [&](TPlayer*) { ++handled; };
    player->OnDuration = [&](TPlayer*, int64_t) { ++handled; };
    record->reportOnDestruction = std::make_unique<Notification>(State(3));
    std::thread engineThread([&] { record->post(Duration(10000)); });
    engineThread.join();

    player.reset();
    EXPECT_TRUE(record->destroyed);
    // Runs whatever is still queued, so a report that had outlived the player would be delivered
    // here and counted.
    QCoreApplication::processEvents();
    QCoreApplication::sendPostedEvents();
    EXPECT_EQ(handled, 0);
}

// The exception from the factory must leave the constructor with its type and text unchanged,
// since the caller has no player object to ask for the reason.
TEST(PlayerConstruction, AnEngineThatCannotStartFailsTheConstruction) {
    const TPlayerXAudio::EngineFactory failing =
        [](PostFunction) -> std::unique_ptr<EngineControl> {
        throw std::runtime_error("No sound output available");
    };
    try {
        TPlayerXAudio player(failing);
        FAIL() << "constructed without an engine";
    } catch (const std::runtime_error& e) {
        EXPECT_STREQ(e.what(), "No sound output available");
    }
}

} // namespace
