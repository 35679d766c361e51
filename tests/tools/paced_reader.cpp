// paced_reader FIFO OUT.wav [BLOCK_MS]
//
// The listener of a PulseAudio pipe sink (module-pipe-sink), so that a test holds the sink's
// clock instead of trusting a null sink's: reads 44100 Hz stereo 16-bit sound from FIFO, at
// most BLOCK_MS (10 unless given) worth of it once every BLOCK_MS, and never makes up a late
// turn. The sink behind it therefore never runs ahead of real time: it runs slower when the
// reader is held up (a busy machine) and stands still while the reader is stopped (SIGSTOP: a
// suspended sink). What it read goes to OUT.wav, whose header is completed when it ends on
// SIGTERM or SIGINT (until then its sizes say "to the end of the file").

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <unistd.h>
#include <vector>

namespace {

constexpr uint32_t rate = 44100;
constexpr uint32_t channels = 2;
constexpr uint32_t frameBytes = channels * 2;

volatile std::sig_atomic_t stopAsked = 0;
void onStop(int) {
    stopAsked = 1;
}

void put32(unsigned char* p, uint32_t v) {
    for (int i = 0; i < 4; ++i)
        p[i] = (v >> (8 * i)) & 0xFF;
}

// A 16-bit PCM header for `dataBytes` of sound (0: to the end of the file).
void header(unsigned char (&h)[44], uint32_t dataBytes) {
    std::memcpy(h, "RIFF\0\0\0\0WAVEfmt ", 16);
    put32(h + 4, dataBytes ? 36 + dataBytes : 0);
    put32(h + 16, 16);
    h[20] = 1, h[21] = 0; // PCM
    h[22] = channels, h[23] = 0;
    put32(h + 24, rate);
    put32(h + 28, rate * frameBytes);
    h[32] = frameBytes, h[33] = 0;
    h[34] = 16, h[35] = 0;
    std::memcpy(h + 36, "data", 4);
    put32(h + 40, dataBytes);
}

bool writeAll(int fd, const unsigned char* p, size_t n) {
    while (n > 0) {
        ssize_t w = ::write(fd, p, n);
        if (w < 0 && errno == EINTR)
            continue;
        if (w <= 0)
            return false;
        p += w, n -= size_t(w);
    }
    return true;
}

timespec add(timespec t, long ns) {
    t.tv_nsec += ns;
    while (t.tv_nsec >= 1000000000L)
        t.tv_nsec -= 1000000000L, ++t.tv_sec;
    return t;
}
bool before(const timespec& a, const timespec& b) {
    return a.tv_sec < b.tv_sec || (a.tv_sec == b.tv_sec && a.tv_nsec < b.tv_nsec);
}

} // namespace

int main(int argc, char** argv) {
    if (argc < 3 || argc > 4) {
        std::fprintf(stderr, "usage: paced_reader FIFO OUT.wav [BLOCK_MS]\n");
        return 2;
    }
    const long blockMs = argc == 4 ? std::atol(argv[3]) : 10;
    if (blockMs <= 0 || blockMs > 1000) {
        std::fprintf(stderr, "paced_reader: the block must be 1..1000 ms\n");
        return 2;
    }
    struct sigaction sa {};
    sa.sa_handler = onStop; // no SA_RESTART: a blocked read() ends at the signal
    sigaction(SIGTERM, &sa, nullptr);
    sigaction(SIGINT, &sa, nullptr);

    const int in = ::open(argv[1], O_RDONLY | O_CLOEXEC);
    if (in < 0) {
        std::fprintf(stderr, "paced_reader: %s: %s\n", argv[1], std::strerror(errno));
        return 1;
    }
    const int out = ::open(argv[2], O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (out < 0) {
        std::fprintf(stderr, "paced_reader: %s: %s\n", argv[2], std::strerror(errno));
        return 1;
    }
    unsigned char h[44];
    header(h, 0);
    if (!writeAll(out, h, sizeof h))
        return 1;

    const size_t block = size_t(rate * blockMs / 1000) * frameBytes;
    std::vector<unsigned char> buffer(block);
    uint64_t total = 0;
    timespec next{};
    clock_gettime(CLOCK_MONOTONIC, &next);
    while (!stopAsked) {
        ssize_t n = ::read(in, buffer.data(), block);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0) {
            std::fprintf(stderr, "paced_reader: the sink closed its pipe\n");
            break;
        }
        if (!writeAll(out, buffer.data(), size_t(n)))
            return 1;
        total += uint64_t(n);
        // The next turn comes one block after this one, or now when this one was late.
        next = add(next, blockMs * 1000000L);
        timespec now{};
        clock_gettime(CLOCK_MONOTONIC, &now);
        if (before(next, now))
            next = now;
        while (!stopAsked &&
               clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &next, nullptr) == EINTR) {
        }
    }
    total -= total % frameBytes;
    header(h, uint32_t(std::min<uint64_t>(total, 0xFFFFFFF0u)));
    if (::pwrite(out, h, sizeof h, 0) != ssize_t(sizeof h) ||
        ::ftruncate(out, off_t(44 + total)) < 0)
        return 1;
    ::close(out);
    return 0;
}
