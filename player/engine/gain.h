#pragma once
// The software volume: PCM level L (0..100) gives the amplitude (L/100)^3, the curve desktop
// mixers use. The master level scales the same way; the balance (0 left .. 50 centre .. 100
// right) turns the other channel down linearly. At full levels the samples pass unchanged.

#include <cstddef>
#include <cstdint>

namespace kestrune::engine {

class Gain {
public:
    // Levels in 0..100.
    void set(int master, int pcm, int balance);
    bool isUnity() const { return left == unity && right == unity; }
    // Scales interleaved samples in place.
    void apply(int16_t* samples, size_t frames, uint32_t channels) const;

private:
    static constexpr int32_t unity = 1 << 16;
    int32_t left = unity, right = unity; // 16.16 fixed point, at most unity
};

} // namespace kestrune::engine
