// level_probe FILE.wav [BLOCK_MS]
//
// The loudness of a recording over time: one line per block (5 ms unless given),
// "START_S PEAK", the start in seconds from the start of the file and the largest absolute
// sample of channel 1 in the block. For a steady tone whose period is shorter than a block the
// peak is its amplitude, so a volume change shows as a step between two blocks. Reads 16-bit
// PCM WAV files; a header whose data size is unknown (a recorder that was killed) is read to
// the end of the file.

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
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
    std::ifstream in(argv[1], std::ios::binary);
    std::vector<unsigned char> b((std::istreambuf_iterator<char>(in)),
                                 std::istreambuf_iterator<char>());
    auto le32 = [&](size_t p) {
        return uint32_t(b[p] | b[p + 1] << 8 | b[p + 2] << 16 | uint32_t(b[p + 3]) << 24);
    };
    auto le16 = [&](size_t p) { return uint16_t(b[p] | b[p + 1] << 8); };
    if (b.size() < 12 || std::memcmp(b.data(), "RIFF", 4) != 0) {
        std::fprintf(stderr, "level_probe: %s is not a WAV file\n", argv[1]);
        return 1;
    }
    uint32_t rate = 0, channels = 0;
    size_t pos = 12, start = 0, end = 0;
    while (pos + 8 <= b.size()) {
        uint32_t size = le32(pos + 4);
        if (std::memcmp(&b[pos], "fmt ", 4) == 0) {
            channels = le16(pos + 10);
            rate = le32(pos + 12);
            if (le16(pos + 22) != 16) {
                std::fprintf(stderr, "level_probe: only 16-bit samples\n");
                return 1;
            }
        } else if (std::memcmp(&b[pos], "data", 4) == 0) {
            start = pos + 8;
            end = (size == 0 || size == 0xFFFFFFFF || start + size > b.size()) ? b.size()
                                                                               : start + size;
            break;
        }
        pos += 8 + size + (size & 1);
    }
    if (!start || !rate || !channels) {
        std::fprintf(stderr, "level_probe: no audio in %s\n", argv[1]);
        return 1;
    }
    const size_t frameBytes = 2 * channels;
    const size_t frames = (end - start) / frameBytes;
    const size_t block = std::max<size_t>(1, size_t(rate * blockMs / 1000));
    for (size_t first = 0; first + block <= frames; first += block) {
        int peak = 0;
        for (size_t i = first; i < first + block; ++i) {
            int s = int16_t(le16(start + i * frameBytes));
            peak = std::max(peak, std::abs(s));
        }
        std::printf("%.4f %d\n", double(first) / rate, peak);
    }
    return 0;
}
