#pragma once
// A TForm1 on a fake engine in a temporary program folder, with every message box recorded.
// Shared by the tests of the start-up, the sequencer and the tray handlers.

#include "playback/engine/engine.h"
#include "window/application.h"
#include "window/form1.h"

#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <memory>
#include <optional>
#include <string>
#include <vector>

class TForm2;

// What the fake engine was told, in order ("Open <name>", "Play", "Stop", ...).
struct EngineRecord {
    std::vector<std::string> calls;
    uint64_t lastSerial = 0;
    bool destroyed = false;
};

class FakeEngine : public kestrune::engine::EngineControl {
public:
    explicit FakeEngine(std::shared_ptr<EngineRecord> record) : record(std::move(record)) {}
    ~FakeEngine() override { record->destroyed = true; }
    uint64_t InputOpen(const std::string& name) override {
        record->calls.push_back("Open " + name);
        return ++record->lastSerial;
    }
    void Play() override { record->calls.push_back("Play"); }
    void Pause() override { record->calls.push_back("Pause"); }
    void Stop() override { record->calls.push_back("Stop"); }
    void InputSeek(uint32_t offset, uint32_t range) override {
        record->calls.push_back("Seek " + std::to_string(offset) + "/" + std::to_string(range));
    }
    void SetOutputVolume(int master, int pcm, int balance) override {
        record->calls.push_back("Volume " + std::to_string(master) + " " + std::to_string(pcm) +
                                " " + std::to_string(balance));
    }

private:
    std::shared_ptr<EngineRecord> record;
};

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

class Form1Test : public ::testing::Test {
public: // the table-driven tests reach in from outside the fixture
    void SetUp() override;
    void TearDown() override;

    // Empty song files (the fake engine never reads them) under the song folder.
    void makeSongs(const std::vector<std::string>& relativePaths);
    // options.ini in the program folder; skin is empty so no picture is needed.
    void writeOptions(const std::string& mp3dir, bool incSubFold = true, bool notRepeat = true,
                      const std::string& ext = "mp3");
    // Constructs TForm1 and TForm2 and runs FormCreate.
    void create();
    bool startUp(const std::optional<std::string>& file = std::nullopt);

    // An engine report about the open song (or about no song with serial 0).
    void report(kestrune::engine::Notification n, bool currentSong = true);
    void reportState(int state);
    void reportSongError(const std::string& text);
    void reportOutputError(const std::string& text);
    void reportTimecode(int seconds);

    std::vector<std::string> takeCalls(); // and forget them
    QString trayTip() const;
    int shownImage() const; // index of ImageList1 that the tray icon shows, -1 none

    QTemporaryDir dir;
    std::string appFolder; // with a trailing "/"
    std::string songs;     // the song folder, with a trailing "/"
    std::shared_ptr<EngineRecord> engine = std::make_shared<EngineRecord>();
    MessageBoxRecorder recorder;
    std::unique_ptr<TForm1> form;
    std::unique_ptr<TForm2> form2;
};
