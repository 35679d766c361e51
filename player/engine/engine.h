#pragma once
// The audio engine's public face: commands that return at once, and notifications that the
// engine hands to one "post" function from its own thread. No Qt in here.

#include "player/engine/loudness.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

namespace kestrune::engine {

struct Notification {
    enum class Kind {
        PlayerState,      // state: 0 stopped, 1 playing, 2 paused, 3 end of input
        StreamDuration,   // duration: whole seconds; lengthMs: milliseconds
        InputTimecode,    // hours, minutes, seconds, fractions (hundredths)
        InputPosition,    // offset of range (range 10000)
        OutputPcmLevel,   // pcmLevel 0..100
        StreamParameters, // frequency (Hz), bitrate (kbit/s), channels
        InputError,       // message: readable text
        OutputError,      // message: readable text
        SoundStarted,     // the first decoded sound since the input started, resumed or was
                          // sought has been written to the output
    };
    Kind kind = Kind::PlayerState;
    // The input this report belongs to (the value InputOpen returned); 0 for reports that
    // belong to no input (the PCM level, output errors before any input).
    uint64_t serial = 0;
    int state = 0;
    uint32_t duration = 0;
    int64_t lengthMs = 0;
    uint8_t hours = 0, minutes = 0, seconds = 0, fractions = 0;
    uint32_t offset = 0, range = 0;
    uint8_t pcmLevel = 0;
    uint32_t frequency = 0;
    int16_t bitrate = 0;
    uint8_t channels = 0;
    std::string message;
};

// The loudness measured for a song, by its path; nothing of either value when it is not known.
using MeasuredLoudness = std::function<SongLoudness(const std::string& path)>;

// Called on the engine's thread; must not block.
using PostFunction = std::function<void(Notification)>;

// Where the engine stands in its current input, as far as anyone has heard it.
struct PlayPosition {
    uint64_t serial = 0;  // the input it belongs to (InputOpen's number; 0 before any)
    int64_t heardMs = 0;  // what has been heard of it (handed to the output minus the output's
                          // latency): 0 when stopped, the place of the pause when paused
    int64_t lengthMs = 0; // its length; 0 when unknown (no input, or one that failed)
};

// The engine's commands. Each is queued and returns at once; the caller never waits.
//
// How the state moves: Play gives 1; Pause gives 2 and keeps the place; Stop gives 0 and goes
// back to the beginning (Play starts the input again); 3 comes once the input has been decoded
// to its end and nearly all of it heard, early enough for the next input (opened and played
// at once) to follow without a gap; Play after 3 starts the same input again. An input that
// cannot be opened or decoded any further gives an InputError and state 0 with no input. An
// output that cannot be opened, or fails while playing (the sound server went away), gives an
// OutputError and state 2 at the place where the sound stopped: the next Play opens the output
// again and goes on from there. Each input's reports start afresh: its first state report
// comes even when the state is the one the previous input ended in.
//
// The engine reports its starting PCM level (100) once at start, so that the level is known
// before any change.
class EngineControl {
public:
    virtual ~EngineControl() = default;
    // Replaces the current input; returns the new input's serial number (never 0).
    virtual uint64_t InputOpen(const std::string& name) = 0;
    virtual void Play() = 0;
    virtual void Pause() = 0;
    virtual void Stop() = 0;
    virtual void InputSeek(uint32_t offset, uint32_t range) = 0;
    // Output levels 0..100; -1 leaves a level as it is. pcm is the one the program uses.
    virtual void SetOutputVolume(int master, int pcm, int balance) = 0;

    // The rest have no-op defaults, so that stand-in engines in tests may leave them out.

    // Goes to that moment of the current input, to the sample where the decoder allows
    // (clamped to 0 and the length).
    virtual void inputSeekMilliseconds(int64_t milliseconds) { (void)milliseconds; }
    // Off: no elapsed-time and position reports are posted (states, durations, stream
    // parameters at the start and at format changes, levels and errors still are). On (the
    // default): the current time, position and stream parameters are posted at once, then
    // as they change: the time when its whole second changes, the position (unless
    // positions is false: a view that reads Position itself) when its thousandth changes and
    // once when it leaves the start, at most about ten times a second. A seek, a stop and a
    // new input post their new place at once.
    virtual void setProgressReporting(bool on, bool positions = true) {
        (void)on;
        (void)positions;
    }
    // Thread-safe, never waits for the engine: read from values the engine publishes.
    virtual PlayPosition Position() const { return {}; }
    // Loudness levelling. With a function, each input opened from now on (and the current
    // one, at once) is scaled by levellingFactor of its tags and of what the function gives for
    // its path (called on the engine thread; it must answer at once). Without one (the
    // default), nothing is scaled and the samples are exactly the decoder's.
    virtual void setLevelling(MeasuredLoudness measured) { (void)measured; }
};

// The real engine. outputSpec is KESTRUNE_AUDIO's syntax (pulse, alsa, null, null-fast,
// wav:PATH, wav-fast:PATH); empty means PulseAudio, then ALSA. Throws std::runtime_error when the engine
// cannot start.
std::unique_ptr<EngineControl> createEngine(PostFunction post, const std::string& outputSpec);

class Output;
// The engine over a given output (tests hand in outputs that fail on purpose).
std::unique_ptr<EngineControl> createEngine(PostFunction post, std::unique_ptr<Output> output);

// How long destroying an engine waits for its thread to end. An engine thread that is still
// busy then (stuck in a system call) is left to finish on its own; it posts nothing more.
inline constexpr int engineQuitTimeoutMs = 2000;

// The output named by the environment variable KESTRUNE_AUDIO ("" when it is not set).
std::string outputSpecFromEnvironment();

} // namespace kestrune::engine
