// Start-up: FormCreate, StartUp, LoadSongs and the hand-over of a second start.

#include "aux_windows/form3.h"
#include "aux_windows/form4.h"
#include "core/options.h"
#include "core/random_engine.h"
#include "settings_ui/form2.h"
#include "tests/support/program_fixture.h"
#include "window/controls.h"
#include "window/tray_icon.h"

#include <QCheckBox>
#include <QGuiApplication>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTimer>
#include <QToolButton>
#include <stdexcept>
#include <unistd.h>

using Calls = std::vector<std::string>;

namespace {

// Compared as a whole with the warning box's text, so the wording, the space before the line
// breaks and the order within each \n\r pair must all match what the program shows.
const QString kNoSongsText = "No mp3 files have been found in current folder. \n\r\n\r"
                             "Specify a folder containing mp3s files in the folowing dialog box.";

// True only when all five controls are enabled. EXPECT_FALSE on it therefore passes as soon as one
// of them is disabled; it does not prove that all are.
bool skinControlsEnabled(const TForm2& f) {
    return f.Label3->isEnabled() && f.Edit3->isEnabled() && f.BitBtn2->isEnabled() &&
           f.CheckBox3->isEnabled() && f.CheckBox4->isEnabled();
}

} // namespace

// Fixture for tests that may meet the Options dialog during a start. The two flags begin at the
// opposite of what the tests expect, so a dialog that never opened fails the checks instead of
// passing them by default.
class StartUpTest : public ProgramTest {
protected:
    // Answers the next Options dialog: with a folder to type, Ok; without, Cancel. Records
    // whether the dialog offered the skin and shell controls.
    void answerDialog(std::optional<std::string> folder) {
        // A zero timer runs its lambda only once an event loop turns, so the answer has to be
        // queued before the call that opens the dialog, and after create(), because form2 is the
        // timer's context. The folder is captured by value since the parameter is gone by the time
        // the lambda runs.
        QTimer::singleShot(0, form2, [this, folder] {
            // Both flags are read before the click, because the answer ends the dialog and what
            // follows may change its controls.
            dialogShown = form2->isVisible();
            dialogOfferedEverything = skinControlsEnabled(*form2);
            if (folder) {
                form2->Edit1->setText(QString::fromStdString(*folder));
                form2->Button1->click();
            } else {
                form2->Button2->click();
            }
        });
    }
    bool dialogShown = false;
    bool dialogOfferedEverything = true;
};

TEST_F(StartUpTest, AStartWithoutArgumentPlaysARandomSongWithNoWindow) {
    // With a single song in the folder the random draw has one possible result, so the exact path
    // can be expected below.
    makeSongs({"only.mp3"});
    writeOptions(songs);
    create();
    EXPECT_FALSE(skinControlsEnabled(*form2));
    ASSERT_TRUE(startUp());
    EXPECT_EQ(takeCalls(), (Calls{"Stop", "InputOpen " + songs + "only.mp3", "Play"}));
    EXPECT_FALSE(form->isVisible());
    ASSERT_TRUE(tray());
    EXPECT_EQ(trayTip(), " only.mp3");
    EXPECT_EQ(shownImage(), 1);
    EXPECT_TRUE(skinControlsEnabled(*form2));
    EXPECT_TRUE(recorder.boxes.empty());
}

// The Options dialog, About and Readme are made when first wanted, long after the start; they
// show what a start that made them at once would have shown.
TEST_F(StartUpTest, TheOtherWindowsMadeAfterTheStartShowWhatTheStartSaw) {
    makeSongs({"only.mp3"});
    writeOptions(songs);
    // The steps are called one by one here, so that form2() can be checked between construction
    // and CreateOtherForms().
    program = std::make_unique<TProgram>(programSetup());
    controller = &program->controller();
    EXPECT_EQ(program->form2(), nullptr); // nothing to make before CreateOtherForms
    program->FormCreate();
    program->CreateOtherForms();
    ASSERT_TRUE(startUp());
    // Rewritten before form4() is first asked for: a window that read the file when made would
    // show this text instead of the one expected below.
    WriteFile(appFolder + "Readme.txt", "Changed after the start.\n");

    TForm2* const options = program->form2();
    ASSERT_NE(options, nullptr);
    EXPECT_TRUE(skinControlsEnabled(*options));
    EXPECT_EQ(options->Options, controller->options());
    EXPECT_EQ(program->form2(), options); // made once
    ASSERT_NE(program->form3(), nullptr);
    ASSERT_NE(program->form4(), nullptr);
    EXPECT_EQ(program->form4()->Memo1->toPlainText(), "Read me.\n"); // as read at start
    EXPECT_TRUE(recorder.boxes.empty());
}

TEST_F(StartUpTest, AReadmeMissingAtStartIsReportedThenAndItsWindowStaysEmpty) {
    makeSongs({"only.mp3"});
    writeOptions(songs);
    // Removed before create(), which is where the missing file is reported: the box is already
    // there before startUp() runs.
    ASSERT_EQ(::unlink((appFolder + "Readme.txt").c_str()), 0);
    create();
    ASSERT_EQ(recorder.boxes.size(), 1u);
    EXPECT_EQ(recorder.boxes[0].text,
              QString::fromStdString("Cannot open file " + appFolder + "Readme.txt."));
    ASSERT_TRUE(startUp());

    // The file exists again before the window is first asked for, so an empty memo shows that it
    // is not read a second time. The box count staying at one shows that nothing is reported again
    // either.
    WriteFile(appFolder + "Readme.txt", "There now.\n");
    ASSERT_NE(program->form4(), nullptr);
    EXPECT_TRUE(program->form4()->Memo1->toPlainText().isEmpty());
    EXPECT_EQ(recorder.boxes.size(), 1u);
}

TEST_F(StartUpTest, AStartWithAFilePlaysThatFile) {
    makeSongs({"only.mp3"});
    writeOptions(songs);
    create();
    ASSERT_TRUE(startUp("/music/chosen one.mp3"));
    EXPECT_EQ(takeCalls(), (Calls{"Stop", "InputOpen /music/chosen one.mp3", "Play"}));
    EXPECT_EQ(trayTip(), " chosen one.mp3");
}

TEST_F(StartUpTest, NoSongsAndCancelEndsWithoutTrayIconOrSound) {
    writeOptions(songs); // the folder is empty
    create();
    answerDialog(std::nullopt);
    EXPECT_FALSE(startUp("/music/chosen.mp3"));
    ASSERT_EQ(recorder.boxes.size(), 1u);
    EXPECT_EQ(recorder.boxes[0].icon, QMessageBox::Warning);
    EXPECT_EQ(recorder.boxes[0].title, "Warning");
    EXPECT_EQ(recorder.boxes[0].text, kNoSongsText);
    EXPECT_TRUE(dialogShown);
    EXPECT_FALSE(dialogOfferedEverything);
    EXPECT_TRUE(controller->exiting());
    // Holds both when there is no tray object and when there is one without an icon.
    EXPECT_FALSE(tray() && tray()->icon());
    EXPECT_EQ(engine->calls, Calls{"Stop"}); // Exit's stop; the file was not played
}

TEST_F(StartUpTest, NoSongsThenAFolderWithSongsPlaysTheFile) {
    // The options name a folder other than the one holding only.mp3, so the first search finds
    // nothing and the dialog opens; the answer then types the folder that has the song.
    writeOptions(appFolder + "empty");
    makeSongs({"only.mp3"});
    create();
    answerDialog(songs);
    ASSERT_TRUE(startUp("/music/chosen.mp3"));
    // Only the first search warned; the one after the dialog found the song.
    EXPECT_EQ(recorder.boxes.size(), 1u);
    EXPECT_EQ(takeCalls(), (Calls{"Stop", "InputOpen /music/chosen.mp3", "Play"}));
    ASSERT_EQ(controller->songList()->size(), 1u);
    EXPECT_EQ(controller->options()->mp3dir, songs);
    // When the file ends, the library takes over.
    reportState(3);
    EXPECT_EQ(takeCalls(), (Calls{"InputOpen " + songs + "only.mp3", "Play"}));
}

TEST_F(StartUpTest, AFolderThatEmptiesBetweenTheTwoSearchesIsTreatedAsEmpty) {
    makeSongs({"only.mp3"});
    writeOptions(songs);
    PlayerControllerSetup setup = programSetup();
    // Leaves the result list untouched, so this search finds nothing although only.mp3 is on the
    // disk.
    setup.findFiles = [](const std::string&, const std::string&, bool, std::vector<std::string>&) {
    };
    create(std::move(setup));
    answerDialog(std::nullopt);
    EXPECT_FALSE(form->LoadSongs());
    EXPECT_EQ(recorder.boxes.size(), 1u);
    EXPECT_TRUE(dialogShown);
    EXPECT_TRUE(controller->songList()->empty());
    EXPECT_GE(controller->randomEngine()->min(), 0); // never the range -1..-1
    EXPECT_GE(controller->randomEngine()->max(), 0);
}

TEST_F(StartUpTest, AFailedReloadKeepsTheLibrary) {
    makeSongs({"a.mp3", "b.mp3"});
    writeOptions(songs);
    create();
    ASSERT_TRUE(startUp());
    // A copy, not a reference: a reload that changed the list in place would otherwise be compared
    // with itself.
    const std::vector<std::string> before = *controller->songList();
    controller->options()->mp3dir = appFolder + "nowhere";
    answerDialog(std::nullopt);
    EXPECT_FALSE(form->LoadSongs());
    EXPECT_EQ(*controller->songList(), before);
    // The upper bound is the last index of the kept library: two songs give 0..1.
    EXPECT_EQ(controller->randomEngine()->max(), 1);
}

TEST_F(StartUpTest, FormCreateWritesTheDefaultOptionsFileBesideTheProgram) {
    // No options are written beforehand, so the file read below comes from create() itself.
    create();
    const std::string ini = ReadFile(appFolder + "options.ini");
    // The line breaks on both sides make the search match the whole line, not just a part of a
    // longer one.
    EXPECT_NE(ini.find("\r\nskin=" + appFolder + "skin_default.jpg\r\n"), std::string::npos) << ini;
    EXPECT_EQ(controller->options()->IniFileName, appFolder + "options.ini");
    EXPECT_EQ(controller->options()->ext, "mp3");
    EXPECT_TRUE(controller->options()->IncSubFold);
}

TEST_F(StartUpTest, AnInstalledProgramKeepsItsOptionsInTheConfigFolder) {
    // A program folder the user cannot write to (here: one that does not exist).
    appFolder = "/nonexistent-kestrune-program/";
    const std::string config = QFile::encodeName(dir.path()).toStdString() + "/config";
    qputenv("XDG_CONFIG_HOME", QByteArray::fromStdString(config));
    create();
    // Unset before the first ASSERT, which would leave the test early and let the variable reach
    // later tests.
    qunsetenv("XDG_CONFIG_HOME");
    ASSERT_TRUE(controller->options());
    EXPECT_EQ(controller->options()->IniFileName, config + "/kestrune/options.ini");
    // Only the options file moves to the config folder; the default skin is still named beside the
    // program.
    EXPECT_EQ(controller->options()->skin, "/nonexistent-kestrune-program/skin_default.jpg");
    const std::string ini = ReadFile(config + "/kestrune/options.ini");
    EXPECT_NE(ini.find("\r\nskin=/nonexistent-kestrune-program/skin_default.jpg\r\n"),
              std::string::npos)
        << ini;
}

TEST_F(StartUpTest, AnEngineThatCannotStartIsReportedAndNothingElseIsMade) {
    PlayerControllerSetup setup = programSetup();
    setup.engineFactory =
        [](kestrune::engine::PostFunction) -> std::unique_ptr<kestrune::engine::EngineControl> {
        throw std::runtime_error("Cannot Start Audio Player");
    };
    // The exception does not leave create(): it arrives as a box, with the full stop added that
    // the thrown text lacks.
    create(std::move(setup));
    ASSERT_EQ(recorder.boxes.size(), 1u);
    EXPECT_EQ(recorder.boxes[0].icon, QMessageBox::Critical);
    EXPECT_EQ(recorder.boxes[0].title, "Kestrune");
    EXPECT_EQ(recorder.boxes[0].text, "Cannot Start Audio Player.");
    EXPECT_FALSE(controller->audioPlayer());
    EXPECT_FALSE(controller->options()); // the steps after the failing one did not run
    EXPECT_FALSE(program->StartUp(std::nullopt));
}

TEST_F(StartUpTest, AHandOverDuringTheStartUpDialogPlaysWithoutATrayIcon) {
    writeOptions(songs); // no songs yet
    create();
    // Called after create() but without startUp(), so no library has been loaded at this point.
    program->WMPlayFile("/music/early.mp3");
    EXPECT_EQ(takeCalls(), (Calls{"Stop", "InputOpen /music/early.mp3", "Play"}));
    reportState(3); // it ends before the library exists: nothing to draw from
    EXPECT_EQ(takeCalls(), Calls{});
    program->WMPlayFile(""); // nothing readable arrived
    // Not even a Stop is recorded, so an empty hand-over would not cut off a song that is playing.
    EXPECT_EQ(takeCalls(), Calls{});
}
