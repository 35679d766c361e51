#pragma once
// Writes a 16-bit PCM WAV file: the header first with sizes left open, samples appended,
// the sizes filled in by finish() (or the destructor).

#include <cstdint>
#include <cstdio>
#include <string>

namespace kestrune::engine {

class WavWriter {
public:
    // Creates or truncates the file. Throws std::runtime_error with a readable text.
    WavWriter(const std::string& path, uint32_t rate, uint32_t channels);
    ~WavWriter();
    WavWriter(const WavWriter&) = delete;
    WavWriter& operator=(const WavWriter&) = delete;

    // Throws std::runtime_error when the file cannot be written.
    void append(const int16_t* samples, size_t frames);
    // Writes the sizes into the header and flushes; the writer can go on appending.
    void finish();

private:
    std::string path;
    std::FILE* file = nullptr;
    uint32_t channels;
    uint64_t dataBytes = 0;
};

} // namespace kestrune::engine
