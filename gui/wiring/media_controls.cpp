#include "gui/wiring/media_controls.h"

#include "player/core/player_controller.h"
#include "gui/media_controls/mpris_service.h"
#include "gui/shell/application.h"

#include <QObject>

using kestrune::desktop::MprisService;
using kestrune::desktop::PlaybackStatus;

void connectMediaControls(MprisService& mpris, PlayerController& c,
                          std::function<void()> showWindow,
                          std::function<void(const std::string&)> playFile) {
    mpris.positionMilliseconds = [&c] { return c.positionMilliseconds(); };
    mpris.setVolume(c.volume());
    mpris.setCanGoPrevious(c.canGoPrevious());
    // The first song may have started before the media controls existed.
    if (!c.currentSong().empty())
        mpris.setSong(c.currentSong());
    if (const int64_t length = c.lengthMilliseconds(); length > 0)
        mpris.setLength(length);

    QObject::connect(&c, &PlayerController::songChanged, &mpris,
                     [&mpris](const QByteArray& path) { mpris.setSong(path.toStdString()); });
    QObject::connect(&c, &PlayerController::durationChanged, &mpris,
                     [&mpris, &c] { mpris.setLength(c.lengthMilliseconds()); });
    QObject::connect(&c, &PlayerController::playStateChanged, &mpris, [&mpris](int state) {
        // 3, the end of a song, is followed at once by the next song's start.
        if (state == 0)
            mpris.setPlaybackStatus(PlaybackStatus::Stopped);
        else if (state == 1)
            mpris.setPlaybackStatus(PlaybackStatus::Playing);
        else if (state == 2)
            mpris.setPlaybackStatus(PlaybackStatus::Paused);
    });
    // Waiting for the song folder: nothing plays until it is back.
    QObject::connect(&c, &PlayerController::waitingForSongFolder, &mpris, [&mpris](bool waiting) {
        if (waiting)
            mpris.setPlaybackStatus(PlaybackStatus::Stopped);
    });
    QObject::connect(&c, &PlayerController::volumeChanged, &mpris,
                     [&mpris](int level) { mpris.setVolume(level); });
    QObject::connect(&c, &PlayerController::canGoPreviousChanged, &mpris,
                     [&mpris](bool can) { mpris.setCanGoPrevious(can); });
    QObject::connect(&c, &PlayerController::seeked, &mpris,
                     [&mpris](qint64 ms) { mpris.notifySeeked(ms); });

    const auto command = [&mpris, &c](auto signal, auto action) {
        QObject::connect(&mpris, signal, &c,
                         [action](auto... args) { runReported([&] { action(args...); }); });
    };
    command(&MprisService::raiseRequested, showWindow);
    command(&MprisService::quitRequested, [&c] { c.Exit(); });
    command(&MprisService::playPauseRequested, [&c] { c.pauseResume(); });
    command(&MprisService::playRequested, [&c] { c.Play(); });
    command(&MprisService::pauseRequested, [&c] { c.Pause(); });
    command(&MprisService::nextRequested, [&c] { c.Next(); });
    command(&MprisService::previousRequested, [&c] { c.Previous(); });
    command(&MprisService::stopRequested, [&c] { c.Stop(); });
    command(&MprisService::seekRequested, [&c](qint64 ms) { c.seekToMilliseconds(ms); });
    command(&MprisService::volumeRequested, [&c](int level) { c.SetVolume(level); });
    command(&MprisService::openFileRequested,
            [playFile](const QByteArray& path) { playFile(path.toStdString()); });
}
