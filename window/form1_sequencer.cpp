// TForm1's sequencer: what the player plays next, and the song name and the state of play
// shown in the title, Edit2, SpeedButton5, Pause1 and the tray icon. UI thread only.
//
// After Exit (or the session's end) the shared objects are gone; every entry point here
// tests for them, so a message that was already queued touches nothing.

#include "core/options.h"
#include "core/random_engine.h"
#include "settings_ui/form2.h"
#include "window/application.h"
#include "window/controls.h"
#include "window/form1.h"
#include "window/tray_icon.h"

#include <QAction>
#include <QApplication>
#include <QFile>
#include <QGuiApplication>
#include <QLineEdit>
#include <QMenu>
#include <QThread>
#include <QTimer>
#include <algorithm>

namespace {

const QString kOpenFileFilter = QStringLiteral("*.mp3 (*.mp3);;*.* (*)");

struct PlayStateLook {
    int image;
    const char* button;
    const char* menuItem;
};
constexpr PlayStateLook kPlaying{1, "PAUSE", "     Pause     "};
constexpr PlayStateLook kPaused{2, "RESUME", "     Resume     "};

// The file-name part of a path: everything after the last "/".
std::string fileNameOf(const std::string& path) {
    const size_t slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

QString display(const std::string& bytes) {
    return QFile::decodeName(QByteArray::fromStdString(bytes));
}

} // namespace

void TForm1::ShowSongName(const std::string& path) {
    const QString name = display(fileNameOf(path));
    QGuiApplication::setApplicationDisplayName(name);
    setWindowTitle(name);
    Edit2->setText(" " + name);
    if (TrayIcon)
        TrayIcon->SetTip(Edit2->text());
}

void TForm1::ShowPlayState(int value) {
    const PlayStateLook* look = value == 1 ? &kPlaying : value == 2 ? &kPaused : nullptr;
    if (!look)
        return;
    if (TrayIcon)
        TrayIcon->SetIcon(ImageList1[static_cast<size_t>(look->image)]);
    SpeedButton5->setText(look->button);
    Pause1->setText(look->menuItem);
}

void TForm1::PlayNextSong() {
    if (!AudioPlayer || !RandomEngine || !SongList || SongList->empty())
        return;
    const int32_t index = RandomEngine->Next();
    if (index < 0 || static_cast<size_t>(index) >= SongList->size())
        return;
    const std::string path = (*SongList)[static_cast<size_t>(index)];
    currentIsChosenFile = false;
    AudioPlayer->Open(path);
    AudioPlayer->Play();
    ShowSongName(path);
}

void TForm1::PlayFile(const std::string& path) {
    if (!AudioPlayer)
        return;
    currentIsChosenFile = true;
    AudioPlayer->Stop();
    AudioPlayer->Open(path);
    AudioPlayer->Play();
    ShowSongName(path);
    ShowPlayState(1);
}

void TForm1::SpeedButton5Click() {
    if (!AudioPlayer)
        return;
    if (AudioPlayer->State == 2) {
        ShowPlayState(1);
        AudioPlayer->Play();
    } else {
        ShowPlayState(2);
        AudioPlayer->Pause();
    }
}

void TForm1::SpeedButton6Click() {
    if (!AudioPlayer)
        return;
    AudioPlayer->Stop();
    AudioPlayer->Play();
    ShowPlayState(1);
}

void TForm1::SpeedButton7Click() {
    if (!AudioPlayer)
        return;
    AudioPlayer->Stop();
    PlayNextSong();
    ShowPlayState(1);
}

// The menu items go through the button handlers, so both ways of giving a command stay the same.
void TForm1::Pause1Click() {
    SpeedButton5Click();
}

void TForm1::Again1Click() {
    SpeedButton6Click();
}

void TForm1::NewSong1Click() {
    SpeedButton7Click();
}

void TForm1::ShowForm1Click() {
    if (Exiting)
        return;
    if (isMinimized())
        showNormal();
    show();
    raise();
    activateWindow();
}

void TForm1::Exit1Click() {
    if (Exiting)
        return;
    Exiting = true;
    Timer2->stop();
    PopupMenu1->close();
    if (Form2)
        Form2->Options = nullptr;
    if (AudioPlayer)
        AudioPlayer->Stop();
    AudioPlayer.reset();
    Options.reset();
    RandomEngine.reset();
    SongList.reset();
    TrayIcon.reset();
    SkinBitmap.reset();
    // Ends every running loop, modal ones included. Before the main loop has started,
    // the entry sees Exiting instead.
    if (QThread::currentThread()->loopLevel() > 0)
        QCoreApplication::exit(0);
}

void TForm1::OpenFile1Click() {
    if (!Options)
        return;
    const std::optional<std::string> chosen =
        ChooseOpenFile(this, Options->mp3dir, kOpenFileFilter);
    if (chosen && !chosen->empty())
        PlayFile(*chosen);
}

void TForm1::WMDropFiles(const std::vector<std::string>& paths) {
    // A drop of several files is ignored as a whole; not even the first is played.
    if (paths.size() == 1)
        PlayFile(paths.front());
}

void TForm1::songIsPlaying() {
    failedInARow = 0;
    outputFailureShown = false;
}

void TForm1::SongFailed(const std::string& reason) {
    if (!AudioPlayer || !SongList)
        return;
    const QString failedName = Edit2->text().trimmed();
    if (currentIsChosenFile || SongList->empty()) {
        // The user chose this file: say why it cannot play, and go on with the library.
        PlayNextSong();
        ShowErrorReport(display(reason));
        return;
    }
    ++failedInARow;
    const int limit = std::min<int>(MaxFailedSongs, static_cast<int>(SongList->size()));
    if (failedInARow >= limit) {
        failedInARow = 0;
        AudioPlayer->Stop();
        ShowPlayState(2);
        const QString text =
            QStringLiteral("None of the last %1 songs could be played. The last one, %2: %3")
                .arg(limit)
                .arg(failedName, display(reason));
        if (TrayIcon)
            TrayIcon->SetTip(Edit2->text() + "\n" + ErrorReportText(display(reason)));
        ShowErrorReport(text);
        return;
    }
    PlayNextSong();
    if (TrayIcon)
        TrayIcon->SetTip(Edit2->text() + "\nSkipped " + failedName + ": " +
                         ErrorReportText(display(reason)));
}

void TForm1::OutputFailed(const std::string& reason) {
    if (!AudioPlayer)
        return;
    // The engine stands paused where the sound stopped; RESUME or any song tries again.
    ShowPlayState(2);
    if (outputFailureShown)
        return;
    outputFailureShown = true;
    ShowErrorReport(display(reason));
}
