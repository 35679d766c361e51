// sound_edges FILE.wav: the moments, to the sample, where sound starts and stops in a 16-bit
// WAV recording (channel 1): "on S" / "off S", seconds from the start of the file. Sound is
// any sample above a small threshold; a quiet stretch shorter than 5 ms (a sine crossing
// zero) does not count as silence.

#include "tests/support/wav_file.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <vector>

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: sound_edges FILE.wav\n");
        return 2;
    }
    test_support::Pcm wav;
    try {
        wav = test_support::readWavFile(argv[1]);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "sound_edges: %s\n", e.what());
        return 1;
    }
    const uint32_t rate = wav.rate;
    const int threshold = 8;
    const size_t quietGap = rate / 200; // 5 ms
    const size_t frames = wav.frames();
    bool sounding = false;
    size_t lastLoud = 0;
    for (size_t i = 0; i < frames; ++i) {
        int s = wav.sample(i, 0);
        bool loud = std::abs(s) > threshold;
        if (loud) {
            if (!sounding)
                std::printf("on %.4f\n", double(i) / rate);
            sounding = true;
            lastLoud = i;
        } else if (sounding && i - lastLoud > quietGap) {
            std::printf("off %.4f\n", double(lastLoud + 1) / rate);
            sounding = false;
        }
    }
    if (sounding)
        std::printf("off %.4f\n", double(lastLoud + 1) / rate);
    return 0;
}
