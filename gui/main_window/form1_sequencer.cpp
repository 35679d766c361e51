// TForm1's playback commands (the buttons' commands, Open File, drops and hand-overs), and the
// song name and state of play shown in the window's caption, Edit2 and SpeedButton5. UI thread
// only.
//
// After Exit (or the session's end) the controller has freed the player; its commands then
// do nothing, so a message that was already queued touches nothing.

#include "player/core/options.h"
#include "player/core/player_controller.h"
#include "gui/shell/application.h"
#include "gui/shell/commands.h"
#include "gui/main_window/controls.h"
#include "gui/main_window/form1.h"
#include "gui/tray/tray_view.h"

#include <QAction>
#include <QLineEdit>
#include <QMenu>
#include <QPointer>
#include <QTimer>
#include <cstdio>
#include <optional>
#include <utility>

namespace {

// Qt's filter syntax: the patterns in parentheses select the files, and ";;" separates the
// entries, so the first entry shows .mp3 files and the second shows everything.
const QString kOpenFileFilter = QStringLiteral("*.mp3 (*.mp3);;*.* (*)");

// The caption names what a press will do next, not the present state: a playing song shows PAUSE,
// a paused one RESUME.
struct PlayStateLook {
    const char* button;
};
constexpr PlayStateLook kPlaying{"PAUSE"};
constexpr PlayStateLook kPaused{"RESUME"};

// A display handler of form called with value, or, while form's controls do not exist yet,
// the keeping of the value for them.
template <typename Value>
void showOrKeep(TForm1* form, void (TForm1::*show)(Value), Value value,
                std::optional<Value>& kept) {
    // A later value overwrites the kept one, so only the newest of several early changes is left
    // for the controls.
    if (form->controlsBuilt())
        (form->*show)(value);
    else
        kept = value;
}

} // namespace

void TForm1::connectController() {
    PlayerController* c = &Controller;
    connect(&c->nowPlaying(), &NowPlaying::changed, this, &TForm1::showNowPlaying);
    connect(c, &PlayerController::volumeChanged, this, [this](int level) {
        // Before the controls exist only the fact of a change is noted, not the level.
        if (controlsBuilt())
            ShowVolume(level);
        else
            waiting.volume = true;
    });
    connect(c, &PlayerController::playbackGivenUp, this,
            [this](const QString& text) { showPlaybackGivenUp(text); });
    connect(c, &PlayerController::chosenFileFailed, this, &TForm1::showChosenFileFailed);
    connect(c, &PlayerController::outputFailed, this, &TForm1::showOutputFailed);
}

void TForm1::showNowPlaying(NowPlaying::Parts parts) {
    // The signal carries only which parts changed, as bits that can be combined; the values
    // themselves are read from the controller's snapshot here.
    const PlaySnapshot& now = Controller.nowPlaying().snapshot();
    if (parts & NowPlaying::Song)
        ShowSongName(now.song);
    if (parts & NowPlaying::Shown)
        ShowPlayState(now.shown);
    if (parts & NowPlaying::Length)
        showOrKeep(this, &TForm1::ShowDuration, now.lengthMs, waiting.duration);
    if (parts & NowPlaying::Elapsed)
        showOrKeep(this, &TForm1::ShowTimecode, now.elapsedMs, waiting.timecode);
    // The template deduces one Value from the handler, the value and the optional together, so the
    // number is first brought to the handler's quint32; braces reject a narrowing conversion.
    if (parts & NowPlaying::Position)
        showOrKeep(this, &TForm1::ShowPosition, quint32{now.positionPerMille}, waiting.position);
    if (parts & NowPlaying::Stream) {
        showOrKeep(this, &TForm1::ShowBitrate, now.bitrate, waiting.bitrate);
        showOrKeep(this, &TForm1::ShowFrequency, quint32{now.frequency}, waiting.frequency);
        showOrKeep(this, &TForm1::ShowChannels, now.channels, waiting.channels);
    }
}

void TForm1::ShowSongName(const std::string& path) {
    const QString line = songLineText(QByteArray::fromStdString(path));
    // The titles drop the line's first character, while Edit2 gets the whole line. They belong to
    // the application and the window, so they are set even before the controls are built.
    setApplicationTitle(line.mid(1));
    setWindowTitle(line.mid(1));
    if (controlsBuilt())
        showSongLine(line);
    else
        waiting.songLine = line;
}

void TForm1::showSongLine(const QString& line) {
    Edit2->setText(line);
    // setText leaves the cursor at the end, which would scroll a long name to its end.
    Edit2->setCursorPosition(0);
}

void TForm1::ShowPlayState(PlayState value) {
    const PlayStateLook* look = value == PlayState::Playing  ? &kPlaying
                                : value == PlayState::Paused ? &kPaused
                                                             : nullptr;
    // Any state other than Playing or Paused leaves the button with the caption it had.
    if (!look)
        return;
    if (controlsBuilt())
        SpeedButton5->setText(look->button);
    else
        waiting.playButton = QString::fromLatin1(look->button);
}

void TForm1::PlayNextSong() {
    Controller.PlayNextSong();
}

void TForm1::PlayFile(const std::string& path) {
    Controller.PlayFile(path);
}

// While an error report is open the file waits in waitingHandOff, a single slot where the newest
// file wins. With A, then B, then C handed over during one report, A and B are each logged as not
// played and C is played once the report is gone.
void TForm1::playHandedOverFile(const std::string& path) {
    if (Controller.exiting())
        return;
    if (!errorReportOpen()) {
        Controller.playChosenFile(path);
        return;
    }
    // A filled slot means a callback is already registered, so a second one is not added; only the
    // path is replaced below.
    if (waitingHandOff) {
        std::fprintf(stderr, "kestrune: %s not played: a newer file was handed over\n",
                     waitingHandOff->c_str());
    } else {
        whenNoErrorReportOpen([form = QPointer<TForm1>(this)] {
            // The form may be destroyed before the callback runs, which clears the QPointer, and
            // closeForExit may have emptied the slot.
            if (!form || !form->waitingHandOff)
                return;
            // The slot is emptied before playing, so a file handed over from then on registers its
            // own callback.
            const std::string next = *std::exchange(form->waitingHandOff, std::nullopt);
            if (!form->Controller.exiting())
                form->Controller.playChosenFile(next);
        });
    }
    waitingHandOff = path;
}

void TForm1::SpeedButton5Click() {
    Commands.run(Command::PauseResume);
}

void TForm1::SpeedButton6Click() {
    Commands.run(Command::Again);
}

void TForm1::SpeedButton7Click() {
    Commands.run(Command::NewSong);
}

void TForm1::ShowForm1Click() {
    if (Controller.exiting())
        return;
    // show() alone does not restore a minimized window.
    if (isMinimized())
        showNormal();
    show();
    raise();
    activateWindow();
}

void TForm1::closeForExit() {
    // With the slot empty, a callback still registered by playHandedOverFile finds nothing to
    // play.
    waitingHandOff.reset();
    dropWaitingErrorReports();
    SkinBitmap.reset();
}

void TForm1::OpenFile1Click() {
    const TOpciones* options = Controller.options();
    if (!options || Controller.exiting())
        return;
    const std::optional<std::string> chosen =
        chooseOpenFile(this, options->mp3dir, kOpenFileFilter);
    // A cancelled choice and an empty path both leave playback as it is.
    if (chosen && !chosen->empty())
        Controller.playChosenFile(*chosen);
}

void TForm1::WMDropFiles(const std::vector<std::string>& paths) {
    // A drop of several files is ignored as a whole; its first file is not played.
    if (paths.size() == 1)
        Controller.playChosenFile(paths.front());
}

void TForm1::showPlaybackGivenUp(const QString& text) {
    showErrorReport(text);
}

void TForm1::showChosenFileFailed(const QString& text) {
    showErrorReport(text);
}

void TForm1::showOutputFailed(const QString& text) {
    showErrorReport(text);
}
