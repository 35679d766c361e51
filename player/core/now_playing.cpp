/*
 * Stores each report in the snapshot before emitting changed, so a directly connected slot that
 * reads snapshot() finds the new value.
 */
#include "player/core/now_playing.h"

void NowPlaying::startSong(const std::string& path) {
    now.song = path;
    emit changed(Song);
}

void NowPlaying::setState(PlayState state) {
    now.state = state;
    emit changed(State);
}

void NowPlaying::show(PlayState shown) {
    now.shown = shown;
    emit changed(Shown);
}

void NowPlaying::setLength(int64_t milliseconds) {
    now.lengthMs = milliseconds;
    emit changed(Length);
}

void NowPlaying::setElapsed(int64_t milliseconds) {
    now.elapsedMs = milliseconds;
    emit changed(Elapsed);
}

void NowPlaying::setPosition(uint32_t perMille) {
    now.positionPerMille = perMille;
    emit changed(Position);
}

// Both fields are set before the signal, so no slot sees the new time beside the old position, as
// it would with setElapsed followed by setPosition.
void NowPlaying::setProgress(int64_t milliseconds, uint32_t perMille) {
    now.elapsedMs = milliseconds;
    now.positionPerMille = perMille;
    emit changed(Parts(Elapsed) | Position);
}

void NowPlaying::setStream(int bitrate, uint32_t frequency, int channels) {
    now.bitrate = bitrate;
    now.frequency = frequency;
    now.channels = channels;
    emit changed(Stream);
}
