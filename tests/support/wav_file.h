#pragma once
// The 16-bit PCM WAV reader shared by the tests and their helper programs: recordings of the
// sound server, the engine's WAV output, sox's and mpg123's files.

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace test_support {

// A 16-bit PCM WAV file's format and samples (interleaved).
struct Pcm {
    uint32_t rate = 0;
    uint32_t channels = 0;
    std::vector<int16_t> samples;
    size_t frames() const { return channels ? samples.size() / channels : 0; }
    int16_t sample(size_t frame, size_t channel) const {
        return samples[frame * channels + channel];
    }
};

// Reads a RIFF/WAVE file of 16-bit PCM (plain or extensible), any rate and channel count.
// A data size of 0 or 0xFFFFFFFF, or one beyond the end of the file (a recorder that was
// stopped before it wrote the header), means "to the end of the file"; a partial last frame is
// dropped. Throws std::runtime_error naming the file when it cannot be read, is not a regular
// file, is larger than 1 GiB, is not WAV, is not 16-bit PCM or has no data after its format.
Pcm readWavFile(const std::string& path);

} // namespace test_support
