// The Options command: a running program (on a fake engine) in a program folder whose path
// holds a blank, a quote, "%" and "$", with HOME and its XDG folders private to the test.
// The dialog is driven while it is modal; what the command did is read from the engine's
// calls and from the files it leaves (the autostart entry, the desktop entry, mimeapps.list).

#include "player/core/options.h"
#include "player/core/player_controller.h"
#include "player/core/random_engine.h"
#include "player/engine/engine.h"
#include "gui/options_dialog/form2.h"
#include "shell_integration_env.h"
#include "support/application_environment.h"
#include "tests/support/fake_engine.h"
#include "gui/shell/application.h"
#include "gui/main_window/form1.h"
#include "gui/wiring/program.h"

#include <QCheckBox>
#include <QDir>
#include <QImage>
#include <QLineEdit>
#include <QPushButton>
#include <QTimer>
#include <functional>
#include <memory>
#include <stdexcept>
#include <sys/stat.h>
#include <unistd.h>

namespace {

using namespace shell_test;

const auto* const environment =
    test_support::addApplicationEnvironment<TApplication>([](TApplication& app) {
        app.setQuitOnLastWindowClosed(false);
        QGuiApplication::setApplicationDisplayName("Kestrune");
    });

// The settings a case starts from, as options.ini holds them.
struct Settings {
    bool runOnStartUp = false;
    bool associate = false;
};

// What the user does in the dialog before pressing Ok or Cancel.
struct DialogInput {
    std::function<void(TForm2&)> edit;
    bool ok = true;
};

std::string programPath() {
    char buffer[4096];
    const ssize_t n = ::readlink("/proc/self/exe", buffer, sizeof buffer);
    return n > 0 ? std::string(buffer, static_cast<size_t>(n)) : std::string();
}

class OptionsCommand : public TempHome {
protected:
    void SetUp() override {
        TempHome::SetUp();
        recorder_ = setMessageBoxFunction(
            [this](QWidget*, QMessageBox::Icon, const QString&, const QString& text) {
                boxes.push_back(text.toStdString());
            });
        appFolder = root + "/Kes \"trune\" 100% $HOME/";
        songsA = root + "/songs/";
        songsB = root + "/other songs/";
        QDir().mkpath(QString::fromStdString(appFolder));
        QDir().mkpath(QString::fromStdString(songsA + "sub"));
        QDir().mkpath(QString::fromStdString(songsB));
        writeFile(songsA + "a.mp3", "");
        writeFile(songsA + "sub/b.mp3", "");
        writeFile(songsB + "c.mp3", "");
        startUpEntry = config + "/autostart/org.kestrune.Kestrune.desktop";
        fileTypeEntry = data + "/applications/org.kestrune.Kestrune.desktop";
        mimeapps = config + "/mimeapps.list";
    }
    void TearDown() override {
        form = nullptr;
        form2 = nullptr;
        controller = nullptr;
        program.reset();
        setMessageBoxFunction(recorder_);
        TempHome::TearDown();
    }

    void writeOptions(const Settings& s) {
        const auto yesNo = [](bool b) { return std::string(b ? "Yes" : "No"); };
        writeFile(appFolder + "options.ini",
                  "[Options]\r\n\r\nmp3dir=" + songsA +
                      "\r\next=mp3\r\nskin=\r\n"
                      "IncSubFold=Yes\r\nNotRepeatSongs=Yes\r\nRunOnStartUp=" +
                      yesNo(s.runOnStartUp) + "\r\nAssociateWithFiles=" + yesNo(s.associate) +
                      "\r\n");
    }

    // The program as it runs after start-up, with the engine's calls so far forgotten.
    void start(const Settings& s = {}) {
        writeOptions(s);
        writeFile(appFolder + "Readme.txt", "Read me.\n");
        PlayerControllerSetup setup;
        setup.appFolder = appFolder;
        setup.engineFactory = kestrune_test::fakeEngineFactory(engine);
        program = std::make_unique<TProgram>(StartBeforeToolkit(std::nullopt, std::move(setup)));
        form = &program->form1();
        controller = &program->controller();
        ASSERT_EQ(program->start(std::nullopt), std::nullopt);
        form2 = program->form2(); // the dialog the Options command shows
        ASSERT_TRUE(boxes.empty()) << boxes.front();
        engine->calls.clear();
    }

    // Runs the Options command; input acts in the open dialog.
    void options(const DialogInput& input) {
        bool dialogShown = false;
        QTimer::singleShot(0, form2, [&] {
            dialogShown = form2->isVisible();
            if (input.edit) {
                input.edit(*form2);
            }
            (input.ok ? form2->Button1 : form2->Button2)->click();
            if (form2->isVisible()) { // Ok refused the folder: leave all the same
                form2->Button2->click();
            }
        });
        form->Options1->trigger(); // the MENU button's item, as a click runs it
        EXPECT_TRUE(dialogShown);
    }

    std::vector<std::string> takeCalls() { return std::exchange(engine->calls, {}); }

    std::string appFolder, songsA, songsB;
    std::string startUpEntry, fileTypeEntry, mimeapps;
    std::shared_ptr<kestrune_test::EngineRecord> engine =
        std::make_shared<kestrune_test::EngineRecord>();
    std::vector<std::string> boxes;
    std::unique_ptr<TProgram> program;
    PlayerController* controller = nullptr;
    TForm1* form = nullptr;
    TForm2* form2 = nullptr;

private:
    MessageBoxFunction recorder_;
};

struct Case {
    const char* name;
    DialogInput input;
    bool newSong;           // the library was rebuilt and a new song started
    bool startUpEntryAfter; // the autostart entry exists afterwards
    bool associatedAfter;   // the desktop entry and the default exist afterwards
};

void PrintTo(const Case& c, std::ostream* os) {
    *os << c.name;
}

void setText(QLineEdit* edit, const std::string& text) {
    edit->setText(QFile::decodeName(QByteArray::fromStdString(text)));
}

class OptionsCases : public OptionsCommand, public ::testing::WithParamInterface<Case> {};

TEST_P(OptionsCases, AppliesWhatChanged) {
    const Case& c = GetParam();
    start();
    const std::string optionsBefore = readFile(appFolder + "options.ini");

    options(c.input);

    EXPECT_TRUE(boxes.empty()) << boxes.front();
    const std::vector<std::string> calls = takeCalls();
    if (c.newSong) {
        ASSERT_EQ(calls.size(), 3u);
        EXPECT_EQ(calls[0], "Stop");
        EXPECT_EQ(calls[1].rfind("InputOpen ", 0), 0u) << calls[1];
        EXPECT_EQ(calls[2], "Play");
    } else {
        EXPECT_TRUE(calls.empty()) << "the song went on being played: " << calls.front();
    }
    EXPECT_EQ(exists(startUpEntry), c.startUpEntryAfter);
    EXPECT_EQ(exists(fileTypeEntry), c.associatedAfter);
    EXPECT_EQ(exists(mimeapps), c.associatedAfter);
    if (!c.input.ok) {
        EXPECT_EQ(readFile(appFolder + "options.ini"), optionsBefore);
    }
}

const DialogInput cancelAfterTyping{[](TForm2& d) {
                                        d.Edit1->setText("/nowhere");
                                        d.CheckBox1->setChecked(false);
                                        d.CheckBox3->setChecked(true);
                                        d.CheckBox4->setChecked(true);
                                    },
                                    false};

INSTANTIATE_TEST_SUITE_P(
    Table, OptionsCases,
    ::testing::Values(
        Case{"Cancel", cancelAfterTyping, false, false, false},
        Case{"OkWithoutChange", {}, false, false, false},
        Case{"RunOnStartUpOn",
             {[](TForm2& d) { d.CheckBox3->setChecked(true); }},
             false,
             true,
             false},
        Case{"AssociateOn", {[](TForm2& d) { d.CheckBox4->setChecked(true); }}, false, false, true},
        Case{"IncludeSubfoldersOff",
             {[](TForm2& d) { d.CheckBox1->setChecked(false); }},
             true,
             false,
             false},
        Case{"NotRepeatSongsOff",
             {[](TForm2& d) { d.CheckBox2->setChecked(false); }},
             true,
             false,
             false},
        Case{"ExtensionLetterCase",
             {[](TForm2& d) { d.Edit2->setText("MP3"); }},
             true,
             false,
             false},
        Case{"FolderWithoutItsDelimiter",
             {[](TForm2& d) {
                 QString folder = d.Edit1->text();
                 folder.chop(1);
                 d.Edit1->setText(folder);
             }},
             true,
             false,
             false}),
    [](const ::testing::TestParamInfo<Case>& info) { return std::string(info.param.name); });

TEST_F(OptionsCommand, OnlyTheLetterCaseOfTheFolder) {
    // The same folder under a name that differs in letter case only.
    const std::string upper = root + "/SONGS";
    ASSERT_EQ(::symlink(songsA.c_str(), upper.c_str()), 0);
    start();
    options({[&](TForm2& d) { setText(d.Edit1, upper + "/"); }});
    const auto calls = takeCalls();
    ASSERT_EQ(calls.size(), 3u);
    EXPECT_EQ(calls[0], "Stop");
    EXPECT_EQ(controller->options()->mp3dir, upper + "/");
    EXPECT_EQ(controller->songList()->front().rfind(upper + "/", 0), 0u)
        << controller->songList()->front();
}

TEST_F(OptionsCommand, AnotherFolderPlaysItsSongNext) {
    start();
    options({[&](TForm2& d) { setText(d.Edit1, songsB); }});
    EXPECT_EQ(takeCalls(),
              (std::vector<std::string>{"Stop", "InputOpen " + songsB + "c.mp3", "Play"}));
    EXPECT_EQ(*controller->songList(), std::vector<std::string>{songsB + "c.mp3"});
}

TEST_F(OptionsCommand, StartUpEntryNamesTheProgramFolder) {
    start();
    options({[](TForm2& d) { d.CheckBox3->setChecked(true); }});
    ASSERT_TRUE(exists(startUpEntry));
    EXPECT_EQ(readFile(startUpEntry),
              "[Desktop Entry]\nType=Application\nName=Kestrune\nExec=\"" + root +
                  "/Kes \\\\\"trune\\\\\" 100%% \\\\$HOME/kestrune\"\nPath=" + root +
                  "/Kes \"trune\" 100% $HOME/\n");
    const auto [status, output] = run("desktop-file-validate " + shellQuote(startUpEntry));
    EXPECT_EQ(status, 0) << output;
    EXPECT_EQ(output, "");
}

TEST_F(OptionsCommand, StartUpEntryFollowsTheSwitchOnEveryOk) {
    start({.runOnStartUp = true});
    ASSERT_FALSE(exists(startUpEntry));
    options({}); // on, missing: made again
    ASSERT_TRUE(exists(startUpEntry));

    options({[](TForm2& d) { d.CheckBox3->setChecked(false); }});
    EXPECT_FALSE(exists(startUpEntry));

    // Off, and an entry of that name appeared meanwhile: removed on the next Ok.
    writeFile(startUpEntry, "[Desktop Entry]\n");
    options({});
    EXPECT_FALSE(exists(startUpEntry));
    EXPECT_TRUE(takeCalls().empty());
}

// Earlier versions named the autostart entry Kestrune.desktop: on the first Ok it takes the
// new name as it is (whatever the user changed in it), or goes when one of the new name exists,
// so that the session never starts the program twice; switched off, both go.
TEST_F(OptionsCommand, TheEarlierStartUpEntryIsTakenOver) {
    const std::string old = config + "/autostart/Kestrune.desktop";
    const std::string theirs =
        "[Desktop Entry]\nType=Application\nName=Mine\nExec=/opt/k/kestrune\n";
    ::mkdir(config.c_str(), 0700);
    ::mkdir((config + "/autostart").c_str(), 0700);
    writeFile(old, theirs);
    start({.runOnStartUp = true});
    options({});
    EXPECT_FALSE(exists(old));
    EXPECT_EQ(readFile(startUpEntry), theirs);

    writeFile(old, theirs);
    options({});
    EXPECT_FALSE(exists(old)) << "both names at once";
    EXPECT_EQ(readFile(startUpEntry), theirs);

    writeFile(old, theirs);
    options({[](TForm2& d) { d.CheckBox3->setChecked(false); }});
    EXPECT_FALSE(exists(old));
    EXPECT_FALSE(exists(startUpEntry));
    EXPECT_TRUE(takeCalls().empty());
}

TEST_F(OptionsCommand, AnEntryThatPointsElsewhereIsLeftAlone) {
    ::mkdir(config.c_str(), 0700);
    ::mkdir((config + "/autostart").c_str(), 0700);
    const std::string theirs = "[Desktop Entry]\nType=Application\nName=Mine\nExec=/usr/bin/true\n";
    writeFile(startUpEntry, theirs);
    start({.runOnStartUp = true});
    options({});
    EXPECT_EQ(readFile(startUpEntry), theirs);
}

TEST_F(OptionsCommand, AssociationNamesTheRunningProgramAndStaysWhenSwitchedOff) {
    ::mkdir(config.c_str(), 0700);
    writeFile(mimeapps,
              "[Default Applications]\ntext/html=firefox.desktop\n"
              "audio/mpeg=vlc.desktop;\n\n[Added Associations]\nimage/png=eog.desktop;\n");
    start();
    options({[](TForm2& d) { d.CheckBox4->setChecked(true); }});
    const std::string entry = readFile(fileTypeEntry);
    EXPECT_NE(entry.find("\nExec=\"" + programPath() + "\" %f\n"), std::string::npos) << entry;
    EXPECT_NE(entry.find("\nMimeType=" + playedMimeTypesValue() + "\n"), std::string::npos)
        << entry;
    const std::string list = "[Default Applications]\ntext/html=firefox.desktop\n"
                             "audio/mpeg=org.kestrune.Kestrune.desktop;\n\n[Added Associations]\n"
                             "image/png=eog.desktop;\n";
    EXPECT_EQ(readFile(mimeapps), list);

    options({[](TForm2& d) { d.CheckBox4->setChecked(false); }});
    EXPECT_EQ(readFile(fileTypeEntry), entry);
    EXPECT_EQ(readFile(mimeapps), list);
    EXPECT_FALSE(controller->options()->AssociateWithFiles);
}

// "Level loudness" turns levelling on and off at once, without a new song or library; an Ok
// that leaves it as it was writes no key for it.
TEST_F(OptionsCommand, LevelLoudnessTakesEffectOnOk) {
    start();
    options({});
    EXPECT_EQ(readFile(appFolder + "options.ini").find("LevelLoudness"), std::string::npos);
    EXPECT_FALSE(controller->levellingLoudness());

    options({[](TForm2& d) { d.CheckBox5->setChecked(true); }});
    EXPECT_TRUE(controller->levellingLoudness());
    EXPECT_NE(readFile(appFolder + "options.ini").find("\r\nLevelLoudness=Yes\r\n"),
              std::string::npos);
    for (const std::string& call : takeCalls())
        EXPECT_EQ(call.find("InputOpen"), std::string::npos) << "a new song: " << call;

    options({[](TForm2& d) { d.CheckBox5->setChecked(false); }});
    EXPECT_FALSE(controller->levellingLoudness());
    EXPECT_NE(readFile(appFolder + "options.ini").find("\r\nLevelLoudness=No\r\n"),
              std::string::npos);
}

TEST_F(OptionsCommand, OnlyTheSkinRepaintsAndTheSongGoesOn) {
    const std::string skin = root + "/skin.jpg";
    QImage picture(40, 30, QImage::Format_RGB32);
    picture.fill(Qt::red);
    ASSERT_TRUE(picture.save(QString::fromStdString(skin), "JPG"));
    start();
    ASSERT_TRUE(form->skinBitmap()->isNull());
    options({[&](TForm2& d) { setText(d.Edit3, skin); }});
    EXPECT_EQ(form->skinBitmap()->size(), QSize(40, 30));
    EXPECT_EQ(controller->options()->skin, skin);
    EXPECT_TRUE(takeCalls().empty());

    // Every Ok reads the picture again, changed or not.
    ASSERT_TRUE(QImage(50, 20, QImage::Format_RGB32).save(QString::fromStdString(skin), "JPG"));
    options({});
    EXPECT_EQ(form->skinBitmap()->size(), QSize(50, 20));
    EXPECT_TRUE(takeCalls().empty());
}

// A new skin that cannot be used (missing, broken, or of a kind that is no skin, which would
// load nothing): Ok says why in the error report and stores nothing, so that the window keeps
// its picture now and after a restart.
TEST_F(OptionsCommand, ANewSkinThatCannotBeUsedIsRefusedWithItsReason) {
    const std::string good = root + "/good.jpg";
    ASSERT_TRUE(QImage(40, 30, QImage::Format_RGB32).save(QString::fromStdString(good), "JPG"));
    const std::string broken = root + "/broken.jpg";
    const std::string whole = readFile(good);
    writeFile(broken, whole.substr(0, whole.size() / 2));
    const std::string png = root + "/skin.png";
    ASSERT_TRUE(QImage(40, 30, QImage::Format_RGB32).save(QString::fromStdString(png), "PNG"));
    struct Case {
        std::string skin;
        std::string reason;
    };
    const std::vector<Case> cases = {
        {root + "/missing.jpg", "Cannot open file " + root + "/missing.jpg"},
        {broken, "Cannot load the picture " + broken + ": "},
        {png, "Cannot use the picture " + png +
                  " as the skin: only .jpg and .bmp pictures can be skins"},
        {root + "/skin", "only .jpg and .bmp pictures can be skins"},
    };
    start();
    options({[&](TForm2& d) { setText(d.Edit3, good); }});
    ASSERT_TRUE(boxes.empty()) << boxes[0];
    ASSERT_EQ(form->skinBitmap()->size(), QSize(40, 30));
    const std::string saved = readFile(appFolder + "options.ini");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.skin);
        boxes.clear();
        options({[&](TForm2& d) {
            setText(d.Edit3, c.skin);
            d.CheckBox3->setChecked(true);
            d.Button1->click();
            EXPECT_TRUE(d.isVisible()) << "Ok closed the dialog";
        }});
        ASSERT_FALSE(boxes.empty());
        EXPECT_NE(boxes[0].find(c.reason), std::string::npos) << boxes[0];
        EXPECT_EQ(controller->options()->skin, good);
        EXPECT_FALSE(controller->options()->RunOnStartUp);
        EXPECT_EQ(readFile(appFolder + "options.ini"), saved);
        EXPECT_EQ(form->skinBitmap()->size(), QSize(40, 30));
        EXPECT_FALSE(exists(startUpEntry));
        EXPECT_TRUE(takeCalls().empty());
    }
}

// A skin that was stored and has become unreadable since is reloaded on every Ok as before:
// the error report with the loader's text ends the command there, and the other settings
// were saved.
TEST_F(OptionsCommand, AStoredSkinThatBecameUnreadableStopsTheCommandThere) {
    const std::string skin = root + "/skin.jpg";
    ASSERT_TRUE(QImage(40, 30, QImage::Format_RGB32).save(QString::fromStdString(skin), "JPG"));
    start();
    options({[&](TForm2& d) { setText(d.Edit3, skin); }});
    ASSERT_TRUE(boxes.empty()) << boxes[0];
    ASSERT_EQ(::unlink(skin.c_str()), 0);
    options({[&](TForm2& d) {
        d.CheckBox3->setChecked(true);
        d.CheckBox1->setChecked(false);
    }});
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_NE(boxes[0].find("Cannot open file " + skin), std::string::npos) << boxes[0];
    EXPECT_NE(readFile(appFolder + "options.ini").find("RunOnStartUp=Yes"), std::string::npos);
    EXPECT_EQ(form->skinBitmap()->size(), QSize(40, 30));
    EXPECT_FALSE(exists(startUpEntry));
    EXPECT_TRUE(takeCalls().empty());
}

// A Save that fails, then Cancel: the settings in memory keep what was typed (the dialog
// shows it next time) while the library plays on from the old ones. The next Ok saves them
// and rebuilds the library, so that the dialog, the file and what plays agree.
TEST_F(OptionsCommand, AfterAFailedSaveAndCancelTheNextOkRebuilds) {
    struct Change {
        const char* name;
        std::function<void(TForm2&)> edit;
        std::function<void()> expectLibrary;
        const char* inFile;
    };
    const std::vector<Change> changes = {
        {"folder", [&](TForm2& d) { setText(d.Edit1, songsB); },
         [this] { EXPECT_EQ(*controller->songList(), std::vector<std::string>{songsB + "c.mp3"}); },
         "mp3dir="},
        {"extension", [](TForm2& d) { setText(d.Edit2, "MP3"); }, nullptr, "ext=MP3\r\n"},
        {"subfolders", [](TForm2& d) { d.CheckBox1->setChecked(false); },
         [this] { EXPECT_EQ(*controller->songList(), std::vector<std::string>{songsA + "a.mp3"}); },
         "IncSubFold=No\r\n"},
        {"no repeat", [](TForm2& d) { d.CheckBox2->setChecked(false); },
         [this] { EXPECT_FALSE(controller->randomEngine()->NoRepeat); }, "NotRepeatSongs=No\r\n"},
    };
    for (const Change& change : changes) {
        SCOPED_TRACE(change.name);
        TearDown();
        SetUp();
        boxes.clear();
        start();
        const std::string ini = appFolder + "options.ini";
        const std::vector<std::string> before = *controller->songList();
        // While the dialog is open, the options file's place is taken by a folder, so that
        // Ok cannot save; the dialog stays open and is cancelled.
        options({[&](TForm2& d) {
            change.edit(d);
            ASSERT_EQ(::unlink(ini.c_str()), 0);
            ASSERT_EQ(::mkdir(ini.c_str(), 0700), 0);
        }});
        ASSERT_EQ(boxes.size(), 1u);
        EXPECT_EQ(boxes[0].rfind("Unable to write to " + ini, 0), 0u) << boxes[0];
        EXPECT_TRUE(takeCalls().empty());
        EXPECT_EQ(*controller->songList(), before);

        ASSERT_EQ(::rmdir(ini.c_str()), 0);
        std::string shown;
        options({[&](TForm2& d) { shown = d.Edit1->text().toStdString(); }}); // a plain Ok
        EXPECT_EQ(shown, controller->options()->mp3dir);
        const auto calls = takeCalls();
        ASSERT_EQ(calls.size(), 3u) << "no new library";
        EXPECT_EQ(calls[0], "Stop");
        EXPECT_EQ(calls[2], "Play");
        if (change.expectLibrary)
            change.expectLibrary();
        const std::string file = readFile(ini);
        EXPECT_NE(file.find(change.inFile), std::string::npos) << file;
        EXPECT_NE(file.find("mp3dir=" + controller->options()->mp3dir + "\r\n"), std::string::npos)
            << file;
        EXPECT_EQ(boxes.size(), 1u);
        // And a further Ok without a change leaves the song alone.
        options({});
        EXPECT_TRUE(takeCalls().empty());
    }
}

TEST_F(OptionsCommand, OptionsFileDeletedWhileRunning) {
    start();
    ASSERT_EQ(::unlink((appFolder + "options.ini").c_str()), 0);
    std::string whileOpen;
    options({[&](TForm2&) { whileOpen = readFile(appFolder + "options.ini"); }, false});
    EXPECT_EQ(whileOpen.rfind("[Options]\r\n\r\nmp3dir=", 0), 0u) << whileOpen;
    EXPECT_NE(whileOpen.find("\r\next=mp3;flac;ogg;oga;opus;wv;wav;aif;aiff;m4a;aac\r\n"),
              std::string::npos)
        << whileOpen;
}

TEST_F(OptionsCommand, AStartUpFolderThatCannotBeMadeIsAnError) {
    start();
    // The config folder's place is taken by a plain file, so no autostart folder can exist.
    const std::string blocked = root + "/not-a-folder";
    writeFile(blocked, "");
    ::setenv("XDG_CONFIG_HOME", blocked.c_str(), 1);
    options({[](TForm2& d) { d.CheckBox3->setChecked(true); }});
    ASSERT_EQ(boxes.size(), 1u) << "no error";
    EXPECT_NE(boxes[0].find(blocked + "/autostart"), std::string::npos) << boxes[0];
    EXPECT_FALSE(exists("/Kestrune.desktop"));
    EXPECT_TRUE(controller->options()->RunOnStartUp); // saved and held all the same
    // Off: there is nothing to remove, and no error.
    options({[](TForm2& d) { d.CheckBox3->setChecked(false); }});
    EXPECT_EQ(boxes.size(), 1u);
}

} // namespace
