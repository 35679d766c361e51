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
#include <type_traits>
#include <utility>

namespace {

const QString kOpenFileFilter = QStringLiteral("*.mp3 (*.mp3);;*.* (*)");

struct PlayStateLook {
    const char* button;
};
constexpr PlayStateLook kPlaying{"PAUSE"};
constexpr PlayStateLook kPaused{"RESUME"};

// A display handler of form, or, while form's controls do not exist yet, the keeping of its
// value for them.
template <typename Value>
auto shownOrKept(TForm1* form, void (TForm1::*show)(Value),
                 std::optional<std::decay_t<Value>>& kept) {
    return [form, show, &kept](Value value) {
        if (form->controlsBuilt())
            (form->*show)(value);
        else
            kept = value;
    };
}

} // namespace

void TForm1::connectController() {
    PlayerController* c = &Controller;
    connect(c, &PlayerController::songChanged, this,
            [this](const QByteArray& path) { ShowSongName(path.toStdString()); });
    connect(c, &PlayerController::playStateShown, this, &TForm1::ShowPlayState);
    connect(c, &PlayerController::durationChanged, this,
            shownOrKept(this, &TForm1::ShowDuration, waiting.duration));
    connect(c, &PlayerController::timecodeChanged, this,
            shownOrKept(this, &TForm1::ShowTimecode, waiting.timecode));
    connect(c, &PlayerController::positionChanged, this,
            shownOrKept(this, &TForm1::ShowPosition, waiting.position));
    connect(c, &PlayerController::volumeChanged, this, [this](int level) {
        if (controlsBuilt())
            ShowVolume(level);
        else
            waiting.volume = true;
    });
    connect(c, &PlayerController::bitrateChanged, this,
            shownOrKept(this, &TForm1::ShowBitrate, waiting.bitrate));
    connect(c, &PlayerController::frequencyChanged, this,
            shownOrKept(this, &TForm1::ShowFrequency, waiting.frequency));
    connect(c, &PlayerController::channelsChanged, this,
            shownOrKept(this, &TForm1::ShowChannels, waiting.channels));
    connect(c, &PlayerController::playbackGivenUp, this,
            [this](const QString& text) { showPlaybackGivenUp(text); });
    connect(c, &PlayerController::chosenFileFailed, this, &TForm1::showChosenFileFailed);
    connect(c, &PlayerController::outputFailed, this, &TForm1::showOutputFailed);
}

void TForm1::ShowSongName(const std::string& path) {
    const QString line = songLineText(QByteArray::fromStdString(path));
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

void TForm1::ShowPlayState(int value) {
    const PlayStateLook* look = value == 1 ? &kPlaying : value == 2 ? &kPaused : nullptr;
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

void TForm1::playHandedOverFile(const std::string& path) {
    if (Controller.exiting())
        return;
    if (!errorReportOpen()) {
        Controller.playChosenFile(path);
        return;
    }
    if (waitingHandOff) {
        std::fprintf(stderr, "kestrune: %s not played: a newer file was handed over\n",
                     waitingHandOff->c_str());
    } else {
        whenNoErrorReportOpen([form = QPointer<TForm1>(this)] {
            if (!form || !form->waitingHandOff)
                return;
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
    if (isMinimized())
        showNormal();
    show();
    raise();
    activateWindow();
}

void TForm1::closeForExit() {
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
    if (chosen && !chosen->empty())
        Controller.playChosenFile(*chosen);
}

void TForm1::WMDropFiles(const std::vector<std::string>& paths) {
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
