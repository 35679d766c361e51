#include "tests/core/form1_fixture.h"

#include "settings_ui/form2.h"
#include "window/tray_icon.h"

#include <QDir>
#include <QGuiApplication>
#include <fstream>
#include <sstream>

namespace {

class ApplicationEnvironment : public ::testing::Environment {
public:
    void SetUp() override {
        app = std::make_unique<TApplication>(argc, argv);
        app->setQuitOnLastWindowClosed(false);
    }
    void TearDown() override { app.reset(); }

private:
    int argc = 1;
    char name[16] = "kestrune_test";
    char* argv[2] = {name, nullptr};
    std::unique_ptr<TApplication> app;
};
const auto* const environment = ::testing::AddGlobalTestEnvironment(new ApplicationEnvironment);

} // namespace

MessageBoxRecorder::MessageBoxRecorder() {
    previous = SetMessageBoxFunction(
        [this](QWidget*, QMessageBox::Icon icon, const QString& title, const QString& text) {
            boxes.push_back({icon, title, text});
            if (onBox)
                onBox(boxes.back());
        });
}

MessageBoxRecorder::~MessageBoxRecorder() {
    SetMessageBoxFunction(previous);
}

void WriteFile(const std::string& path, const std::string& content) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << content;
    ASSERT_TRUE(out.good()) << path;
}

std::string ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

void Form1Test::SetUp() {
    ASSERT_TRUE(dir.isValid());
    appFolder = QFile::encodeName(dir.path()).toStdString() + "/";
    songs = appFolder + "songs/";
    QDir().mkpath(QFile::decodeName(songs.c_str()));
    QGuiApplication::setApplicationDisplayName("Kestrune");
}

void Form1Test::TearDown() {
    form2.reset();
    form.reset();
}

void Form1Test::makeSongs(const std::vector<std::string>& relativePaths) {
    for (const std::string& relative : relativePaths) {
        const std::string path = songs + relative;
        QDir().mkpath(QFileInfo(QFile::decodeName(path.c_str())).path());
        WriteFile(path, "");
    }
}

void Form1Test::writeOptions(const std::string& mp3dir, bool incSubFold, bool notRepeat,
                             const std::string& ext) {
    auto yesNo = [](bool b) { return std::string(b ? "Yes" : "No"); };
    WriteFile(appFolder + "options.ini", "[Options]\r\n\r\nmp3dir=" + mp3dir + "\r\next=" + ext +
                                             "\r\nskin=\r\nIncSubFold=" + yesNo(incSubFold) +
                                             "\r\nNotRepeatSongs=" + yesNo(notRepeat) +
                                             "\r\nRunOnStartUp=No\r\nAssociateWithFiles=No\r\n");
}

void Form1Test::create() {
    auto record = engine;
    TForm1Setup setup;
    setup.appFolder = appFolder;
    setup.engineFactory = [record](kestrune::engine::PostFunction) {
        return std::make_unique<FakeEngine>(record);
    };
    form = std::make_unique<TForm1>(std::move(setup));
    form->FormCreate();
    form2 = std::make_unique<TForm2>();
    form->Form2 = form2.get();
    form2->Options = form->Options.get();
}

bool Form1Test::startUp(const std::optional<std::string>& file) {
    return form->StartUp(file);
}

void Form1Test::report(kestrune::engine::Notification n, bool currentSong) {
    n.serial = currentSong ? engine->lastSerial : 0;
    form->AudioPlayer->HandleNotification(n);
}

void Form1Test::reportState(int state) {
    kestrune::engine::Notification n;
    n.kind = kestrune::engine::Notification::Kind::PlayerState;
    n.state = state;
    report(n);
}

void Form1Test::reportSongError(const std::string& text) {
    kestrune::engine::Notification n;
    n.kind = kestrune::engine::Notification::Kind::InputError;
    n.message = text;
    report(n);
}

void Form1Test::reportOutputError(const std::string& text) {
    kestrune::engine::Notification n;
    n.kind = kestrune::engine::Notification::Kind::OutputError;
    n.message = text;
    report(n);
}

void Form1Test::reportTimecode(int seconds) {
    kestrune::engine::Notification n;
    n.kind = kestrune::engine::Notification::Kind::InputTimecode;
    n.minutes = static_cast<uint8_t>(seconds / 60);
    n.seconds = static_cast<uint8_t>(seconds % 60);
    report(n);
}

std::vector<std::string> Form1Test::takeCalls() {
    return std::exchange(engine->calls, {});
}

QString Form1Test::trayTip() const {
    return form->TrayIcon ? form->TrayIcon->tip() : QString();
}

int Form1Test::shownImage() const {
    if (!form->TrayIcon)
        return -1;
    const qint64 key = form->TrayIcon->picture().cacheKey();
    for (int i = 0; i < 3; ++i)
        if (form->ImageList1[static_cast<size_t>(i)].cacheKey() == key)
            return i;
    return -1;
}
