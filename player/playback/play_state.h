#pragma once
// Where the player stands, as the engine last reported it.

#include <cstdint>

enum class PlayState : uint8_t {
    Stopped,
    Playing,
    Paused,
    Ended, // the song has been played to its end; the next one follows at once
};
