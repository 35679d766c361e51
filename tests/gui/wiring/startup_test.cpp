// Start-up as the program takes it (the steps before the toolkit, then the windows' start),
// LoadSongs and the hand-over of a second start.

#include "gui/about_readme/form3.h"
#include "gui/about_readme/form4.h"
#include "player/core/options.h"
#include "player/core/random_engine.h"
#include "gui/options_dialog/form2.h"
#include "tests/support/program_fixture.h"
#include "gui/main_window/controls.h"
#include "gui/tray/tray_icon.h"

#include <QApplication>
#include <QCheckBox>
#include <QGuiApplication>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTimer>
#include <QToolButton>
#include <functional>
#include <memory>
#include <stdexcept>
#include <unistd.h>

using Calls = std::vector<std::string>;

namespace {

const QString kNoSongsText = "No mp3 files have been found in current folder. \n\r\n\r"
                             "Specify a folder containing mp3s files in the folowing dialog box.";

bool skinControlsEnabled(const TForm2& f) {
    return f.Label3->isEnabled() && f.Edit3->isEnabled() && f.BitBtn2->isEnabled() &&
           f.CheckBox3->isEnabled() && f.CheckBox4->isEnabled();
}

} // namespace

class StartUpTest : public ProgramTest {
protected:
    // Answers the Options dialog when it shows (the start's question for a song folder):
    // whileOpen runs first, inside it; then with a folder to type, Ok; without, Cancel.
    // Records that the dialog showed and whether it offered the skin and shell controls.
    void answerDialog(std::optional<std::string> folder, std::function<void()> whileOpen = {}) {
        dialogWatch = std::make_unique<QTimer>();
        dialogWatch->setInterval(5);
        QObject::connect(dialogWatch.get(), &QTimer::timeout, [this, folder, whileOpen] {
            auto* dialog = qobject_cast<TForm2*>(QApplication::activeModalWidget());
            if (!dialog || !dialog->isVisible())
                return;
            dialogWatch->stop();
            dialogShown = true;
            dialogOfferedEverything = skinControlsEnabled(*dialog);
            if (whileOpen)
                whileOpen();
            if (folder) {
                dialog->Edit1->setText(QString::fromStdString(*folder));
                dialog->Button1->click();
            } else {
                dialog->Button2->click();
            }
        });
        dialogWatch->start();
    }
    std::unique_ptr<QTimer> dialogWatch;
    bool dialogShown = false;
    bool dialogOfferedEverything = true;
};

TEST_F(StartUpTest, AStartWithoutArgumentPlaysARandomSongWithNoWindow) {
    makeSongs({"only.mp3"});
    writeOptions(songs);
    ASSERT_TRUE(start());
    EXPECT_EQ(takeCalls(), (Calls{"Stop", "InputOpen " + songs + "only.mp3", "Play"}));
    EXPECT_FALSE(form->isVisible());
    ASSERT_TRUE(tray());
    EXPECT_EQ(trayTip(), " only.mp3");
    EXPECT_EQ(shownImage(), 1);
    ASSERT_NE(program->form2(), nullptr);
    EXPECT_TRUE(skinControlsEnabled(*program->form2()));
    EXPECT_TRUE(recorder.boxes.empty());
    // The song started before the window existed; opened, the window shows it playing.
    showWindow();
    EXPECT_EQ(form->windowTitle(), "only.mp3");
    EXPECT_EQ(form->Edit2->text(), " only.mp3");
    EXPECT_EQ(form->SpeedButton5->text(), "PAUSE");
    EXPECT_EQ(trayMenu()->Pause1->text(), "     Pause     ");
}

// The Options dialog, About and Readme are made when first wanted, long after the start; they
// show what a start that made them at once would have shown.
TEST_F(StartUpTest, TheOtherWindowsMadeAfterTheStartShowWhatTheStartSaw) {
    makeSongs({"only.mp3"});
    writeOptions(songs);
    startBeforeWindows();
    EXPECT_EQ(program->form2(), nullptr); // nothing to make before the windows' start
    ASSERT_TRUE(startWindows());
    writeTestFile(appFolder + "Readme.txt", "Changed after the start.\n");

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

// The first song then waits for the windows, which report the file; the song plays all the
// same.
TEST_F(StartUpTest, AReadmeMissingAtStartIsReportedThenAndItsWindowStaysEmpty) {
    makeSongs({"only.mp3"});
    writeOptions(songs);
    ASSERT_EQ(::unlink((appFolder + "Readme.txt").c_str()), 0);
    ASSERT_TRUE(start());
    ASSERT_EQ(recorder.boxes.size(), 1u);
    EXPECT_EQ(recorder.boxes[0].text,
              QString::fromStdString("Cannot open file " + appFolder + "Readme.txt."));
    EXPECT_EQ(takeCalls(), (Calls{"Stop", "InputOpen " + songs + "only.mp3", "Play"}));

    writeTestFile(appFolder + "Readme.txt", "There now.\n");
    ASSERT_NE(program->form4(), nullptr);
    EXPECT_TRUE(program->form4()->Memo1->toPlainText().isEmpty());
    EXPECT_EQ(recorder.boxes.size(), 1u);
}

TEST_F(StartUpTest, AStartWithAFilePlaysThatFile) {
    makeSongs({"only.mp3"});
    writeOptions(songs);
    ASSERT_TRUE(start("/music/chosen one.mp3"));
    EXPECT_EQ(takeCalls(), (Calls{"Stop", "InputOpen /music/chosen one.mp3", "Play"}));
    EXPECT_EQ(trayTip(), " chosen one.mp3");
}

TEST_F(StartUpTest, NoSongsAndCancelEndsWithoutTrayIconOrSound) {
    writeOptions(songs); // the folder is empty
    answerDialog(std::nullopt);
    EXPECT_FALSE(start("/music/chosen.mp3"));
    EXPECT_EQ(endStatus, 0); // the user's choice, not a failure
    ASSERT_EQ(recorder.boxes.size(), 1u);
    EXPECT_EQ(recorder.boxes[0].icon, QMessageBox::Warning);
    EXPECT_EQ(recorder.boxes[0].title, "Warning");
    EXPECT_EQ(recorder.boxes[0].text, kNoSongsText);
    EXPECT_TRUE(dialogShown);
    EXPECT_FALSE(dialogOfferedEverything);
    EXPECT_TRUE(controller->exiting());
    EXPECT_FALSE(tray() && tray()->icon());
    EXPECT_EQ(engine->calls, Calls{"Stop"}); // Exit's stop; the file was not played
}

TEST_F(StartUpTest, NoSongsThenAFolderWithSongsPlaysTheFile) {
    writeOptions(appFolder + "empty");
    makeSongs({"only.mp3"});
    answerDialog(songs);
    ASSERT_TRUE(start("/music/chosen.mp3"));
    EXPECT_TRUE(dialogShown);
    // Asked during the start, the dialog offered the song folder's settings only; the same
    // dialog offers everything once the program runs.
    EXPECT_FALSE(dialogOfferedEverything);
    ASSERT_NE(program->form2(), nullptr);
    EXPECT_TRUE(skinControlsEnabled(*program->form2()));
    EXPECT_EQ(recorder.boxes.size(), 1u);
    EXPECT_EQ(takeCalls(), (Calls{"Stop", "InputOpen /music/chosen.mp3", "Play"}));
    ASSERT_EQ(controller->songList()->size(), 1u);
    EXPECT_EQ(controller->options()->mp3dir, songs);
    // When the file ends, the library takes over.
    reportState(3);
    EXPECT_EQ(takeCalls(), (Calls{"InputOpen " + songs + "only.mp3", "Play"}));
}

// The session ends (SIGTERM, the session manager) while the start asks for a folder: the
// program ends as the session's end always ends it, cleanly and without a tray icon.
TEST_F(StartUpTest, TheSessionEndingDuringTheFolderQuestionEndsTheStartCleanly) {
    writeOptions(songs); // the folder is empty
    answerDialog(std::nullopt, [this] { program->sessionEnd(); });
    EXPECT_FALSE(start("/music/chosen.mp3"));
    // The session's end told the running loops to end, and Qt ends every loop started later
    // at once until the application's own loop has run: run it once, for the tests after
    // this one.
    QTimer::singleShot(0, qApp, [] { QCoreApplication::exit(0); });
    QCoreApplication::exec();
    EXPECT_TRUE(dialogShown);
    EXPECT_EQ(endStatus, 0);
    EXPECT_TRUE(controller->exiting());
    EXPECT_TRUE(engine->destroyed);
    EXPECT_EQ(engine->calls, Calls{}); // the file was not played
    EXPECT_FALSE(tray());
    EXPECT_EQ(recorder.boxes.size(), 1u); // the warning only
}

TEST_F(StartUpTest, AFolderThatEmptiesBetweenTheTwoSearchesIsTreatedAsEmpty) {
    makeSongs({"only.mp3"});
    writeOptions(songs);
    PlayerControllerSetup setup = programSetup();
    setup.findFiles = [](const std::string&, const std::string&, bool, std::vector<std::string>&) {
    };
    // What the library holds while the user is asked for another folder.
    bool libraryEmpty = false;
    int32_t min = -1;
    int32_t max = -1;
    answerDialog(std::nullopt, [&] {
        libraryEmpty = controller->songList()->empty();
        min = controller->randomEngine()->min();
        max = controller->randomEngine()->max();
    });
    EXPECT_FALSE(start(std::nullopt, std::move(setup)));
    EXPECT_EQ(recorder.boxes.size(), 1u);
    EXPECT_TRUE(dialogShown);
    EXPECT_TRUE(libraryEmpty);
    EXPECT_GE(min, 0); // never the range -1..-1
    EXPECT_GE(max, 0);
    EXPECT_EQ(engine->calls, Calls{"Stop"}); // nothing played
}

TEST_F(StartUpTest, AFailedReloadKeepsTheLibrary) {
    makeSongs({"a.mp3", "b.mp3"});
    writeOptions(songs);
    ASSERT_TRUE(start());
    const std::vector<std::string> before = *controller->songList();
    controller->options()->mp3dir = appFolder + "nowhere";
    answerDialog(std::nullopt);
    EXPECT_FALSE(program->library().LoadSongs());
    EXPECT_EQ(*controller->songList(), before);
    EXPECT_EQ(controller->randomEngine()->max(), 1);
}

// The steps before the windows suffice: the default song folder is the documents folder of
// whoever runs the test.
TEST_F(StartUpTest, TheStartWritesTheDefaultOptionsFileBesideTheProgram) {
    startBeforeWindows();
    const std::string ini = readTestFile(appFolder + "options.ini");
    EXPECT_NE(ini.find("\r\nskin=" + appFolder + "skin_default.jpg\r\n"), std::string::npos) << ini;
    EXPECT_EQ(controller->options()->IniFileName, appFolder + "options.ini");
    EXPECT_EQ(controller->options()->ext, "mp3;flac;ogg;oga;opus;wv;wav;aif;aiff;m4a;aac");
    EXPECT_TRUE(controller->options()->IncSubFold);
}

TEST_F(StartUpTest, AnInstalledProgramKeepsItsOptionsInTheConfigFolder) {
    // A program folder the user cannot write to (here: one that does not exist).
    appFolder = "/nonexistent-kestrune-program/";
    const std::string config = QFile::encodeName(dir.path()).toStdString() + "/config";
    qputenv("XDG_CONFIG_HOME", QByteArray::fromStdString(config));
    startBeforeWindows();
    qunsetenv("XDG_CONFIG_HOME");
    ASSERT_TRUE(controller->options());
    EXPECT_EQ(controller->options()->IniFileName, config + "/kestrune/options.ini");
    EXPECT_EQ(controller->options()->skin, "/nonexistent-kestrune-program/skin_default.jpg");
    const std::string ini = readTestFile(config + "/kestrune/options.ini");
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
    EXPECT_FALSE(start(std::nullopt, std::move(setup)));
    EXPECT_EQ(endStatus, 1);
    ASSERT_EQ(recorder.boxes.size(), 1u);
    EXPECT_EQ(recorder.boxes[0].icon, QMessageBox::Critical);
    EXPECT_EQ(recorder.boxes[0].title, "Kestrune");
    EXPECT_EQ(recorder.boxes[0].text, "Cannot Start Audio Player.");
    EXPECT_FALSE(controller->audioPlayer());
    EXPECT_FALSE(controller->options()); // the steps after the failing one did not run
    EXPECT_FALSE(tray());
}

TEST_F(StartUpTest, AHandOverDuringTheStartUpDialogPlaysWithoutATrayIcon) {
    writeOptions(songs); // no songs yet
    answerDialog(std::nullopt, [this] {
        EXPECT_FALSE(tray());
        program->WMPlayFile("/music/early.mp3");
        EXPECT_EQ(takeCalls(), (Calls{"Stop", "InputOpen /music/early.mp3", "Play"}));
        reportState(3); // it ends before the library exists: nothing to draw from
        EXPECT_EQ(takeCalls(), Calls{});
        program->WMPlayFile(""); // nothing readable arrived
        EXPECT_EQ(takeCalls(), Calls{});
    });
    EXPECT_FALSE(start());
    EXPECT_TRUE(dialogShown);
}
