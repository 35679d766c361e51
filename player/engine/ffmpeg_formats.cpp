#include "player/engine/ffmpeg_formats.h"

#include <cerrno>
#include <cstring>
#include <sys/types.h>
#include <unistd.h>

namespace kestrune::engine {
namespace {

// The fields every ADTS header of one stream shares: the sync word, the MPEG version, the
// layer (always 0), the profile, the sampling frequency index and the channel configuration.
bool sameStream(const unsigned char* a, const unsigned char* b) {
    return a[0] == b[0] && (a[1] & 0xFE) == (b[1] & 0xFE) && (a[2] & 0xFD) == (b[2] & 0xFD) &&
           (a[3] & 0xC0) == (b[3] & 0xC0);
}

// The length of the ADTS frame whose header is at `h` (7 or 9 bytes and more), or 0 when no
// ADTS header is there.
size_t adtsFrameLength(const unsigned char* h) {
    if (h[0] != 0xFF || (h[1] & 0xF6) != 0xF0)
        return 0;
    if (((h[2] >> 2) & 0x0F) > 12) // sampling frequency index: 13 and up are reserved
        return 0;
    const size_t length = size_t(h[3] & 0x03) << 11 | size_t(h[4]) << 3 | size_t(h[5]) >> 5;
    const size_t header = (h[1] & 0x01) ? 7 : 9;
    return length > header ? length : 0;
}

} // namespace

std::optional<FfmpegContainer> sniffFfmpegContainer(int fd) {
    unsigned char b[8192];
    auto readAt = [&](off_t at) {
        ssize_t n;
        do
            n = pread(fd, b, sizeof b, at);
        while (n < 0 && errno == EINTR);
        return n < 0 ? size_t(0) : size_t(n);
    };
    size_t n = readAt(0);
    if (n < 12)
        return std::nullopt;
    auto is = [&](size_t at, const char* magic, size_t len) {
        return at + len <= n && std::memcmp(b + at, magic, len) == 0;
    };
    if (is(4, "ftyp", 4))
        return FfmpegContainer::Mp4;
    static const char kAsfHeader[] =
        "\x30\x26\xB2\x75\x8E\x66\xCF\x11\xA6\xD9\x00\xAA\x00\x62\xCE\x6C";
    if (is(0, kAsfHeader, 16))
        return FfmpegContainer::Asf;

    // Raw AAC, Monkey's Audio, Musepack and TTA may follow an ID3v2 tag.
    if (is(0, "ID3", 3)) {
        off_t end = 10 + (off_t(b[6] & 0x7F) << 21 | off_t(b[7] & 0x7F) << 14 |
                          off_t(b[8] & 0x7F) << 7 | off_t(b[9] & 0x7F));
        if (b[5] & 0x10)
            end += 10; // footer
        n = readAt(end);
        if (n < 12)
            return std::nullopt;
    }
    if (is(0, "MAC ", 4))
        return FfmpegContainer::Ape;
    if (is(0, "TTA1", 4))
        return FfmpegContainer::Tta;
    if (is(0, "MPCK", 4))
        return FfmpegContainer::Musepack8;
    if (is(0, "MP+", 3) && (b[3] & 0x0F) == 7)
        return FfmpegContainer::Musepack7;
    if (const size_t first = adtsFrameLength(b); first > 0) {
        // One frame header could be chance; the next frame's header at its place is not. A
        // file of one frame ends where the frame does.
        if (first + 7 <= n)
            return adtsFrameLength(b + first) > 0 && sameStream(b, b + first)
                       ? std::optional(FfmpegContainer::Adts)
                       : std::nullopt;
        if (first == n && n < sizeof b)
            return FfmpegContainer::Adts;
    }
    return std::nullopt;
}

} // namespace kestrune::engine
