/*
 * Shares the playback position between threads without a lock and extrapolates it to a given
 * moment. publish makes the version odd while it stores the fields and even again afterwards; read
 * retries until it sees one even version on both sides of its loads. Only one thread may publish
 * at a time, as the version is not raised atomically.
 */
#include "player/engine/heard_position.h"

#include <algorithm>
#include <thread>

namespace kestrune::engine {

void HeardPosition::publish(const Snapshot& s) {
    const uint64_t v = version.load();
    version.store(v + 1);
    serial.store(s.serial);
    rate.store(s.rate);
    length.store(s.length);
    frame.store(s.frame);
    atNs.store(
        std::chrono::duration_cast<std::chrono::nanoseconds>(s.at.time_since_epoch()).count());
    limit.store(s.limit);
    advancing.store(s.advancing);
    version.store(v + 2);
}

HeardPosition::Snapshot HeardPosition::read() const {
    for (;;) {
        const uint64_t before = version.load();
        if (before & 1) {
            std::this_thread::yield();
            continue;
        }
        Snapshot s;
        s.serial = serial.load();
        s.rate = rate.load();
        s.length = length.load();
        s.frame = frame.load();
        s.at = Clock::time_point(std::chrono::nanoseconds(atNs.load()));
        s.limit = limit.load();
        s.advancing = advancing.load();
        if (version.load() == before)
            return s;
    }
}

uint64_t HeardPosition::frameAt(const Snapshot& s, Clock::time_point now) {
    if (!s.advancing || s.rate == 0 || now <= s.at)
        return s.frame;
    const auto elapsed = std::chrono::duration_cast<std::chrono::microseconds>(now - s.at);
    const uint64_t moved = uint64_t(elapsed.count()) * s.rate / 1000000u;
    // At rate 44100, half a second adds 22050 frames, cut at limit. The outer max keeps a limit
    // below frame from moving the position back.
    return std::max(s.frame, std::min(s.frame + moved, s.limit));
}

} // namespace kestrune::engine
