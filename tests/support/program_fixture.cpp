#include "tests/support/program_fixture.h"

#include "support/application_environment.h"

#include <QDir>
#include <QGuiApplication>
#include <fstream>
#include <sstream>

namespace {

// By default Qt quits the application when its last window closes; here closing a window must
// leave it running.
const auto* const environment = test_support::addApplicationEnvironment<TApplication>(
    [](TApplication& app) { app.setQuitOnLastWindowClosed(false); });

} // namespace

// The installed function holds this object's address, so the recorder must stay in place until its
// destructor puts the previous function back.
MessageBoxRecorder::MessageBoxRecorder() {
    previous = setMessageBoxFunction(
        [this](QWidget*, QMessageBox::Icon icon, const QString& title, const QString& text) {
            // Stored before onBox runs, so the callback already finds the box in boxes. The
            // reference it gets points into that vector and holds only until another box is added.
            boxes.push_back({icon, title, text});
            if (onBox)
                onBox(boxes.back());
        });
}

MessageBoxRecorder::~MessageBoxRecorder() {
    setMessageBoxFunction(previous);
}

// A failed ASSERT_TRUE leaves only this function; the caller runs on with the failure recorded.
void writeTestFile(const std::string& path, const std::string& content) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << content;
    ASSERT_TRUE(out.good()) << path;
}

// A file that cannot be opened reads as empty text, just like an empty one.
std::string readTestFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

void ProgramTest::SetUp() {
    ASSERT_TRUE(dir.isValid());
    appFolder = QFile::encodeName(dir.path()).toStdString() + "/";
    songs = appFolder + "songs/";
    writeTestFile(appFolder + "Readme.txt", "Read me.\n"); // the Readme window reads it
    QDir().mkpath(QFile::decodeName(songs.c_str()));
    setApplicationTitle("Kestrune");
}

// form and controller point into program, so they are cleared with it. The program ends here while
// the folder, the engine record and the box recorder still exist.
void ProgramTest::TearDown() {
    form = nullptr;
    controller = nullptr;
    program.reset();
}

// A path may name subfolders: "a/b.mp3" first makes songs/a, then the empty file in it.
void ProgramTest::makeSongs(const std::vector<std::string>& relativePaths) {
    for (const std::string& relative : relativePaths) {
        const std::string path = songs + relative;
        QDir().mkpath(QFileInfo(QFile::decodeName(path.c_str())).path());
        writeTestFile(path, "");
    }
}

void ProgramTest::writeOptions(const std::string& mp3dir, bool incSubFold, bool notRepeat,
                               const std::string& ext) {
    auto yesNo = [](bool b) { return std::string(b ? "Yes" : "No"); };
    writeTestFile(appFolder + "options.ini",
                  "[Options]\r\n\r\nmp3dir=" + mp3dir + "\r\next=" + ext +
                      "\r\nskin=\r\nIncSubFold=" + yesNo(incSubFold) + "\r\nNotRepeatSongs=" +
                      yesNo(notRepeat) + "\r\nRunOnStartUp=No\r\nAssociateWithFiles=No\r\n");
}

PlayerControllerSetup ProgramTest::programSetup() {
    PlayerControllerSetup setup;
    setup.appFolder = appFolder;
    setup.engineFactory = kestrune_test::fakeEngineFactory(engine);
    setup.checkChosenFile = [this](const std::string& path, auto answer) {
        const auto refused = unplayable.find(path);
        answer(refused == unplayable.end() ? std::nullopt
                                           : std::optional<std::string>(refused->second));
    };
    return setup;
}

void ProgramTest::startBeforeWindows(const std::optional<std::string>& file) {
    startBeforeWindows(file, programSetup());
}

// Keeps file for startWindows, which passes the same argument to the second half, and forgets the
// status of an earlier start.
void ProgramTest::startBeforeWindows(const std::optional<std::string>& file,
                                     PlayerControllerSetup setup) {
    firstArgument = file;
    endStatus.reset();
    program = std::make_unique<TProgram>(StartBeforeToolkit(file, std::move(setup)));
    controller = &program->controller();
    form = &program->form1();
}

bool ProgramTest::startWindows() {
    endStatus = program->start(firstArgument);
    return !endStatus;
}

bool ProgramTest::start(const std::optional<std::string>& file) {
    return start(file, programSetup());
}

bool ProgramTest::start(const std::optional<std::string>& file, PlayerControllerSetup setup) {
    startBeforeWindows(file, std::move(setup));
    return startWindows();
}

void ProgramTest::showWindow() {
    trayMenu()->ShowForm1->trigger();
}

// lastSerial is the number the latest InputOpen returned, so the report counts as being about that
// song. It goes straight to the player and not through the post function in the record.
void ProgramTest::report(kestrune::engine::Notification n, bool currentSong) {
    n.serial = currentSong ? engine->lastSerial : 0;
    controller->audioPlayer()->handleNotification(n);
}

void ProgramTest::reportState(int state) {
    kestrune::engine::Notification n;
    n.kind = kestrune::engine::Notification::Kind::PlayerState;
    n.state = state;
    report(n);
}

void ProgramTest::reportSongError(const std::string& text) {
    kestrune::engine::Notification n;
    n.kind = kestrune::engine::Notification::Kind::InputError;
    n.message = text;
    report(n);
}

void ProgramTest::reportOutputError(const std::string& text) {
    kestrune::engine::Notification n;
    n.kind = kestrune::engine::Notification::Kind::OutputError;
    n.message = text;
    report(n);
}

// 125 becomes 2 minutes and 5 seconds. The minutes are kept in 8 bits, so 15359 (255:59) is the
// largest value that fits.
void ProgramTest::reportTimecode(int seconds) {
    kestrune::engine::Notification n;
    n.kind = kestrune::engine::Notification::Kind::InputTimecode;
    n.minutes = static_cast<uint8_t>(seconds / 60);
    n.seconds = static_cast<uint8_t>(seconds % 60);
    report(n);
}

void ProgramTest::reportSoundStarted() {
    kestrune::engine::Notification n;
    n.kind = kestrune::engine::Notification::Kind::SoundStarted;
    report(n);
}

void ProgramTest::reportVolume(int level) {
    kestrune::engine::Notification n;
    n.kind = kestrune::engine::Notification::Kind::OutputPcmLevel;
    n.pcmLevel = static_cast<uint8_t>(level);
    report(n, false);
}

// Leaves the list empty, so each call gives just the commands since the one before.
std::vector<std::string> ProgramTest::takeCalls() {
    return std::exchange(engine->calls, {});
}

QString ProgramTest::trayTip() const {
    return tray() ? tray()->tip() : QString();
}

int ProgramTest::shownImage() const {
    return tray() ? tray()->shownImage() : -1;
}
