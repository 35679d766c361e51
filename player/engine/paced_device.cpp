/*
 * Playback advances only inside calls, with no thread of its own. take(), queued() and drop()
 * first run advance(), which reports the frames now due by the clock to the callback. The waiting
 * methods build on queued().
 */
#include "player/engine/paced_device.h"

#include <algorithm>
#include <poll.h>
#include <thread>

namespace kestrune::engine {

PacedDevice::PacedDevice(uint32_t rate, uint64_t bufferFrames, uint64_t wakeFrames,
                         PlayedFunction played)
    : rate(rate), bufferFrames(bufferFrames), wakeFrames(std::min(wakeFrames, bufferFrames)),
      played(std::move(played)) {}

void PacedDevice::advance(Clock::time_point now) {
    if (queuedFrames == 0)
        return;
    auto elapsed = std::chrono::duration_cast<std::chrono::nanoseconds>(now - anchor).count();
    // Counted from the anchor so that rounding down never adds up: at 44100 Hz, ten 1 ms steps
    // give 441 frames, not 440.
    uint64_t due = elapsed <= 0 ? 0 : uint64_t(elapsed) * rate / 1000000000u;
    uint64_t done = due > playedSinceAnchor ? due - playedSinceAnchor : 0;
    done = std::min(done, queuedFrames);
    if (done == 0)
        return;
    queuedFrames -= done;
    playedSinceAnchor += done;
    if (played)
        played(done);
}

uint64_t PacedDevice::take(uint64_t frames) {
    auto now = Clock::now();
    advance(now);
    // Idle time must not count as playing, or the new frames would be due at once.
    if (queuedFrames == 0) {
        anchor = now;
        playedSinceAnchor = 0;
    }
    uint64_t n = std::min(frames, bufferFrames - queuedFrames);
    queuedFrames += n;
    return n;
}

uint64_t PacedDevice::queued() {
    advance(Clock::now());
    return queuedFrames;
}

int PacedDevice::waitMs() {
    uint64_t q = queued();
    if (q + wakeFrames <= bufferFrames)
        return 0;
    uint64_t frames = q + wakeFrames - bufferFrames;
    // Rounded up so the room exists on waking: 2401 frames at 48000 Hz give 51 ms.
    return int((frames * 1000 + rate - 1) / rate);
}

uint64_t PacedDevice::drop() {
    // Frames already due count as played, not dropped.
    advance(Clock::now());
    uint64_t dropped = queuedFrames;
    queuedFrames = 0;
    return dropped;
}

void PacedDevice::wait(int commandFd, int timeoutMs, bool forRoom) {
    const int deviceMs = forRoom ? waitMs() : -1;
    if (deviceMs >= 0 && (timeoutMs < 0 || deviceMs < timeoutMs))
        timeoutMs = deviceMs;
    if (timeoutMs == 0)
        return;
    pollfd fd{commandFd, POLLIN, 0};
    (void)::poll(&fd, 1, timeoutMs);
}

void PacedDevice::drain() {
    // Rounding up keeps the sleep above zero while a frame remains.
    while (uint64_t q = queued())
        std::this_thread::sleep_for(std::chrono::microseconds((q * 1000000 + rate - 1) / rate));
}

} // namespace kestrune::engine
