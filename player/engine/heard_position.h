#pragma once
// Where the engine stands in its input, published by the engine thread and read by any other
// thread without a lock and without waiting for the engine: a version counter around atomic
// fields (a sequence lock). The writer never waits; a reader tries again in the rare case that
// a publication was under way while it read.
//
// Between publications the reader works the heard frame out itself: while the sound plays it
// moves on in real time from the last anchor, never past what was handed to the output.

#include <atomic>
#include <chrono>
#include <cstdint>

namespace kestrune::engine {

class HeardPosition {
public:
    using Clock = std::chrono::steady_clock;

    struct Snapshot {
        uint64_t serial = 0;
        uint32_t rate = 0;      // 0: no input
        uint64_t length = 0;    // frames
        uint64_t frame = 0;     // heard at `at`
        Clock::time_point at{}; // when `frame` was being heard
        uint64_t limit = 0;     // frames handed to the output; the sound cannot pass them
        bool advancing = false; // playing: the heard frame moves on from `at` in real time
    };

    // Engine thread only.
    void publish(const Snapshot& s);
    // Any thread.
    Snapshot read() const;
    // The frame being heard at `now` by the snapshot.
    static uint64_t frameAt(const Snapshot& s, Clock::time_point now);

private:
    // All sequentially consistent: publications are rare (a few a second), and the proof that
    // a reader never mixes two publications is then plain.
    std::atomic<uint64_t> version{0}; // odd while a publication is under way
    std::atomic<uint64_t> serial{0};
    std::atomic<uint32_t> rate{0};
    std::atomic<uint64_t> length{0};
    std::atomic<uint64_t> frame{0};
    std::atomic<int64_t> atNs{0};
    std::atomic<uint64_t> limit{0};
    std::atomic<bool> advancing{false};
};

} // namespace kestrune::engine
