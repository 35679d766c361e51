#pragma once
// The program (TProgram: the controller and its views) on a fake engine in a temporary
// program folder, with every message box recorded, started as the program's main starts it:
// StartBeforeToolkit, then TProgram::start. Shared by the tests of the start-up, the
// sequencer, the tray and the Options dialog.

#include "player/engine/engine.h"
#include "tests/support/fake_engine.h"
#include "gui/shell/application.h"
#include "gui/main_window/form1.h"
#include "gui/tray/tray_menu.h"
#include "gui/tray/tray_view.h"
#include "gui/wiring/program.h"

#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

using kestrune_test::EngineRecord;
using kestrune_test::FakeEngine;

struct RecordedBox {
    QMessageBox::Icon icon;
    QString title;
    QString text;
};

// Installs a recorder in place of the real message boxes for its lifetime.
class MessageBoxRecorder {
public:
    MessageBoxRecorder();
    ~MessageBoxRecorder();
    std::vector<RecordedBox> boxes;
    std::function<void(const RecordedBox&)> onBox; // runs inside the "modal" box

private:
    MessageBoxFunction previous;
};

void writeTestFile(const std::string& path, const std::string& content);
std::string readTestFile(const std::string& path);

class ProgramTest : public ::testing::Test {
public: // the table-driven tests reach in from outside the fixture
    void SetUp() override;
    void TearDown() override;

    // Empty song files (the fake engine never reads them) under the song folder.
    void makeSongs(const std::vector<std::string>& relativePaths);
    // options.ini in the program folder; skin is empty so no picture is needed.
    void writeOptions(const std::string& mp3dir, bool incSubFold = true, bool notRepeat = true,
                      const std::string& ext = "mp3");
    // The controller's setup: the program folder, the fake engine, and a check of chosen files
    // that refuses those in unplayable (with its reason) and takes every other.
    PlayerControllerSetup programSetup();
    std::map<std::string, std::string> unplayable;
    // The start in its two halves, as main and the gui module take them: the steps
    // before the toolkit (StartBeforeToolkit with setup: the options, the engine, the library
    // and the first song, file or a new one) and the program over what they made; then the
    // windows' steps (TProgram::start), true when the program runs on (otherwise endStatus
    // holds the status it ends with).
    void startBeforeWindows(const std::optional<std::string>& file = std::nullopt);
    void startBeforeWindows(const std::optional<std::string>& file, PlayerControllerSetup setup);
    bool startWindows();
    // Both halves.
    bool start(const std::optional<std::string>& file = std::nullopt);
    bool start(const std::optional<std::string>& file, PlayerControllerSetup setup);
    // Opens the main window as the tray menu's Open does (its controls are made when it is
    // first shown).
    void showWindow();

    // An engine report about the open song (or about no song with serial 0).
    void report(kestrune::engine::Notification n, bool currentSong = true);
    void reportState(int state);
    void reportSongError(const std::string& text);
    void reportOutputError(const std::string& text);
    void reportTimecode(int seconds);
    void reportSoundStarted();    // the open song's first sound was written
    void reportVolume(int level); // the engine's output level (belongs to no song)

    std::vector<std::string> takeCalls(); // and forget them
    QString trayTip() const;
    int shownImage() const; // index of ImageList1 that the tray icon shows, -1 none
    TTrayView* tray() const { return program ? program->trayView() : nullptr; }
    TTrayMenu* trayMenu() const { return program ? &program->trayMenu() : nullptr; }

    QTemporaryDir dir;
    std::string appFolder; // with a trailing "/"
    std::string songs;     // the song folder, with a trailing "/"
    std::shared_ptr<EngineRecord> engine = std::make_shared<EngineRecord>();
    MessageBoxRecorder recorder;
    std::optional<std::string> firstArgument; // the file the program was started with
    std::unique_ptr<TProgram> program;
    std::optional<int> endStatus; // set when the start ended the program
    PlayerController* controller = nullptr;
    TForm1* form = nullptr;
};
