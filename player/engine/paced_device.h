#pragma once
// A simulated sound device: it takes frames into a buffer of fixed length and consumes them in
// real time by the steady clock, as a sound card would. The null and WAV outputs are built on
// it. Used by the engine thread only.

#include <chrono>
#include <cstdint>
#include <functional>

namespace kestrune::engine {

class PacedDevice {
public:
    using Clock = std::chrono::steady_clock;
    // Called with the number of frames that have just been played, oldest first.
    using PlayedFunction = std::function<void(uint64_t frames)>;

    // bufferFrames: how much the device holds; wakeFrames: how much room must be free
    // before waitMs() says that writing is worth it (fewer, larger writes).
    PacedDevice(uint32_t rate, uint64_t bufferFrames, uint64_t wakeFrames, PlayedFunction played);

    // Takes up to `frames`; returns how many fit.
    uint64_t take(uint64_t frames);
    // Frames taken and not yet played.
    uint64_t queued();
    // Milliseconds until at least wakeFrames are free (0 when they are now).
    int waitMs();
    // Forgets what is queued without playing it; returns how much that was.
    uint64_t drop();
    // Blocks until everything queued has been played.
    void drain();

    // Waits until `commandFd` is readable or `timeoutMs` (-1: none) passes; with `forRoom`
    // also no longer than waitMs().
    void wait(int commandFd, int timeoutMs, bool forRoom);

private:
    void advance(Clock::time_point now);

    uint32_t rate;
    uint64_t bufferFrames;
    uint64_t wakeFrames;
    PlayedFunction played;
    uint64_t queuedFrames = 0;
    // The device has been playing since `anchor` and has played `playedSinceAnchor` frames
    // since then; when it runs dry it idles, and the next take() sets a new anchor.
    Clock::time_point anchor;
    uint64_t playedSinceAnchor = 0;
};

} // namespace kestrune::engine
