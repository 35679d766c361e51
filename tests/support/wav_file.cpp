/*
 * Turns a WAV file into samples in two steps: the whole file is loaded into memory, then its
 * chunks are walked in order until the sound data is found. The format chunk has to come first,
 * because the channel count decides how the data is cut into frames. Every failure leaves as an
 * exception, so a returned result always has a rate and at least one channel.
 */
#include "wav_file.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <stdexcept>
#include <sys/stat.h>
#include <unistd.h>

namespace test_support {
namespace {

constexpr off_t largestFile = off_t(1) << 30;

// Built from single bytes, so the result does not depend on the machine's byte order or on
// alignment.
uint32_t le32(const unsigned char* p) {
    return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}
uint16_t le16(const unsigned char* p) {
    return uint16_t(p[0] | p[1] << 8);
}

std::vector<unsigned char> readRegularFile(const std::string& path) {
    // O_NONBLOCK lets the open of a pipe without a writer return at once; the fstat check then
    // refuses it.
    const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        throw std::runtime_error("cannot open " + path + ": " + std::strerror(errno));
    struct stat st {};
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_size > largestFile) {
        ::close(fd);
        throw std::runtime_error(path + " is not a regular file of at most 1 GiB");
    }
    std::vector<unsigned char> bytes(size_t(st.st_size));
    size_t got = 0;
    while (got < bytes.size()) {
        const ssize_t n = ::read(fd, bytes.data() + got, bytes.size() - got);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0) {
            // Saved first, as close may change errno.
            const int error = errno;
            ::close(fd);
            throw std::runtime_error("cannot read " + path + ": " + std::strerror(error));
        }
        if (n == 0)
            break;
        got += size_t(n);
    }
    ::close(fd);
    // The file may have shrunk since fstat; only the bytes really read are kept.
    bytes.resize(got);
    return bytes;
}

} // namespace

Pcm readWavFile(const std::string& path) {
    const std::vector<unsigned char> bytes = readRegularFile(path);
    if (bytes.size() < 12 || std::memcmp(bytes.data(), "RIFF", 4) != 0 ||
        std::memcmp(bytes.data() + 8, "WAVE", 4) != 0)
        throw std::runtime_error(path + " is not a WAV file");
    Pcm pcm;
    bool haveFormat = false;
    size_t pos = 12;
    // A chunk header takes 8 bytes. This check also keeps the subtraction for available from going
    // below zero.
    while (pos + 8 <= bytes.size()) {
        const unsigned char* chunk = bytes.data() + pos;
        const uint32_t size = le32(chunk + 4);
        const size_t available = bytes.size() - (pos + 8);
        if (std::memcmp(chunk, "fmt ", 4) == 0) {
            // The last field used, the bits at offset 22, ends at 24: the 8-byte header and 16
            // bytes of body.
            if (size < 16 || available < 16)
                throw std::runtime_error(path + " has a short format chunk");
            const uint16_t format = le16(chunk + 8);
            pcm.channels = le16(chunk + 10);
            pcm.rate = le32(chunk + 12);
            const uint16_t bits = le16(chunk + 22);
            // Refusing 0 channels here also protects the division by frameBytes below.
            if ((format != 1 && format != 0xFFFE) || bits != 16 || pcm.channels == 0 ||
                pcm.rate == 0)
                throw std::runtime_error(path + " is not 16-bit PCM");
            haveFormat = true;
        } else if (std::memcmp(chunk, "data", 4) == 0) {
            if (!haveFormat)
                throw std::runtime_error(path + " has data before its format");
            const size_t length =
                (size == 0 || size == 0xFFFFFFFF || size > available) ? available : size;
            // Dividing before multiplying drops a partial frame: 10 bytes of stereo give 10 / 4 =
            // 2 frames, so 4 samples.
            const size_t frameBytes = size_t(pcm.channels) * 2;
            pcm.samples.resize(length / frameBytes * pcm.channels);
            for (size_t i = 0; i < pcm.samples.size(); ++i)
                pcm.samples[i] = int16_t(le16(chunk + 8 + 2 * i));
            return pcm;
        }
        if (size > available)
            break;
        // Chunks start at even offsets: a size of 5 moves on by 8 + 5 + 1 = 14.
        pos += 8 + size_t(size) + (size & 1);
    }
    throw std::runtime_error(path + " has no data chunk");
}

} // namespace test_support
