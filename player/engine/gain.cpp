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
    left = int32_t(std::lround(l * unity));
    right = int32_t(std::lround(r * unity));
}

void Gain::apply(int16_t* samples, size_t frames, uint32_t channels) const {
    if (isUnity())
        return;
    auto scale = [](int16_t s, int32_t g) { return int16_t((int32_t(s) * g + (1 << 15)) >> 16); };
    if (channels == 1) {
        // A mono stream plays on both sides; the balance cannot move it.
        int32_t g = std::max(left, right);
        for (size_t i = 0; i < frames; ++i)
            samples[i] = scale(samples[i], g);
        return;
    }
    for (size_t i = 0; i < frames; ++i) {
        samples[i * channels] = scale(samples[i * channels], left);
        for (uint32_t c = 1; c < channels; ++c)
            samples[i * channels + c] = scale(samples[i * channels + c], right);
    }
}

} // namespace kestrune::engine
