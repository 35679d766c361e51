/*
 * Puts a 44-byte header with placeholder sizes in front of the samples and goes back later to fill
 * them in. dataBytes, raised by append(), is what finish() computes both sizes from. The
 * destructor runs finish() once more before it closes the file, so samples appended after an
 * earlier finish() are counted too.
 */
#include "player/engine/wav_writer.h"

#include <cerrno>
#include <cstring>
#include <stdexcept>

namespace kestrune::engine {
namespace {

// Low byte first whatever the machine's own order: 0x1234 becomes 34 12.
void put16(unsigned char* p, uint32_t v) {
    p[0] = uint8_t(v);
    p[1] = uint8_t(v >> 8);
}
void put32(unsigned char* p, uint32_t v) {
    put16(p, v & 0xFFFF);
    put16(p + 2, v >> 16);
}

constexpr size_t headerBytes = 44;

} // namespace

WavWriter::WavWriter(const std::string& path, uint32_t rate, uint32_t channels)
    : path(path), channels(channels) {
    file = std::fopen(path.c_str(), "wb");
    if (!file)
        throw std::runtime_error("Cannot write " + path + ": " + std::strerror(errno));
    unsigned char h[headerBytes] = {};
    std::memcpy(h, "RIFF", 4);
    put32(h + 4, 0xFFFFFFFF);
    std::memcpy(h + 8, "WAVEfmt ", 8);
    put32(h + 16, 16);
    put16(h + 20, 1);
    put16(h + 22, channels);
    put32(h + 24, rate);
    // Bytes per second: 44100 Hz in stereo gives 176400, with 4 bytes per frame below.
    put32(h + 28, rate * channels * 2);
    put16(h + 32, channels * 2);
    put16(h + 34, 16);
    std::memcpy(h + 36, "data", 4);
    put32(h + 40, 0xFFFFFFFF);
    if (std::fwrite(h, 1, headerBytes, file) != headerBytes) {
        // No destructor runs for an object whose constructor throws, so the file is closed here.
        std::fclose(file);
        throw std::runtime_error("Cannot write " + path);
    }
}

WavWriter::~WavWriter() {
    if (!file)
        return;
    try {
        finish();
    } catch (const std::exception&) {
        // Nothing more can be done for a file that cannot be written.
    }
    std::fclose(file);
}

void WavWriter::append(const int16_t* samples, size_t frames) {
    size_t count = frames * channels;
    if (std::fwrite(samples, sizeof(int16_t), count, file) != count)
        throw std::runtime_error("Cannot write " + path + ": " + std::strerror(errno));
    dataBytes += count * sizeof(int16_t);
}

void WavWriter::finish() {
    // The RIFF size is the data plus the 36 header bytes after its own field; this limit keeps
    // that sum from wrapping past 32 bits.
    uint64_t limit = 0xFFFFFFFFu - (headerBytes - 8);
    uint32_t data = uint32_t(dataBytes > limit ? limit : dataBytes);
    unsigned char riff[4], size[4];
    put32(riff, data + uint32_t(headerBytes - 8));
    put32(size, data);
    // Kept to return to, so that the next append() continues behind the samples instead of
    // overwriting them.
    long end = std::ftell(file);
    bool ok = std::fseek(file, 4, SEEK_SET) == 0 && std::fwrite(riff, 1, 4, file) == 4 &&
              std::fseek(file, 40, SEEK_SET) == 0 && std::fwrite(size, 1, 4, file) == 4 &&
              std::fseek(file, end, SEEK_SET) == 0 && std::fflush(file) == 0;
    if (!ok)
        throw std::runtime_error("Cannot write " + path + ": " + std::strerror(errno));
}

} // namespace kestrune::engine
