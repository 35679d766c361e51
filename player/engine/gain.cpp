#include "player/engine/gain.h"

#include <algorithm>
#include <cmath>

namespace kestrune::engine {

void Gain::set(int master, int pcm, int balance) {
    auto cube = [](int level) {
        double x = std::clamp(level, 0, 100) / 100.0;
        return x * x * x;
    };
    double g = cube(master) * cube(pcm);
    balance = std::clamp(balance, 0, 100);
    double l = g * std::min(1.0, (100 - balance) / 50.0);
    double r = g * std::min(1.0, balance / 50.0);
    left = std::lround(l * unity);
    right = std::lround(r * unity);
}

void Gain::setSongFactor(double factor) {
    if (!std::isfinite(factor) || factor < 0)
        factor = 1.0;
    // +64 dB is the most any gain may be.
    song = std::llround(std::min(factor, 1600.0) * unity);
}

void Gain::apply(int16_t* samples, size_t frames, uint32_t channels, bool withVolume) const {
    const int64_t l = withVolume ? left : unity;
    const int64_t r = withVolume ? right : unity;
    if (l == unity && r == unity && song == unity)
        return;
    // The volume's and the song's factors in one, rounded once. Without a song factor this
    // is the volume alone, exactly as it always was.
    auto combined = [this](int64_t g) { return song == unity ? g : (g * song + unity / 2) >> 16; };
    const int64_t gl = combined(l), gr = combined(r);
    auto scale = [](int16_t s, int64_t g) {
        const int64_t v = (int64_t(s) * g + (1 << 15)) >> 16;
        return int16_t(std::clamp<int64_t>(v, INT16_MIN, INT16_MAX));
    };
    if (channels == 1) {
        // A mono stream plays on both sides; the balance cannot move it.
        const int64_t g = std::max(gl, gr);
        for (size_t i = 0; i < frames; ++i)
            samples[i] = scale(samples[i], g);
        return;
    }
    for (size_t i = 0; i < frames; ++i) {
        samples[i * channels] = scale(samples[i * channels], gl);
        for (uint32_t c = 1; c < channels; ++c)
            samples[i * channels + c] = scale(samples[i * channels + c], gr);
    }
}

} // namespace kestrune::engine
