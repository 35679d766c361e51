/*
 * Forwards the end of a song to OnSongEnd, if set.
 */
#include "player/playback/player.h"

void TPlayer::DoSongEnd() {
    if (OnSongEnd)
        OnSongEnd(this);
}
