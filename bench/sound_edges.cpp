// sound_edges FILE.wav: the moments, to the sample, where sound starts and stops in a 16-bit
// WAV recording (channel 1): "on S" / "off S", seconds from the start of the file. Sound is
// any sample above a small threshold; a quiet stretch shorter than 5 ms (a sine crossing
// zero) does not count as silence.

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <vector>

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: sound_edges FILE.wav\n");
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
        std::fprintf(stderr, "sound_edges: not a WAV file\n");
        return 1;
    }
    uint32_t rate = 0, channels = 0;
    size_t pos = 12, start = 0, end = 0;
    while (pos + 8 <= b.size()) {
        uint32_t size = le32(pos + 4);
        if (std::memcmp(&b[pos], "fmt ", 4) == 0) {
            channels = le16(pos + 10);
            rate = le32(pos + 12);
        } else if (std::memcmp(&b[pos], "data", 4) == 0) {
            start = pos + 8;
            end = (size == 0 || size == 0xFFFFFFFF || start + size > b.size()) ? b.size()
                                                                               : start + size;
            break;
        }
        pos += 8 + size + (size & 1);
    }
    if (!rate || !channels || !start) {
        std::fprintf(stderr, "sound_edges: no format or data\n");
        return 1;
    }
    const int threshold = 8;
    const size_t quietGap = rate / 200; // 5 ms
    size_t frames = (end - start) / (2 * channels);
    bool sounding = false;
    size_t lastLoud = 0;
    for (size_t i = 0; i < frames; ++i) {
        int s = int16_t(le16(start + i * 2 * channels));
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
