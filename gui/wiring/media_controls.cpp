/*
 * Feeds the player's state to the desktop's media service and carries that service's requests back
 * to the player. One call first copies the current values across, then makes the connections that
 * keep them current. Plain commands go through the dispatcher, while requests that carry a value
 * go straight to the controller or to playFile.
 */
#include "gui/wiring/media_controls.h"

#include "player/core/player_controller.h"
#include "gui/media_controls/mpris_service.h"
#include "gui/shell/application.h"
#include "gui/shell/commands.h"

#include <QObject>

using kestrune::desktop::MprisService;
using kestrune::desktop::PlaybackStatus;

namespace {

// A song's end leaves the last status standing, so the desktop sees no brief stop between two
// songs.
void showState(MprisService& mpris, PlayState state) {
    switch (state) {
    case PlayState::Stopped:
        mpris.setPlaybackStatus(PlaybackStatus::Stopped);
        break;
    case PlayState::Playing:
        mpris.setPlaybackStatus(PlaybackStatus::Playing);
        break;
    case PlayState::Paused:
        mpris.setPlaybackStatus(PlaybackStatus::Paused);
        break;
    case PlayState::Ended: // followed at once by the next song's start
        break;
    }
}

} // namespace

void connectMediaControls(MprisService& mpris, PlayerController& c,
                          const CommandDispatcher& commands,
                          std::function<void(const std::string&)> playFile) {
    mpris.positionMilliseconds = [&c] { return c.positionMilliseconds(); };
    mpris.setVolume(c.volume());
    mpris.setCanGoPrevious(c.canGoPrevious());
    // The first song may have started before the media controls existed.
    if (!c.currentSong().empty())
        mpris.setSong(c.currentSong());
    if (const int64_t length = c.lengthMilliseconds(); length > 0)
        mpris.setLength(length);

    QObject::connect(&c.nowPlaying(), &NowPlaying::changed, &mpris,
                     [&mpris, &c](NowPlaying::Parts parts) {
                         // parts is a bit mask: a change of Length and State alone leaves the
                         // service's song untouched.
                         const PlaySnapshot& now = c.nowPlaying().snapshot();
                         if (parts & NowPlaying::Song)
                             mpris.setSong(now.song);
                         if (parts & NowPlaying::Length)
                             mpris.setLength(now.lengthMs);
                         if (parts & NowPlaying::State)
                             showState(mpris, now.state);
                     });
    // Waiting for the song folder: nothing plays until it is back.
    QObject::connect(&c, &PlayerController::waitingForSongFolder, &mpris, [&mpris](bool waiting) {
        // The end of the wait sets nothing here; the status stays Stopped until a State change
        // arrives.
        if (waiting)
            mpris.setPlaybackStatus(PlaybackStatus::Stopped);
    });
    QObject::connect(&c, &PlayerController::volumeChanged, &mpris,
                     [&mpris](int level) { mpris.setVolume(level); });
    QObject::connect(&c, &PlayerController::canGoPreviousChanged, &mpris,
                     [&mpris](bool can) { mpris.setCanGoPrevious(can); });
    QObject::connect(&c, &PlayerController::seeked, &mpris,
                     [&mpris](qint64 ms) { mpris.notifySeeked(ms); });

    // The dispatcher is captured by reference, so it must outlive this connection.
    QObject::connect(&mpris, &MprisService::commandRequested, &c,
                     [&commands](Command command) { commands.run(command); });
    // Each action is copied into its connection, because the lambdas passed in below are gone once
    // this function returns. runReported surrounds it because an exception must not leave a slot
    // and enter Qt's event loop.
    const auto command = [&mpris, &c](auto signal, auto action) {
        QObject::connect(&mpris, signal, &c,
                         [action](auto... args) { runReported([&] { action(args...); }); });
    };
    command(&MprisService::seekRequested, [&c](qint64 ms) { c.seekToMilliseconds(ms); });
    command(&MprisService::volumeRequested, [&c](int level) { c.SetVolume(level); });
    command(&MprisService::openFileRequested,
            [playFile](const QByteArray& path) { playFile(path.toStdString()); });
}
