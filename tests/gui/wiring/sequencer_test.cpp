// The sequencer: what each command tells the player, in order, and what it shows.

#include "player/core/random_engine.h"
#include "gui/media_controls/mpris_service.h"
#include "gui/options_dialog/form2.h"
#include "tests/support/program_fixture.h"
#include "gui/main_window/controls.h"
#include "gui/tray/tray_icon.h"

#include <QAction>
#include <QCoreApplication>
#include <QDropEvent>
#include <QElapsedTimer>
#include <QGuiApplication>
#include <QLineEdit>
#include <QMimeData>
#include <QUrl>
#include <algorithm>
#include <functional>
#include <set>

using Calls = std::vector<std::string>;

class SequencerTest : public ProgramTest {
protected:
    // A running program with one song, so that every draw is known.
    void startWithOneSong() {
        makeSongs({"only.mp3"});
        writeOptions(songs);
        ASSERT_TRUE(start());
        takeCalls();
    }
    void expectPlaying() {
        EXPECT_EQ(form->SpeedButton5->text(), "PAUSE");
        EXPECT_EQ(trayMenu()->Pause1->text(), "     Pause     ");
        EXPECT_EQ(shownImage(), 1);
    }
    void expectPaused() {
        EXPECT_EQ(form->SpeedButton5->text(), "RESUME");
        EXPECT_EQ(trayMenu()->Pause1->text(), "     Resume     ");
        EXPECT_EQ(shownImage(), 2);
    }
};

enum class Shown { Playing, Paused };

struct TriggerCase {
    const char* name;
    int engineState;   // the last state the engine reported before the trigger
    Shown shownBefore; // the state display before the trigger
    std::function<void(SequencerTest&, TForm1&)> trigger;
    Calls calls;           // "<song>" stands for the library's song, "<file>" for the chosen one
    const char* shownName; // the name in Edit2 after the trigger
    Shown shownAfter;
};

class TriggerTable : public SequencerTest, public ::testing::WithParamInterface<TriggerCase> {};

TEST_P(TriggerTable, PlayerCallsNameAndState) {
    const TriggerCase& c = GetParam();
    startWithOneSong();
    showWindow();
    const std::string song = songs + "only.mp3";
    const std::string file = appFolder + "chosen.mp3";
    form->PlayFile(appFolder + "earlier.mp3"); // a known name that the trigger may keep
    reportState(c.engineState);
    // The state display of both views, as a command would have left it.
    const PlayState shown =
        c.shownBefore == Shown::Playing ? PlayState::Playing : PlayState::Paused;
    form->ShowPlayState(shown);
    tray()->ShowPlayState(shown);
    trayMenu()->ShowPlayState(shown);
    takeCalls();

    c.trigger(*this, *form);

    Calls expected;
    for (const std::string& call : c.calls) {
        if (call == "InputOpen <song>")
            expected.push_back("InputOpen " + song);
        else if (call == "InputOpen <file>")
            expected.push_back("InputOpen " + file);
        else
            expected.push_back(call);
    }
    EXPECT_EQ(takeCalls(), expected);
    EXPECT_EQ(form->Edit2->text(), QString(" ") + c.shownName);
    EXPECT_EQ(trayTip(), QString(" ") + c.shownName);
    EXPECT_EQ(currentApplicationTitle(), c.shownName);
    if (c.shownAfter == Shown::Playing)
        expectPlaying();
    else
        expectPaused();
}

INSTANTIATE_TEST_SUITE_P(
    Sequencer, TriggerTable,
    ::testing::Values(
        TriggerCase{"PauseWhenPaused",
                    2,
                    Shown::Paused,
                    [](SequencerTest&, TForm1& f) { f.SpeedButton5Click(); },
                    {"Play"},
                    "earlier.mp3",
                    Shown::Playing},
        TriggerCase{"PauseWhenPlaying",
                    1,
                    Shown::Playing,
                    [](SequencerTest&, TForm1& f) { f.SpeedButton5Click(); },
                    {"Pause"},
                    "earlier.mp3",
                    Shown::Paused},
        TriggerCase{"PauseWhenStopped",
                    0,
                    Shown::Playing,
                    [](SequencerTest&, TForm1& f) { f.SpeedButton5Click(); },
                    {"Pause"},
                    "earlier.mp3",
                    Shown::Paused},
        TriggerCase{"PauseMenuItemWhenPaused",
                    2,
                    Shown::Paused,
                    [](SequencerTest& t, TForm1&) { t.trayMenu()->Pause1->trigger(); },
                    {"Play"},
                    "earlier.mp3",
                    Shown::Playing},
        TriggerCase{"AgainWhilePaused",
                    2,
                    Shown::Paused,
                    [](SequencerTest&, TForm1& f) { f.SpeedButton6Click(); },
                    {"Stop", "Play"},
                    "earlier.mp3",
                    Shown::Playing},
        TriggerCase{"AgainMenuItem",
                    1,
                    Shown::Playing,
                    [](SequencerTest& t, TForm1&) { t.trayMenu()->Again1->trigger(); },
                    {"Stop", "Play"},
                    "earlier.mp3",
                    Shown::Playing},
        TriggerCase{"NewSongWhilePaused",
                    2,
                    Shown::Paused,
                    [](SequencerTest&, TForm1& f) { f.SpeedButton7Click(); },
                    {"Stop", "InputOpen <song>", "Play"},
                    "only.mp3",
                    Shown::Playing},
        TriggerCase{"NewSongMenuItem",
                    1,
                    Shown::Playing,
                    [](SequencerTest& t, TForm1&) { t.trayMenu()->NewSong1->trigger(); },
                    {"Stop", "InputOpen <song>", "Play"},
                    "only.mp3",
                    Shown::Playing},
        // The end of a song leaves the state display as it was, also a stale "paused".
        TriggerCase{"EndOfSong",
                    1,
                    Shown::Paused,
                    [](SequencerTest& t, TForm1&) { t.reportState(3); },
                    {"InputOpen <song>", "Play"},
                    "only.mp3",
                    Shown::Paused},
        TriggerCase{"PlayFileWhilePaused",
                    2,
                    Shown::Paused,
                    [](SequencerTest& t, TForm1& f) { f.PlayFile(t.appFolder + "chosen.mp3"); },
                    {"Stop", "InputOpen <file>", "Play"},
                    "chosen.mp3",
                    Shown::Playing},
        TriggerCase{
            "SecondStartWhilePaused",
            2,
            Shown::Paused,
            [](SequencerTest& t, TForm1&) { t.program->WMPlayFile(t.appFolder + "chosen.mp3"); },
            {"Stop", "InputOpen <file>", "Play"},
            "chosen.mp3",
            Shown::Playing},
        TriggerCase{
            "OneFileDropped",
            1,
            Shown::Playing,
            [](SequencerTest& t, TForm1& f) { f.WMDropFiles({t.appFolder + "chosen.mp3"}); },
            {"Stop", "InputOpen <file>", "Play"},
            "chosen.mp3",
            Shown::Playing},
        TriggerCase{"TwoFilesDropped",
                    1,
                    Shown::Paused,
                    [](SequencerTest& t, TForm1& f) {
                        f.WMDropFiles({t.appFolder + "chosen.mp3", t.appFolder + "other.mp3"});
                    },
                    {},
                    "earlier.mp3",
                    Shown::Paused}),
    [](const ::testing::TestParamInfo<TriggerCase>& info) { return info.param.name; });

TEST_F(SequencerTest, ShowSongNameTakesThePartAfterTheLastSlash) {
    startWithOneSong();
    showWindow();
    struct Case {
        std::string path;
        QString name;
    };
    const std::vector<Case> cases = {
        {"/music/rock/Song One.mp3", "Song One.mp3"},
        {"/music/a:b/c:d.mp3", "c:d.mp3"}, // a colon is an ordinary character
        {"relative.MP3", "relative.MP3"},
        {"/music/dir.with.dots/noext", "noext"},
        {"/music/caf\xe9 \xff.mp3", QFile::decodeName("caf\xe9 \xff.mp3")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        form->PlayFile(c.path);
        EXPECT_EQ(currentApplicationTitle(), c.name);
        EXPECT_EQ(form->windowTitle(), c.name);
        EXPECT_EQ(form->Edit2->text(), " " + c.name);
        EXPECT_EQ(trayTip(), " " + c.name);
    }
    // Bytes that are not UTF-8 are shown replaced, and still reach the player unchanged.
    EXPECT_TRUE(form->Edit2->text().contains(QChar(0xFFFD)));
    takeCalls();
    form->PlayFile("/music/caf\xe9 \xff.mp3");
    EXPECT_EQ(takeCalls(), (Calls{"Stop", "InputOpen /music/caf\xe9 \xff.mp3", "Play"}));
}

TEST_F(SequencerTest, ShowPlayStateIgnoresOtherValues) {
    startWithOneSong();
    showWindow();
    form->ShowPlayState(PlayState::Paused);
    tray()->ShowPlayState(PlayState::Paused);
    trayMenu()->ShowPlayState(PlayState::Paused);
    for (PlayState value : {PlayState::Stopped, PlayState::Ended}) {
        form->ShowPlayState(value);
        tray()->ShowPlayState(value);
        trayMenu()->ShowPlayState(value);
        expectPaused();
    }
}

TEST_F(SequencerTest, NoRepeatPlaysEverySongOnceBeforeAnyRepeats) {
    makeSongs({"a.mp3", "b.mp3", "sub/c.mp3", "d.mp3", "e.mp3"});
    writeOptions(songs, true, true);
    ASSERT_TRUE(start());
    for (int round = 0; round < 3; ++round) {
        std::set<std::string> opened;
        for (int i = 0; i < 5; ++i) {
            if (round > 0 || i > 0)
                reportState(3); // the song ended
            Calls calls = takeCalls();
            auto open = std::find_if(calls.begin(), calls.end(), [](const std::string& c) {
                return c.rfind("InputOpen ", 0) == 0;
            });
            ASSERT_NE(open, calls.end());
            opened.insert(open->substr(5));
        }
        EXPECT_EQ(opened.size(), 5u) << "round " << round;
    }
}

TEST_F(SequencerTest, AChosenFilePlaysOnceAndTheLibraryFollows) {
    startWithOneSong();
    const int32_t maxBefore = controller->randomEngine()->max();
    form->PlayFile("/elsewhere/chosen.mp3");
    reportState(3);
    EXPECT_EQ(takeCalls(), (Calls{"Stop", "InputOpen /elsewhere/chosen.mp3", "Play",
                                  "InputOpen " + songs + "only.mp3", "Play"}));
    EXPECT_EQ(controller->songList()->size(), 1u);
    EXPECT_EQ(controller->randomEngine()->max(), maxBefore);
}

TEST_F(SequencerTest, FilesDroppedOnTheWindow) {
    startWithOneSong();
    showWindow();
    auto drop = [this](const QList<QUrl>& urls) {
        QMimeData data;
        data.setUrls(urls);
        // The drop goes to the widget that accepted the drag's entry.
        QDragEnterEvent enter(QPoint(10, 10), Qt::CopyAction, &data, Qt::LeftButton,
                              Qt::NoModifier);
        QCoreApplication::sendEvent(form, &enter);
        ASSERT_TRUE(enter.isAccepted());
        QDropEvent event(QPointF(10, 10), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
        QCoreApplication::sendEvent(form, &event);
    };
    drop({QUrl::fromLocalFile("/music/one.mp3"), QUrl::fromLocalFile("/music/two.mp3")});
    EXPECT_EQ(takeCalls(), Calls{});
    drop({QUrl::fromLocalFile("/music/one song.mp3")});
    EXPECT_EQ(takeCalls(), (Calls{"Stop", "InputOpen /music/one song.mp3", "Play"}));
    EXPECT_EQ(form->Edit2->text(), " one song.mp3");
}

// A dropped file is only ever taken as a copy, whatever the drag source proposes: a source
// that honours a move deletes its file once the drop is answered with one. A drag that
// cannot be a copy is refused, and plays nothing.
struct DropCase {
    const char* name;
    Qt::DropActions offered;
    Qt::KeyboardModifiers keys;
    Qt::DropAction proposed; // what the toolkit proposes from what is offered and the keys
    bool taken;
};

class DropTable : public SequencerTest, public ::testing::WithParamInterface<DropCase> {};

TEST_P(DropTable, TakenAsACopyOnly) {
    const DropCase& c = GetParam();
    startWithOneSong();
    QMimeData data;
    data.setUrls({QUrl::fromLocalFile("/music/dropped.mp3")});
    const Qt::DropAction expected = c.taken ? Qt::CopyAction : Qt::IgnoreAction;
    auto answered = [](const QDropEvent& e) {
        return e.isAccepted() ? e.dropAction() : Qt::IgnoreAction;
    };

    QDragEnterEvent enter(QPoint(10, 10), c.offered, &data, Qt::LeftButton, c.keys);
    ASSERT_EQ(enter.proposedAction(), c.proposed);
    QCoreApplication::sendEvent(form, &enter);
    EXPECT_EQ(answered(enter), expected);
    QDragMoveEvent move(QPoint(12, 12), c.offered, &data, Qt::LeftButton, c.keys);
    QCoreApplication::sendEvent(form, &move);
    EXPECT_EQ(answered(move), expected);
    QDropEvent drop(QPointF(12, 12), c.offered, &data, Qt::LeftButton, c.keys);
    QCoreApplication::sendEvent(form, &drop);
    EXPECT_EQ(answered(drop), expected);
    const Calls played{"Stop", "InputOpen /music/dropped.mp3", "Play"};
    EXPECT_EQ(takeCalls(), c.taken ? played : Calls{});
}

INSTANTIATE_TEST_SUITE_P(
    Drops, DropTable,
    ::testing::Values(DropCase{"CopyOrMove", Qt::CopyAction | Qt::MoveAction, Qt::NoModifier,
                               Qt::CopyAction, true},
                      DropCase{"CopyOrMoveWithShift", Qt::CopyAction | Qt::MoveAction,
                               Qt::ShiftModifier, Qt::MoveAction, true},
                      DropCase{"CopyOrLinkWithAlt", Qt::CopyAction | Qt::LinkAction,
                               Qt::AltModifier, Qt::LinkAction, true},
                      DropCase{"MoveOnly", Qt::MoveAction, Qt::NoModifier, Qt::MoveAction, false},
                      DropCase{"LinkOnly", Qt::LinkAction, Qt::NoModifier, Qt::LinkAction, false}),
    [](const ::testing::TestParamInfo<DropCase>& info) { return std::string(info.param.name); });

// A name longer than the song line shows from its start, whether it came before the window
// was first shown or while it shows.
TEST_F(SequencerTest, ALongSongNameShowsFromItsStart) {
    startWithOneSong();
    const std::string name = "A rather long name for a song, longer than the line that shows "
                             "it (Live at the Hall, 2011 Remaster).mp3";
    form->PlayFile(appFolder + name);
    for (const char* when : {"before the window showed", "while it shows"}) {
        SCOPED_TRACE(when);
        form->ShowForm1Click();
        QLineEdit* line = form->Edit2;
        ASSERT_GT(line->fontMetrics().horizontalAdvance(line->text()), line->width());
        line->grab(); // painted, which scrolls the line to its cursor
        const int first = line->cursorPositionAt(QPoint(0, line->height() / 2));
        EXPECT_EQ(first, 0) << "the line shows from \"" << line->text().mid(first).toStdString();
        form->PlayFile(appFolder + "2 " + name);
    }
}

TEST_F(SequencerTest, OpenFileStartsInTheSongFolderAndPlaysTheChoice) {
    startWithOneSong();
    std::string askedFolder;
    QString askedFilter;
    std::optional<std::string> answer;
    auto previous =
        setOpenFileFunction([&](QWidget*, const std::string& folder, const QString& filter) {
            askedFolder = folder;
            askedFilter = filter;
            return answer;
        });
    form->OpenFile1Click(); // cancelled
    EXPECT_EQ(askedFolder, songs);
    EXPECT_EQ(askedFilter, "*.mp3 (*.mp3);;*.* (*)");
    EXPECT_EQ(takeCalls(), Calls{});
    answer = "/music/any.file";
    askedFolder.clear();
    form->OpenFile1->trigger(); // the MENU button's item
    EXPECT_EQ(askedFolder, songs);
    EXPECT_EQ(takeCalls(), (Calls{"Stop", "InputOpen /music/any.file", "Play"}));
    setOpenFileFunction(previous);
}

TEST_F(SequencerTest, ExitStopsFreesAndLeavesTheOptionsFileAlone) {
    startWithOneSong();
    const std::string before = readTestFile(appFolder + "options.ini");
    trayMenu()->Exit1->trigger();
    EXPECT_EQ(engine->calls, Calls{"Stop"});
    EXPECT_TRUE(engine->destroyed);
    EXPECT_TRUE(controller->exiting());
    EXPECT_FALSE(controller->audioPlayer() || controller->options() || controller->randomEngine() ||
                 controller->songList() || tray()->icon() || form->skinBitmap());
    EXPECT_EQ(readTestFile(appFolder + "options.ini"), before);
}

TEST_F(SequencerTest, MessagesAfterExitTouchNothing) {
    startWithOneSong();
    trayMenu()->Exit1->trigger();
    takeCalls();
    program->WMPlayFile("/music/late.mp3");
    form->WMDropFiles({"/music/late.mp3"});
    form->PlayFile("/music/late.mp3");
    form->PlayNextSong();
    form->SpeedButton5Click();
    form->SpeedButton6Click();
    form->SpeedButton7Click();
    tray()->TrayIconLeftButtonDown();
    tray()->TrayIconRightButtonDown();
    tray()->TrayIconRightButtonUp();
    form->OpenFile1Click();
    form->ShowForm1Click();
    trayMenu()->Exit1->trigger();
    EXPECT_EQ(engine->calls, Calls{});
    EXPECT_TRUE(recorder.boxes.empty());
    EXPECT_FALSE(form->isVisible());
}

TEST_F(SequencerTest, SessionEndFreesThePlayerWithoutStopping) {
    startWithOneSong();
    program->sessionEnd();
    EXPECT_EQ(engine->calls, Calls{});
    EXPECT_TRUE(engine->destroyed);
    EXPECT_TRUE(controller->exiting());
    EXPECT_FALSE(tray()->icon());
}

TEST_F(SequencerTest, ShowForm1ShowsTheWindowAndRestoresIt) {
    startWithOneSong();
    EXPECT_FALSE(form->isVisible());
    form->ShowForm1Click();
    EXPECT_TRUE(form->isVisible());
    form->showMinimized();
    form->ShowForm1Click();
    EXPECT_FALSE(form->isMinimized());
    form->close(); // closing only hides
    EXPECT_FALSE(form->isVisible());
    EXPECT_TRUE(controller->audioPlayer());
}

// ---- songs that cannot be played, and a failing sound output

TEST_F(SequencerTest, ALibrarySongThatFailsIsSkippedWithTheReasonInTheTooltip) {
    makeSongs({"bad.mp3", "good.mp3"});
    writeOptions(songs, true, true);
    ASSERT_TRUE(start());
    showWindow();
    const QString first = form->Edit2->text().trimmed();
    takeCalls();
    reportSongError("not an MPEG audio file");
    Calls calls = takeCalls();
    ASSERT_EQ(calls.size(), 2u);
    EXPECT_EQ(calls[0].rfind("InputOpen " + songs, 0), 0u);
    EXPECT_EQ(calls[1], "Play");
    EXPECT_TRUE(recorder.boxes.empty());
    EXPECT_EQ(trayTip(), form->Edit2->text() + "\nSkipped " + first + ": not an MPEG audio file.");
}

TEST_F(SequencerTest, AChosenFileThatFailsIsReportedAndTheLibraryGoesOn) {
    startWithOneSong();
    program->WMPlayFile("/music/broken.mp3");
    takeCalls();
    reportSongError("Cannot open /music/broken.mp3: No such file or directory");
    EXPECT_EQ(takeCalls(), (Calls{"InputOpen " + songs + "only.mp3", "Play"}));
    ASSERT_EQ(recorder.boxes.size(), 1u);
    EXPECT_EQ(recorder.boxes[0].icon, QMessageBox::Critical);
    EXPECT_EQ(recorder.boxes[0].text, "Cannot open /music/broken.mp3: No such file or directory.");
    EXPECT_EQ(recorder.boxes[0].title, "only.mp3"); // the application title of the moment
}

// A hand-over, a drop, Open File or the media controls' OpenUri of a file that cannot play
// says why and leaves the song that plays alone: no Stop, no other song.
TEST_F(SequencerTest, AChosenFileThatCannotPlayLeavesTheSongAlone) {
    const struct {
        const char* name;
        std::function<void(SequencerTest&, const std::string&)> choose;
    } ways[] = {
        {"second start", [](SequencerTest& t, const std::string& p) { t.program->WMPlayFile(p); }},
        {"drop", [](SequencerTest& t, const std::string& p) { t.form->WMDropFiles({p}); }},
        {"OpenUri",
         [](SequencerTest& t, const std::string& p) {
             emit t.program->mediaControls()->openFileRequested(QByteArray::fromStdString(p));
         }},
        {"Open File",
         [](SequencerTest& t, const std::string& p) {
             auto previous = setOpenFileFunction(
                 [p](QWidget*, const std::string&, const QString&) { return std::optional(p); });
             t.form->OpenFile1Click();
             setOpenFileFunction(previous);
         }},
    };
    startWithOneSong();
    showWindow();
    unplayable["/music/folder"] = "/music/folder is not a regular file";
    for (const auto& way : ways) {
        SCOPED_TRACE(way.name);
        recorder.boxes.clear();
        way.choose(*this, "/music/folder");
        EXPECT_EQ(takeCalls(), Calls{});
        EXPECT_EQ(form->Edit2->text(), " only.mp3");
        expectPlaying();
        ASSERT_EQ(recorder.boxes.size(), 1u);
        EXPECT_EQ(recorder.boxes[0].icon, QMessageBox::Critical);
        EXPECT_EQ(recorder.boxes[0].text, "/music/folder is not a regular file.");
        // One that can play still does.
        way.choose(*this, "/music/good.mp3");
        EXPECT_EQ(takeCalls(), (Calls{"Stop", "InputOpen /music/good.mp3", "Play"}));
        form->PlayFile(songs + "only.mp3");
        takeCalls();
    }
}

TEST_F(SequencerTest, WhileAnErrorIsShownHandOffsAndReportsWaitForIt) {
    startWithOneSong();
    showWindow();
    program->WMPlayFile("/music/missing1.mp3");
    takeCalls();
    int depth = 0;
    int deepest = 0;
    Calls callsInsideBox;
    recorder.onBox = [&](const RecordedBox&) {
        deepest = std::max(deepest, ++depth);
        if (recorder.boxes.size() == 1) {
            // What arrives through the first box's loop: hand-offs from a peer, and reports.
            for (const char* path :
                 {"/music/missing2.mp3", "/music/missing3.mp3", "/music/new.mp3"})
                program->WMPlayFile(path);
            for (int i = 1; i <= 5; ++i)
                showErrorReport(QString("report %1").arg(i));
            callsInsideBox = takeCalls();
        }
        --depth;
    };
    ::testing::internal::CaptureStderr();
    reportSongError("Cannot open /music/missing1.mp3: No such file or directory");
    const std::string said = ::testing::internal::GetCapturedStderr();

    EXPECT_EQ(deepest, 1) << "a box opened inside another";
    EXPECT_EQ(callsInsideBox, (Calls{"InputOpen " + songs + "only.mp3", "Play"}));
    std::vector<QString> texts;
    for (const RecordedBox& box : recorder.boxes)
        texts.push_back(box.text);
    EXPECT_EQ(texts,
              (std::vector<QString>{"Cannot open /music/missing1.mp3: No such file or directory.",
                                    "report 3.", "report 4.", "report 5."}));
    // The newest hand-off plays once the boxes are closed; the older ones were dropped, and
    // stderr says so, as it does for the reports that found no room.
    EXPECT_EQ(takeCalls(), (Calls{"Stop", "InputOpen /music/new.mp3", "Play"}));
    EXPECT_EQ(form->Edit2->text(), " new.mp3");
    for (const char* dropped :
         {"/music/missing2.mp3", "/music/missing3.mp3", "report 1", "report 2"})
        EXPECT_NE(said.find(dropped), std::string::npos) << dropped << " in: " << said;
    EXPECT_EQ(said.find("new.mp3"), std::string::npos) << said;

    // With no box open, a hand-off plays at once.
    recorder.onBox = nullptr;
    program->WMPlayFile("/music/next.mp3");
    EXPECT_EQ(takeCalls(), (Calls{"Stop", "InputOpen /music/next.mp3", "Play"}));
}

// Without repetition every draw of a cycle is a song not tried yet, so the number of tries is
// the number of different songs that failed.
TEST_F(SequencerTest, WhenEverySongFailsPlaybackStopsWithOneMessage) {
    struct Case {
        int songCount;
        int triesBeforeStop;
    };
    for (Case c : {Case{3, 3}, Case{1, 1}, Case{60, PlayerController::MaxFailedSongs}}) {
        SCOPED_TRACE(c.songCount);
        TearDown();
        engine = std::make_shared<EngineRecord>();
        recorder.boxes.clear();
        songs = appFolder + "library" + std::to_string(c.songCount) + "/";
        std::vector<std::string> names;
        for (int i = 0; i < c.songCount; ++i)
            names.push_back(std::to_string(i) + ".mp3");
        makeSongs(names);
        writeOptions(songs, false, true, "mp3");
        ASSERT_TRUE(start());
        showWindow();
        int opens = 1;
        takeCalls();
        for (int i = 0; i < c.triesBeforeStop; ++i) {
            reportSongError("broken");
            Calls calls = takeCalls();
            if (i + 1 < c.triesBeforeStop) {
                ASSERT_EQ(calls.size(), 2u) << i;
                ++opens;
                EXPECT_TRUE(recorder.boxes.empty());
            } else {
                EXPECT_EQ(calls, Calls{"Stop"});
            }
        }
        EXPECT_EQ(opens, c.triesBeforeStop);
        ASSERT_EQ(recorder.boxes.size(), 1u);
        EXPECT_TRUE(recorder.boxes[0].text.startsWith(
            QString("None of the last %1 songs could be played.").arg(c.triesBeforeStop)));
        expectPaused();
        // RESUME, as offered, tries again with a new song (there is nothing paused to go on
        // with), and the display then shows playing.
        reportState(0);
        form->SpeedButton5Click();
        Calls again = takeCalls();
        ASSERT_EQ(again.size(), 3u);
        EXPECT_EQ(again[0], "Stop");
        EXPECT_EQ(again[1].rfind("InputOpen " + songs, 0), 0u);
        EXPECT_EQ(again[2], "Play");
        expectPlaying();
        // Once a song has started, PAUSE pauses again.
        reportState(1);
        form->SpeedButton5Click();
        EXPECT_EQ(takeCalls(), Calls{"Pause"});
        expectPaused();
    }
}

// After the media controls' Stop, RESUME (the button, the menu item, a tray click) plays the
// stopped song again from its start (Stop left it there); once it plays, PAUSE pauses.
TEST_F(SequencerTest, ResumeAfterStopPlaysTheSongAgain) {
    const std::vector<std::pair<const char*, std::function<void()>>> resumes = {
        {"button", [this] { form->SpeedButton5Click(); }},
        {"menu item", [this] { trayMenu()->Pause1->trigger(); }},
        {"tray click",
         [this] {
             tray()->ReadModifiers = [] { return Qt::KeyboardModifiers(); };
             tray()->TrayIconLeftButtonDown();
         }},
    };
    startWithOneSong();
    showWindow();
    for (const auto& [name, resume] : resumes) {
        SCOPED_TRACE(name);
        reportState(1);
        takeCalls();
        controller->Stop();
        reportState(0);
        expectPaused();
        resume();
        EXPECT_EQ(takeCalls(), (Calls{"Stop", "Play"}));
        expectPlaying();
        reportState(1);
        form->SpeedButton5Click();
        EXPECT_EQ(takeCalls(), Calls{"Pause"});
        expectPaused();
    }
}

// While the give-up report is open, every view already shows that playback stopped and why:
// the tray's tooltip no longer reads as if the library went on after a skipped song.
TEST_F(SequencerTest, TheViewsShowTheGivingUpBeforeItsReportOpens) {
    makeSongs({"a.mp3", "b.mp3"});
    writeOptions(songs, false, true);
    ASSERT_TRUE(start());
    showWindow();
    QString tipInBox;
    int imageInBox = -1;
    QString buttonInBox;
    recorder.onBox = [&](const RecordedBox&) {
        tipInBox = trayTip();
        imageInBox = shownImage();
        buttonInBox = form->SpeedButton5->text();
    };
    reportSongError("broken");
    ASSERT_TRUE(recorder.boxes.empty());
    ASSERT_TRUE(trayTip().contains("\nSkipped ")) << trayTip().toStdString();
    reportSongError("not an MPEG audio file");
    ASSERT_EQ(recorder.boxes.size(), 1u);
    EXPECT_EQ(tipInBox, form->Edit2->text() + "\nnot an MPEG audio file.");
    EXPECT_EQ(imageInBox, 2);
    EXPECT_EQ(buttonInBox, "RESUME");
}

TEST_F(SequencerTest, ASongThatPlaysEndsTheRunOfFailures) {
    makeSongs({"a.mp3", "b.mp3"});
    writeOptions(songs, false, false);
    ASSERT_TRUE(start());
    for (int i = 0; i < 5; ++i) {
        reportSongError("broken");
        reportSoundStarted(); // the next song plays (with no view of its progress)
    }
    EXPECT_TRUE(recorder.boxes.empty());
}

// While the output fails the tooltip says why and Play is sent again about once a second; a
// retry that does not fail brings the song's line back. The user's Pause ends the retries.
TEST_F(SequencerTest, AFailingOutputIsRetriedUntilTheSoundIsBack) {
    startWithOneSong();
    const QString songTip = trayTip();
    // The calls made within a few retry intervals (the first ones, when some come).
    const auto waitForRetry = [this](int intervals = 3) {
        QElapsedTimer clock;
        clock.start();
        std::vector<std::string> calls;
        while (calls.empty() &&
               clock.elapsed() < intervals * PlayerController::OutputRetryMilliseconds) {
            QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
            calls = takeCalls();
        }
        return calls;
    };
    reportState(1);
    reportOutputError("No sound output. Cannot connect to the PulseAudio server: Connection "
                      "refused");
    reportState(2);
    EXPECT_EQ(trayTip(), songTip + "\nNo sound output. Cannot connect to the PulseAudio server: "
                                   "Connection refused.");
    EXPECT_EQ(waitForRetry(), Calls{"Play"});
    reportState(1); // the retry fails as well
    reportOutputError("No sound output. Still refused");
    reportState(2);
    EXPECT_TRUE(trayTip().endsWith("\nNo sound output. Still refused.")) << trayTip().toStdString();
    EXPECT_EQ(waitForRetry(), Calls{"Play"});
    reportState(1); // and this one plays
    QElapsedTimer clock;
    clock.start();
    while (trayTip() != songTip && clock.elapsed() < 5 * PlayerController::OutputRetryMilliseconds)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    EXPECT_EQ(trayTip(), songTip);
    EXPECT_EQ(shownImage(), 1);
    EXPECT_EQ(waitForRetry(), Calls{}) << "retried after the sound came back";
    EXPECT_EQ(recorder.boxes.size(), 1u);

    // Failing again, then paused by the user: no more retries.
    reportOutputError("No sound output. Gone again");
    reportState(1);
    controller->pauseResume();
    EXPECT_EQ(takeCalls(), Calls{"Pause"});
    reportState(2);
    EXPECT_EQ(waitForRetry(), Calls{});
}

TEST_F(SequencerTest, OutputFailuresGiveOneMessagePerRunAndNoSkipping) {
    startWithOneSong();
    showWindow();
    reportOutputError("Connection refused");
    reportOutputError("Connection refused");
    form->SpeedButton7Click(); // the next command tries again
    takeCalls();
    reportTimecode(0); // an opened song reports its start before any sound
    reportOutputError("Connection refused");
    EXPECT_EQ(takeCalls(), Calls{}); // nothing skipped
    ASSERT_EQ(recorder.boxes.size(), 1u);
    EXPECT_EQ(recorder.boxes[0].text, "Connection refused.");
    expectPaused(); // the engine waits where the sound stopped
    reportState(2);
    form->SpeedButton5Click(); // RESUME tries again
    EXPECT_EQ(takeCalls(), Calls{"Play"});
    reportSoundStarted(); // sound again
    reportOutputError("Connection refused");
    EXPECT_EQ(recorder.boxes.size(), 2u);
}
