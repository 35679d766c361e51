// The elapsed time and the position while the main window is hidden and when it is shown: the
// whole program (started as main starts it, the sound before the windows) on the real engine
// and its paced null output. Reports are counted where the engine posts them, so a report
// that the UI thread would have to take counts even if nothing showed it.

#include "support/application_environment.h"
#include "support/now_playing_spy.h"
#include "tests/support/engine_fixtures.h"
#include "tests/support/event_loop.h"
#include "gui/shell/application.h"
#include "gui/main_window/controls.h"
#include "gui/main_window/form1.h"
#include "gui/wiring/program.h"

#include <QApplication>
#include <QFontMetrics>
#include <QLineEdit>
#include <QSignalSpy>
#include <algorithm>
#include <atomic>
#include <filesystem>
#include <fstream>
#include <functional>
#include <gtest/gtest.h>
#include <memory>
#include <vector>

using kestrune::engine::Notification;
using kestrune::engine::PostFunction;
using kestrune::engine::testing::makeAudio;
using kestrune::engine::testing::ScratchFolder;

namespace {

const auto* const application = test_support::addApplicationEnvironment<TApplication>(
    [](TApplication& app) { app.setQuitOnLastWindowClosed(false); });

using test_support::runFor;
using test_support::runUntil;

// A WAV file of silence, sparse: a header and then seconds of zeros that take no room.
void writeSilentWav(const std::string& path, uint32_t seconds, uint32_t rate) {
    const uint32_t dataBytes = seconds * rate * 2; // 16-bit mono
    std::ofstream out(path, std::ios::binary);
    auto u32 = [&](uint32_t v) {
        for (int i = 0; i < 4; ++i)
            out.put(static_cast<char>((v >> (8 * i)) & 0xff));
    };
    auto u16 = [&](uint16_t v) {
        out.put(static_cast<char>(v & 0xff));
        out.put(static_cast<char>(v >> 8));
    };
    out.write("RIFF", 4);
    u32(36 + dataBytes);
    out.write("WAVEfmt ", 8);
    u32(16);
    u16(1); // PCM
    u16(1);
    u32(rate);
    u32(rate * 2);
    u16(2);
    u16(16);
    out.write("data", 4);
    u32(dataBytes);
    out.close();
    std::filesystem::resize_file(path, 44 + uint64_t{dataBytes});
}

QString elapsedText(int64_t milliseconds) {
    const int64_t s = milliseconds / 1000;
    return QStringLiteral(" %1:%2").arg(s / 60, 2, 10, QChar('0')).arg(s % 60, 2, 10, QChar('0'));
}

class ProgressShown : public ::testing::Test {
protected:
    void SetUp() override {
        const std::string songs = dir.file("songs");
        std::filesystem::create_directory(songs);
        if (silentWav)
            writeSilentWav(songs + "/long.wav", static_cast<uint32_t>(songSeconds), 8000);
        else
            makeAudio(songs + "/tone.mp3", 440, songSeconds, 22050, 1, "-b 32");
        std::ofstream(dir.file("Readme.txt")) << "Read me.\n";
        std::ofstream(dir.file("options.ini"))
            << "[Options]\r\nmp3dir=" << songs << "\r\next=" << (silentWav ? "wav" : "mp3")
            << "\r\nskin=\r\nIncSubFold=No\r\nNotRepeatSongs=No\r\n"
               "RunOnStartUp=No\r\nAssociateWithFiles=No\r\n";

        PlayerControllerSetup setup;
        setup.appFolder = dir.path() + "/";
        setup.engineFactory = [this](PostFunction post) {
            return kestrune::engine::createEngine(
                [this, post](Notification n) {
                    if (n.kind == Notification::Kind::InputTimecode ||
                        n.kind == Notification::Kind::InputPosition)
                        ++progressPosts;
                    if (n.kind == Notification::Kind::InputPosition)
                        ++positionPosts;
                    post(std::move(n));
                },
                "null");
        };
        EarlyStart early = StartBeforeToolkit(std::nullopt, std::move(setup));
        ASSERT_TRUE(early.controller->firstSongStarted());
        program = std::make_unique<TProgram>(std::move(early));
        ASSERT_EQ(program->start(std::nullopt), std::nullopt);
    }
    void TearDown() override {
        if (program)
            program->controller().Exit();
        program.reset();
    }

    PlayerController& controller() { return program->controller(); }
    // What has been heard of the song, exact, from the engine.
    int64_t heardMs() { return controller().audioPlayer()->positionInMilliseconds(); }
    TForm1& form() { return program->form1(); }

    double songSeconds = 20;
    bool silentWav = false; // the song: silence in a sparse WAV file, not a tone
    ScratchFolder dir;
    std::atomic<int> progressPosts{0};
    std::atomic<int> positionPosts{0};
    std::unique_ptr<TProgram> program;
};

TEST_F(ProgressShown, HiddenWindowGetsNoTimeOrPositionReports) {
    const NowPlaying& now = controller().nowPlaying();
    test_support::NowPlayingSpy times(now, NowPlaying::Elapsed);
    test_support::NowPlayingSpy positions(now, NowPlaying::Position);
    test_support::NowPlayingSpy durations(now, NowPlaying::Length);
    test_support::NowPlayingSpy states(now, NowPlaying::State);

    ASSERT_TRUE(runUntil([&] { return heardMs() >= 1500; }));
    runFor(200);
    EXPECT_EQ(progressPosts, 0);
    EXPECT_TRUE(times.reports.empty());
    EXPECT_TRUE(positions.reports.empty());
    // The song and its state still come.
    EXPECT_EQ(controller().playState(), PlayState::Playing);
    EXPECT_FALSE(states.reports.empty());
    ASSERT_FALSE(durations.reports.empty());
    EXPECT_EQ(durations.reports.back().lengthMs, controller().lengthMilliseconds());
    EXPECT_EQ(durations.reports.back().lengthMs / 1000, 20);
    // The hidden window has no controls yet; they show the length as they are made.
    EXPECT_FALSE(form().controlsBuilt());
    form().show();
    EXPECT_EQ(form().Edit1->text(), " 00:20");

    // Hidden again after a while shown: the reports stop again.
    ASSERT_TRUE(runUntil([&] { return progressPosts > 0; }));
    form().hide();
    runFor(300);
    const int afterHiding = progressPosts;
    runFor(1200);
    EXPECT_EQ(progressPosts, afterHiding);
}

TEST_F(ProgressShown, ShownWindowShowsTheCurrentTimeAtOnce) {
    ASSERT_TRUE(runUntil([&] { return heardMs() >= 2200; }));
    EXPECT_FALSE(form().controlsBuilt()); // nothing has been shown yet

    // No event is processed between show() and the checks: what the window paints first.
    const int64_t before = heardMs();
    form().show();
    const int64_t after = heardMs();
    const QString shown = form().Edit3->text();
    EXPECT_TRUE(shown == elapsedText(before) || shown == elapsedText(after))
        << shown.toStdString() << " between " << before << " and " << after << " ms";
    // The thumb stands where that place puts it on the track (20 s long).
    auto thumbAt = [&](int64_t ms) {
        return form().Shape1->x() + form().Shape1->width() * int(ms * 1000 / 20000) / 1000 -
               form().Shape2->width() / 2;
    };
    EXPECT_GE(form().Shape2->x(), thumbAt(before));
    EXPECT_LE(form().Shape2->x(), thumbAt(after));
    EXPECT_GT(thumbAt(before), thumbAt(0));

    // Then the time goes on with the engine's reports.
    const QString next = elapsedText((after / 1000 + 1) * 1000);
    EXPECT_TRUE(runUntil([&] { return form().Edit3->text() == next; }, 2500))
        << form().Edit3->text().toStdString();
    EXPECT_GT(progressPosts, 0);
}

// A 100 s song: a pixel of the 386 of the track is 259 ms.
class ProgressShownLongSong : public ProgressShown {
protected:
    ProgressShownLongSong() { songSeconds = 100; }
};

// The shown window reads the position itself, four times a second, and moves the thumb to
// where the sound is; the engine posts no position report for it. Hidden, the thumb stays.
TEST_F(ProgressShownLongSong, ThumbFollowsTheSoundWhileShownWithoutPositionReports) {
    form().show();
    const TShape* track = form().Shape1;
    const TShape* thumb = form().Shape2;
    auto thumbAt = [&](int64_t ms) {
        const int64_t perMille = std::max<int64_t>(ms, 0) * 1000 / 100000;
        return track->x() + int(track->width() * perMille / 1000) - thumb->width() / 2;
    };
    struct Move {
        int x;
        int64_t heardMs;
    };
    std::vector<Move> moves;
    const int64_t from = heardMs();
    int last = thumb->x();
    while (heardMs() < from + 3000) {
        runFor(20);
        if (thumb->x() != last) {
            last = thumb->x();
            moves.push_back({last, heardMs()});
        }
        ASSERT_LT(heardMs(), from + 10000) << "the song does not move on";
    }
    // 3 s are 11 or 12 pixels and 12 readings; a busy machine may miss a few.
    ASSERT_GE(moves.size(), 6u);
    for (size_t i = 0; i < moves.size(); ++i) {
        SCOPED_TRACE("move " + std::to_string(i) + " at " + std::to_string(moves[i].heardMs) +
                     " ms");
        // Where the sound is, or where it was at the last reading (250 ms ago at most, plus
        // the wait for the UI thread).
        EXPECT_LE(moves[i].x, thumbAt(moves[i].heardMs));
        EXPECT_GE(moves[i].x, thumbAt(moves[i].heardMs - 600));
        if (i > 0) {
            EXPECT_GT(moves[i].x, moves[i - 1].x);
        }
    }
    EXPECT_EQ(positionPosts, 0);

    form().hide();
    const int hiddenAt = thumb->x();
    runFor(1500);
    EXPECT_EQ(thumb->x(), hiddenAt);
}

// A song of three hours (the length of a recorded concert or an audio book).
class ProgressShownThreeHours : public ProgressShown {
protected:
    ProgressShownThreeHours() {
        songSeconds = 3 * 3600;
        silentWav = true;
    }
};

// Times from an hour on count the minutes on past 59, and show whole in their boxes, which
// keep their place and size.
TEST_F(ProgressShownThreeHours, TimesOfAnHourAndMoreShowTheMinutesPast59) {
    form().show();
    const QRect lengthBox = form().Edit1->geometry();
    const QRect clockBox = form().Edit3->geometry();
    EXPECT_TRUE(runUntil([&] { return form().Edit1->text() == " 180:00"; }))
        << form().Edit1->text().toStdString();

    controller().seekToMilliseconds(3701000);
    EXPECT_TRUE(runUntil([&] { return form().Edit3->text().startsWith(" 61:4"); }))
        << form().Edit3->text().toStdString();
    const QString clock = form().Edit3->text();
    const int64_t heard = heardMs();
    EXPECT_GE(clock, elapsedText(3701000));
    EXPECT_LE(clock, elapsedText(heard)) << heard << " ms heard";
    // Shown again, the window shows the time at once (no event processed in between).
    form().hide();
    form().show();
    EXPECT_TRUE(form().Edit3->text().startsWith(" 61:")) << form().Edit3->text().toStdString();

    for (const QLineEdit* box : {form().Edit1, form().Edit3}) {
        SCOPED_TRACE(box->text().toStdString());
        EXPECT_LE(QFontMetrics(box->font()).horizontalAdvance(box->text()), box->width() - 4)
            << "cut, in a font of " << box->font().pixelSize() << " pixels";
    }
    EXPECT_EQ(form().Edit1->geometry(), lengthBox);
    EXPECT_EQ(form().Edit3->geometry(), clockBox);
}

} // namespace
