// The player controller on the real engine: what it plays, in what order, how loud, and what
// it tells its views, heard through the unpaced WAV output or the test sink (held where a
// command must meet the song), or played through the null outputs. No widget is involved.

#include "player/core/options.h"
#include "support/now_playing_spy.h"
#include "player/core/player_controller.h"
#include "support/application_environment.h"
#include "tests/support/engine_fixtures.h"
#include "tests/support/event_loop.h"

#include <QCoreApplication>
#include <QSignalSpy>
#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <gtest/gtest.h>
#include <map>
#include <memory>
#include <string>
#include <vector>

using kestrune::engine::testing::makeAudio;
using kestrune::engine::testing::Pcm;
using kestrune::engine::testing::readWavFile;
using kestrune::engine::testing::ScratchFolder;

namespace {

const auto* const qtApplication = test_support::addApplicationEnvironment<QCoreApplication>();

using test_support::runUntil;

// The frequency of a stretch of the first channel, from its rising zero crossings.
double toneOf(const Pcm& pcm, size_t firstFrame, size_t frames) {
    int rising = 0;
    for (size_t f = firstFrame + 1; f < firstFrame + frames && f < pcm.frames(); ++f)
        if (pcm.samples[(f - 1) * pcm.channels] < 0 && pcm.samples[f * pcm.channels] >= 0)
            ++rising;
    return rising * double(pcm.rate) / double(frames);
}

int peakOf(const Pcm& pcm, size_t firstFrame, size_t frames) {
    int peak = 0;
    for (size_t f = firstFrame; f < firstFrame + frames && f < pcm.frames(); ++f)
        peak = std::max(peak, std::abs(int(pcm.samples[f * pcm.channels])));
    return peak;
}

// The tones of a recording in the order heard, one entry per run of 50 ms windows of the same
// tone (rounded to 10 Hz); silence is skipped.
std::vector<int> tonesHeard(const Pcm& pcm) {
    std::vector<int> tones;
    const size_t window = pcm.rate / 20;
    for (size_t f = 0; f + window <= pcm.frames(); f += window) {
        if (peakOf(pcm, f, window) < 500)
            continue;
        const int tone = int(std::lround(toneOf(pcm, f, window) / 10.0)) * 10;
        if (tones.empty() || std::abs(tones.back() - tone) > 30)
            tones.push_back(tone);
    }
    return tones;
}

class ControllerOnEngine : public ::testing::Test {
protected:
    void TearDown() override {
        controller.reset();
        ::unsetenv("KESTRUNE_AUDIO");
    }

    // options.ini in the program folder naming the song folder.
    void writeOptions(const std::string& mp3dir, bool notRepeat = true) {
        std::ofstream(dir.file("options.ini"), std::ios::binary)
            << "[Options]\r\n\r\nmp3dir=" << mp3dir << "\r\next=mp3\r\nskin=\r\nIncSubFold=No\r\n"
            << "NotRepeatSongs=" << (notRepeat ? "Yes" : "No")
            << "\r\nRunOnStartUp=No\r\nAssociateWithFiles=No\r\n";
    }

    // The controller with the output named by spec (KESTRUNE_AUDIO's syntax).
    void create(const std::string& spec) {
        ::setenv("KESTRUNE_AUDIO", spec.c_str(), 1);
        PlayerControllerSetup setup;
        setup.appFolder = dir.path() + "/";
        controller = std::make_unique<PlayerController>(std::move(setup));
        controller->Create();
    }
    // The controller on the real engine over the test sink (writing wav unless "").
    void createOnSink(const std::string& wav = "") {
        PlayerControllerSetup setup;
        setup.appFolder = dir.path() + "/";
        setup.engineFactory = [this, wav](kestrune::engine::PostFunction post) {
            return kestrune::engine::createEngine(std::move(post), sink.output(wav));
        };
        controller = std::make_unique<PlayerController>(std::move(setup));
        controller->Create();
    }

    ScratchFolder dir;
    kestrune::engine::testing::TestSink sink;
    std::unique_ptr<PlayerController> controller;
};

TEST_F(ControllerOnEngine, PlaysEverySongOfTheLibraryOnceInTheOrderItAnnounces) {
    const std::string songs = dir.file("songs");
    ASSERT_EQ(std::system(("mkdir -p '" + songs + "'").c_str()), 0);
    const std::map<std::string, int> tones = {{"a.mp3", 400}, {"b.mp3", 800}, {"c.mp3", 1200}};
    for (const auto& [name, hz] : tones)
        makeAudio(songs + "/" + name, hz, 0.6, 44100, 1);
    writeOptions(songs + "/");
    const std::string wav = dir.file("heard.wav");
    create("wav-fast:" + wav);
    ASSERT_TRUE(controller->LoadSongs());

    std::vector<int> announced;
    QObject::connect(&controller->nowPlaying(), &NowPlaying::changed, [&](NowPlaying::Parts parts) {
        if (!(parts & NowPlaying::Song))
            return;
        const std::string name = controller->nowPlaying().snapshot().song.substr(songs.size() + 1);
        announced.push_back(tones.at(name));
    });
    controller->newSong();
    // Each song end starts the next one; the fourth start begins a new cycle (the songs play
    // as fast as they decode, so more may have started by the time the loop looks).
    ASSERT_TRUE(runUntil([&] { return announced.size() >= 4; }));
    controller->Exit(); // closes the recording

    std::vector<int> firstCycle(announced.begin(), announced.begin() + 3);
    std::vector<int> sorted = firstCycle;
    std::sort(sorted.begin(), sorted.end());
    EXPECT_EQ(sorted, (std::vector<int>{400, 800, 1200})) << "each song once per cycle";
    const std::vector<int> heard = tonesHeard(readWavFile(wav));
    ASSERT_GE(heard.size(), 3u);
    for (size_t i = 0; i < 3; ++i)
        EXPECT_NEAR(heard[i], firstCycle[i], 30) << "song " << i;
}

TEST_F(ControllerOnEngine, TheVolumeSliderLevelIsWhatIsHeard) {
    const std::string song = dir.file("tone.mp3");
    makeAudio(song, 500, 1.5, 44100, 1);
    writeOptions(dir.path() + "/");
    const std::string wav = dir.file("heard.wav");
    createOnSink(wav);
    QSignalSpy volumes(controller.get(), &PlayerController::volumeChanged);

    controller->SetVolume(100);
    sink.holdAt(44100 * 3 / 10);
    controller->PlayFile(song);
    ASSERT_TRUE(sink.waitUntilHeld());
    controller->SetVolume(50);
    ASSERT_TRUE(runUntil([&] { return !volumes.isEmpty() && volumes.last().at(0).toInt() == 50; }));
    sink.release();
    ASSERT_TRUE(runUntil([&] { return controller->playState() == PlayState::Ended; }));
    controller->Exit();

    // The engine confirms the level, and every view hears of it.
    ASSERT_FALSE(volumes.isEmpty());
    EXPECT_EQ(volumes.last().at(0).toInt(), 50);
    const Pcm pcm = readWavFile(wav);
    const size_t tenth = pcm.rate / 10;
    ASSERT_GT(pcm.frames(), 10 * tenth);
    const int loud = peakOf(pcm, tenth / 2, tenth);
    const int quiet = peakOf(pcm, pcm.frames() - 4 * tenth, 3 * tenth);
    ASSERT_GT(loud, 5000);
    // Level 50 of 100 is (50/100)^3 of the amplitude.
    EXPECT_NEAR(double(quiet) / loud, 0.125, 0.02);
}

TEST_F(ControllerOnEngine, ABrokenSongIsSkippedWithItsNameAndTheNextOnePlays) {
    // Two good songs beside the broken one, so that failures in a row never reach the
    // library's size, whatever order the draws take.
    const std::string songs = dir.file("songs");
    ASSERT_EQ(std::system(("mkdir -p '" + songs + "'").c_str()), 0);
    makeAudio(songs + "/good1.mp3", 700, 0.4, 44100, 1);
    makeAudio(songs + "/good2.mp3", 1000, 0.4, 44100, 1);
    std::ofstream(songs + "/broken.mp3") << "not audio at all";
    writeOptions(songs + "/", true);
    const std::string wav = dir.file("heard.wav");
    create("wav-fast:" + wav);
    ASSERT_TRUE(controller->LoadSongs());
    QSignalSpy skipped(controller.get(), &PlayerController::songSkipped);
    QSignalSpy givenUp(controller.get(), &PlayerController::playbackGivenUp);
    int endsAfterSkip = 0;
    QObject::connect(&controller->nowPlaying(), &NowPlaying::changed, [&](NowPlaying::Parts parts) {
        if ((parts & NowPlaying::State) &&
            controller->nowPlaying().snapshot().state == PlayState::Ended && !skipped.isEmpty())
            ++endsAfterSkip;
    });

    controller->newSong();
    ASSERT_TRUE(runUntil([&] { return endsAfterSkip >= 1; }));
    controller->Exit();

    EXPECT_TRUE(givenUp.isEmpty());
    // The broken song may come twice in a row across the end of a cycle; each skip names it.
    ASSERT_GE(skipped.size(), 1);
    for (const auto& skip : skipped) {
        EXPECT_EQ(skip.at(0).toByteArray(), "broken.mp3");
        EXPECT_FALSE(skip.at(1).toString().isEmpty());
    }
    // What was heard: good songs only, the one after the skip among them, without a gap.
    const std::vector<int> heard = tonesHeard(readWavFile(wav));
    ASSERT_FALSE(heard.empty());
    for (int tone : heard)
        EXPECT_TRUE(std::abs(tone - 700) <= 30 || std::abs(tone - 1000) <= 30) << tone;
}

// Broken songs of three kinds: not audio, empty, and an MPEG header with nothing after it.
void writeBrokenSongs(const std::vector<std::string>& paths) {
    const char* const contents[] = {"not audio at all", "", "\xff\xfb\x90\x64"};
    for (size_t i = 0; i < paths.size(); ++i)
        std::ofstream(paths[i], std::ios::binary) << contents[i % 3];
}

TEST_F(ControllerOnEngine, OneGoodSongAmongBrokenOnesNeverGivesUp) {
    // With repetition, runs of three or more broken draws in a row are all but certain over
    // twenty plays of the good song; only the number of different songs that failed counts.
    const std::string songs = dir.file("songs");
    ASSERT_EQ(std::system(("mkdir -p '" + songs + "'").c_str()), 0);
    makeAudio(songs + "/good.mp3", 700, 0.3, 44100, 1);
    writeBrokenSongs({songs + "/broken1.mp3", songs + "/broken2.mp3"});
    writeOptions(songs + "/", false);
    create("null-fast");
    ASSERT_TRUE(controller->LoadSongs());
    ASSERT_EQ(controller->songList()->size(), 3u);
    QSignalSpy givenUp(controller.get(), &PlayerController::playbackGivenUp);
    QSignalSpy skipped(controller.get(), &PlayerController::songSkipped);
    int goodStarts = 0;
    QObject::connect(&controller->nowPlaying(), &NowPlaying::changed, [&](NowPlaying::Parts parts) {
        if ((parts & NowPlaying::Song) &&
            QByteArray::fromStdString(controller->nowPlaying().snapshot().song)
                .endsWith("/good.mp3"))
            ++goodStarts;
    });

    controller->newSong();
    ASSERT_TRUE(runUntil([&] { return goodStarts >= 20 || !givenUp.isEmpty(); }, 60000));
    controller->Exit();

    EXPECT_TRUE(givenUp.isEmpty()) << givenUp.first().at(0).toString().toStdString();
    EXPECT_GE(skipped.size(), 10);
}

// A user skips good songs (NEW SONG soon after each starts) in a folder where most files are
// broken, with no view of the progress shown (the window hidden): each good song heard ends
// the run of failures, so playback never gives up while good songs play. Sixty broken files,
// twenty good: fifty broken ones in a row within one cycle would take odds below 1e-10.
TEST_F(ControllerOnEngine, AGoodSongHeardWithNoProgressShownEndsTheRunOfFailures) {
    const std::string songs = dir.file("songs");
    ASSERT_EQ(std::system(("mkdir -p '" + songs + "'").c_str()), 0);
    makeAudio(songs + "/good0.mp3", 700, 4.0, 44100, 1);
    for (int i = 1; i < 20; ++i)
        ASSERT_EQ(std::system(("cp '" + songs + "/good0.mp3' '" + songs + "/good" +
                               std::to_string(i) + ".mp3'")
                                  .c_str()),
                  0);
    std::vector<std::string> broken;
    for (int i = 0; i < 60; ++i)
        broken.push_back(songs + "/broken" + std::to_string(i) + ".mp3");
    writeBrokenSongs(broken);
    writeOptions(songs + "/", true);
    createOnSink();
    controller->setProgressShown(false);
    ASSERT_TRUE(controller->LoadSongs());
    QSignalSpy givenUp(controller.get(), &PlayerController::playbackGivenUp);
    QSignalSpy skipped(controller.get(), &PlayerController::songSkipped);
    const auto goodHeard = [&] {
        return controller->currentSong().find("/good") != std::string::npos &&
               controller->positionMilliseconds() > 300;
    };
    for (int skip = 0; skip < 30 && givenUp.isEmpty(); ++skip) {
        sink.holdAt(sink.heardFrames() + 44100 * 35 / 100); // a good song is heard to 350 ms
        controller->newSong();
        ASSERT_TRUE(runUntil([&] { return goodHeard() || !givenUp.isEmpty(); }));
    }
    controller->Exit();
    EXPECT_TRUE(givenUp.isEmpty()) << givenUp.first().at(0).toString().toStdString();
    EXPECT_GE(skipped.size(), 50) << "the broken files were met";
}

TEST_F(ControllerOnEngine, AfterGivingUpResumeStartsANewSong) {
    const std::string songs = dir.file("songs");
    ASSERT_EQ(std::system(("mkdir -p '" + songs + "'").c_str()), 0);
    const std::vector<std::string> paths = {songs + "/a.mp3", songs + "/b.mp3", songs + "/c.mp3"};
    writeBrokenSongs(paths);
    writeOptions(songs + "/", false);
    const std::string wav = dir.file("heard.wav");
    create("wav-fast:" + wav);
    ASSERT_TRUE(controller->LoadSongs());
    QSignalSpy givenUp(controller.get(), &PlayerController::playbackGivenUp);
    test_support::NowPlayingSpy shown(controller->nowPlaying(), NowPlaying::Shown);

    controller->newSong();
    ASSERT_TRUE(runUntil([&] { return !givenUp.isEmpty(); }));
    EXPECT_TRUE(givenUp.first().at(0).toString().startsWith(
        "None of the last 3 songs could be played. The last one, "));
    EXPECT_TRUE(controller->givenUp());
    EXPECT_EQ(shown.shown().back(), PlayState::Paused); // the display offers RESUME
    ASSERT_TRUE(runUntil([&] { return controller->playState() == PlayState::Stopped; }));
    QCoreApplication::processEvents();
    EXPECT_EQ(givenUp.size(), 1); // nothing more was tried on its own

    // The songs are mended; RESUME (or a plain tray click, the same command) plays one.
    for (size_t i = 0; i < paths.size(); ++i)
        makeAudio(paths[i], 600 + 200 * int(i), 0.5, 44100, 1);
    test_support::NowPlayingSpy states(controller->nowPlaying(), NowPlaying::State);
    const auto ended = [&] {
        const std::vector<PlayState> seen = states.states();
        return std::find(seen.begin(), seen.end(), PlayState::Ended) != seen.end();
    };
    controller->pauseResume();
    EXPECT_FALSE(controller->givenUp());
    EXPECT_EQ(shown.shown().back(), PlayState::Playing);
    ASSERT_TRUE(runUntil(ended));
    controller->Exit();

    const std::vector<int> heard = tonesHeard(readWavFile(wav));
    ASSERT_FALSE(heard.empty()) << "no sound after RESUME";
    EXPECT_TRUE(std::abs(heard.front() - 600) <= 30 || std::abs(heard.front() - 800) <= 30 ||
                std::abs(heard.front() - 1000) <= 30)
        << heard.front();
}

TEST_F(ControllerOnEngine, PauseAndPlayChangeOnlyWhatTheyCan) {
    const std::string song = dir.file("tone.mp3");
    makeAudio(song, 500, 3.0, 44100, 1);
    writeOptions(dir.path() + "/");
    create("null");
    test_support::NowPlayingSpy shown(controller->nowPlaying(), NowPlaying::Shown);
    test_support::NowPlayingSpy states(controller->nowPlaying(), NowPlaying::State);

    controller->Pause(); // nothing plays: nothing to pause
    EXPECT_TRUE(shown.reports.empty());
    controller->PlayFile(song);
    ASSERT_TRUE(runUntil([&] { return controller->playState() == PlayState::Playing; }));
    controller->Play(); // already playing
    controller->Pause();
    ASSERT_TRUE(runUntil([&] { return controller->playState() == PlayState::Paused; }));
    controller->Pause(); // already paused
    controller->Play();
    ASSERT_TRUE(runUntil([&] { return controller->playState() == PlayState::Playing; }));

    EXPECT_EQ(shown.shown(), (std::vector<PlayState>{PlayState::Playing, PlayState::Paused,
                                                     PlayState::Playing})); // PlayFile, Pause, Play
    const std::vector<PlayState> stateValues = states.states();
    ASSERT_FALSE(stateValues.empty());
    EXPECT_EQ(stateValues.back(), PlayState::Playing);
    EXPECT_NE(std::find(stateValues.begin(), stateValues.end(), PlayState::Paused),
              stateValues.end());
}

TEST_F(ControllerOnEngine, SeekToIsCheckedAgainstTheLength) {
    const std::string song = dir.file("tone.mp3");
    makeAudio(song, 500, 4.0, 44100, 1);
    writeOptions(dir.path() + "/");
    create("null");
    QSignalSpy seeked(controller.get(), &PlayerController::seeked);

    controller->seekToMilliseconds(1000); // no song, no length: nothing
    controller->PlayFile(song);
    ASSERT_TRUE(runUntil([&] { return controller->lengthMilliseconds() > 0; }));
    EXPECT_EQ(controller->lengthMilliseconds(), 4000);
    controller->seekToMilliseconds(-1);
    controller->seekToMilliseconds(4001);
    EXPECT_TRUE(seeked.isEmpty());
    controller->seekToMilliseconds(3000);
    ASSERT_EQ(seeked.size(), 1);
    EXPECT_EQ(seeked.first().at(0).toLongLong(), 3000);
    ASSERT_TRUE(runUntil([&] { return controller->positionMilliseconds() >= 3000; }));
    EXPECT_LT(controller->positionMilliseconds(), 4000);
}

TEST_F(ControllerOnEngine, AnEmptyFolderSettingHoldsNoSongs) {
    writeOptions("");
    create("null-fast");
    QSignalSpy empty(controller.get(), &PlayerController::libraryEmpty);
    EXPECT_FALSE(controller->LoadSongs());
    EXPECT_EQ(empty.size(), 1);
    EXPECT_TRUE(controller->songList()->empty());
}

TEST_F(ControllerOnEngine, AfterExitEveryCommandDoesNothing) {
    writeOptions(dir.path() + "/");
    create("null-fast");
    QSignalSpy exited(controller.get(), &PlayerController::exited);
    controller->Exit();
    controller->Exit();
    EXPECT_EQ(exited.size(), 1);
    EXPECT_FALSE(controller->audioPlayer() || controller->options() || controller->randomEngine() ||
                 controller->songList());
    QSignalSpy anything(&controller->nowPlaying(), &NowPlaying::changed);
    controller->PlayFile(dir.file("late.mp3"));
    controller->newSong();
    controller->Again();
    controller->pauseResume();
    controller->Play();
    controller->volumeStepUp(10);
    controller->SetVolume(10);
    controller->seekToMilliseconds(0);
    EXPECT_FALSE(controller->LoadSongs());
    EXPECT_TRUE(anything.isEmpty());
}

} // namespace
