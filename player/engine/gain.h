#pragma once
// The software gain stage above the decoders. The volume: PCM level L (0..100) gives the
// amplitude (L/100)^3, the curve desktop mixers use; the master level scales the same way; the
// balance (0 left .. 50 centre .. 100 right) turns the other channel down linearly. The song's
// levelling factor (its loudness gain, already limited by its peak) comes on top and is kept
// apart from the volume, which it never changes. At unity the samples pass unchanged.

#include <cstddef>
#include <cstdint>

namespace kestrune::engine {

class Gain {
public:
    // Levels in 0..100.
    void set(int master, int pcm, int balance);
    // The song's levelling factor (1.0: none); negative or not finite counts as 1.0.
    void setSongFactor(double factor);
    double songFactor() const { return double(song) / unity; }
    bool isUnity() const { return left == unity && right == unity && song == unity; }
    // Scales interleaved samples in place by the song's factor, and by the volume too when
    // withVolume (an output that sets no volume of its own); the result is clipped to 16 bits.
    void apply(int16_t* samples, size_t frames, uint32_t channels, bool withVolume = true) const;

private:
    static constexpr int64_t unity = 1 << 16;
    int64_t left = unity, right = unity; // 16.16 fixed point, at most unity
    int64_t song = unity;                // 16.16 fixed point
};

} // namespace kestrune::engine
