#pragma once
// NowPlaying: what plays, as one snapshot, and one signal when part of it was reported. The
// controller owns it and is its only writer; the views (the main window, the tray icon, the
// media controls) read it and format it as they show it. UI thread only.

#include "player/playback/play_state.h"

#include <QFlags>
#include <QObject>
#include <cstdint>
#include <string>

struct PlaySnapshot {
    std::string song; // the path of the song started last; "" before the first
    // The engine's last report.
    PlayState state = PlayState::Stopped;
    // What the views show of it, Playing or Paused: a command decides it at once, before the
    // engine has answered, and so does a failure that stops the player.
    PlayState shown = PlayState::Playing;
    // The last reports of the song's length and of the time heard of it; a new song keeps
    // them until its own come (at once, as the engine opens it).
    int64_t lengthMs = 0;
    int64_t elapsedMs = 0;
    uint32_t positionPerMille = 0; // 0..1000 of the song
    // The stream, as the engine reports it at the start and as it changes.
    int bitrate = 0;        // kbit/s
    uint32_t frequency = 0; // Hz
    int channels = 0;
};

class NowPlaying : public QObject {
    Q_OBJECT
public:
    enum Part : unsigned {
        Song = 1 << 0, // a song was started (the same one again too: Again, Previous)
        State = 1 << 1,
        Shown = 1 << 2,
        Length = 1 << 3,
        Elapsed = 1 << 4,
        Position = 1 << 5,
        Stream = 1 << 6, // bitrate, frequency and channels, reported together
    };
    Q_DECLARE_FLAGS(Parts, Part)
    Q_FLAG(Parts)

    const PlaySnapshot& snapshot() const { return now; }

    // The controller's. Each sets its part and emits changed with it, also when the value is
    // the one it had: every report reaches the views, as each would have had it alone.
    void startSong(const std::string& path);
    void setState(PlayState state);
    void show(PlayState shown);
    void setLength(int64_t milliseconds);
    void setElapsed(int64_t milliseconds);
    void setPosition(uint32_t perMille);
    // The elapsed time and the position at once: one signal.
    void setProgress(int64_t milliseconds, uint32_t perMille);
    void setStream(int bitrate, uint32_t frequency, int channels);

signals:
    void changed(NowPlaying::Parts parts);

private:
    PlaySnapshot now;
};

Q_DECLARE_OPERATORS_FOR_FLAGS(NowPlaying::Parts)
