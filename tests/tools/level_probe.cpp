// level_probe FILE.wav [BLOCK_MS]
//
// The loudness of a recording over time: one line per block (5 ms unless given),
// "START_S PEAK", the start in seconds from the start of the file and the largest absolute
// sample of channel 1 in the block. For a steady tone whose period is shorter than a block the
// peak is its amplitude, so a volume change shows as a step between two blocks. Reads 16-bit
// PCM WAV files (tests/support/wav_file.h).

#include "tests/support/wav_file.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <vector>

int main(int argc, char** argv) {
    if (argc < 2 || argc > 3) {
        std::fprintf(stderr, "usage: level_probe FILE.wav [BLOCK_MS]\n");
        return 2;
    }
    const double blockMs = argc == 3 ? std::atof(argv[2]) : 5.0;
    if (blockMs <= 0) {
        std::fprintf(stderr, "level_probe: the block must be longer than 0 ms\n");
        return 2;
    }
    test_support::Pcm wav;
    try {
        wav = test_support::readWavFile(argv[1]);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "level_probe: %s\n", e.what());
        return 1;
    }
    const uint32_t rate = wav.rate;
    const size_t frames = wav.frames();
    const size_t block = std::max<size_t>(1, size_t(rate * blockMs / 1000));
    for (size_t first = 0; first + block <= frames; first += block) {
        int peak = 0;
        for (size_t i = first; i < first + block; ++i) {
            int s = wav.sample(i, 0);
            peak = std::max(peak, std::abs(s));
        }
        std::printf("%.4f %d\n", double(first) / rate, peak);
    }
    return 0;
}
