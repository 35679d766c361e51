#pragma once
// The program (TProgram: the controller and its views) on a fake engine in a temporary
// program folder, with every message box recorded. Shared by the tests of the start-up, the
// sequencer, the tray and the Options dialog.

#include "playback/engine/engine.h"
#include "tests/support/fake_engine.h"
#include "window/application.h"
#include "window/form1.h"
#include "window/tray_view.h"
#include "windows_module/program.h"

#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <memory>
#include <optional>
#include <string>
#include <vector>

class TForm2;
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

void WriteFile(const std::string& path, const std::string& content);
std::string ReadFile(const std::string& path);

class ProgramTest : public ::testing::Test {
public: // the table-driven tests reach in from outside the fixture
    void SetUp() override;
    void TearDown() override;

    // Empty song files (the fake engine never reads them) under the song folder.
    void makeSongs(const std::vector<std::string>& relativePaths);
    // options.ini in the program folder; skin is empty so no picture is needed.
    void writeOptions(const std::string& mp3dir, bool incSubFold = true, bool notRepeat = true,
                      const std::string& ext = "mp3");
    // The controller's setup: the program folder and the fake engine.
    PlayerControllerSetup programSetup();
    // Constructs the program, runs FormCreate and makes the other forms.
    void create();
    void create(PlayerControllerSetup setup);
    bool startUp(const std::optional<std::string>& file = std::nullopt);

    // An engine report about the open song (or about no song with serial 0).
    void report(kestrune::engine::Notification n, bool currentSong = true);
    void reportState(int state);
    void reportSongError(const std::string& text);
    void reportOutputError(const std::string& text);
    void reportTimecode(int seconds);
    void reportVolume(int level); // the engine's output level (belongs to no song)

    std::vector<std::string> takeCalls(); // and forget them
    QString trayTip() const;
    int shownImage() const; // index of ImageList1 that the tray icon shows, -1 none
    TTrayView* tray() const { return program ? program->trayView() : nullptr; }

    QTemporaryDir dir;
    std::string appFolder; // with a trailing "/"
    std::string songs;     // the song folder, with a trailing "/"
    std::shared_ptr<EngineRecord> engine = std::make_shared<EngineRecord>();
    MessageBoxRecorder recorder;
    std::unique_ptr<TProgram> program;
    PlayerController* controller = nullptr;
    TForm1* form = nullptr;
    TForm2* form2 = nullptr;
};
