#pragma once
// TPlayerXAudio: the player over our own audio engine. Commands go to the engine and return
// at once; the engine's notifications reach the handlers below on the UI thread through one
// queued hand-over, and a report of an input that has since been replaced is dropped.
// Everything here is for the UI thread. Open hands the engine the file's true name: the engine
// has one decoder, for MPEG audio of every layer, whatever the case of the extension.

#include "player/engine/engine.h"
#include "player/playback/play_state.h"
#include "player/playback/player.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

class QObject;

class TPlayerXAudio : public TPlayer {
public:
    using EngineFactory = std::function<std::unique_ptr<kestrune::engine::EngineControl>(
        kestrune::engine::PostFunction)>;

    // The real engine, its output chosen by KESTRUNE_AUDIO. Throws when it cannot start.
    TPlayerXAudio();
    // Any engine (tests hand in a fake one).
    explicit TPlayerXAudio(const EngineFactory& factory);
    ~TPlayerXAudio() override;

    void Open(const std::string& FileName) override;
    void Play() override;
    void Pause() override;
    void Stop() override;
    void Seek(int PerMille);
    void SetVolume(int Value);

    // What has been heard of the current input, in milliseconds: exact (the engine's count of
    // samples handed to the output minus the output's latency), read without waiting for the
    // engine. 0 before the engine has opened the input that Open named last.
    int64_t positionInMilliseconds() const;
    // The current input's length in milliseconds; 0 while unknown (not opened yet, failed).
    int64_t lengthInMilliseconds() const;
    // Goes to that moment of the current input (to the sample where the decoder allows).
    void seekMilliseconds(int64_t Milliseconds);
    // Off: no OnTimecode and OnPosition events (nothing to show them); the others still come.
    // On (the default): the current time and position come at once, then as they change.
    // Positions: see EngineControl::SetProgressReports.
    void setProgressReporting(bool On, bool Positions = true);
    // Loudness levelling (EngineControl::setLevelling): on with a lookup of measured songs,
    // off without one.
    void setLevelling(kestrune::engine::MeasuredLoudness Measured);

    PlayState State = PlayState::Stopped;
    int32_t Volume = 0;

    // State changed; fired before OnSongEnd when the song has ended.
    std::function<void(TPlayer* Sender, PlayState State)> OnState;
    // The song's length and the time heard of it, in milliseconds (the time to a hundredth of
    // a second, when its whole second changes).
    std::function<void(TPlayer* Sender, int64_t Milliseconds)> OnDuration;
    std::function<void(TPlayer* Sender, int64_t Milliseconds)> OnTimecode;
    std::function<void(TPlayer* Sender, uint32_t Value)> OnPosition;
    std::function<void(TPlayer* Sender, int32_t Value)> OnVolume;
    std::function<void(TPlayer* Sender, int16_t Value)> OnBitrate;
    std::function<void(TPlayer* Sender, uint32_t Value)> OnFrequency;
    std::function<void(TPlayer* Sender, uint8_t Value)> OnChannels;
    // The current input cannot be played (missing, unreadable, not MPEG audio, broken).
    std::function<void(TPlayer* Sender, const std::string& Text)> OnSongError;
    // The sound output failed (no sound server, server gone).
    std::function<void(TPlayer* Sender, const std::string& Text)> OnOutputError;
    // The current input's first sound since it started (again, or after a pause or a seek) has
    // been decoded and written to the output.
    std::function<void(TPlayer* Sender)> OnSoundStarted;

    // One engine notification, on the UI thread. Public so that tests can feed reports.
    void handleNotification(const kestrune::engine::Notification& n);

private:
    std::unique_ptr<QObject> receiver; // lives on the UI thread; target of the queued calls
    std::unique_ptr<kestrune::engine::EngineControl> engine;
    uint64_t currentSerial = 0;
};
