// first_sound: starts a command and prints the milliseconds from its start to the first
// sounding sample that a PulseAudio source (by default the default source, on the rig the
// null sink's monitor) delivers. Both moments are read from the same monotonic clock, so no
// mapping of wall time onto a recording is involved.
//
//   first_sound [--device SOURCE] [--timeout SECONDS] [--threshold LEVEL] -- COMMAND...
//
// Before the command starts, the recorder runs until the source has been silent for a while
// (the tail of an earlier run must not count). After the first sound the command is ended with
// SIGTERM (SIGKILL after 5 s). Prints the delay with one decimal on
// stdout; exit status 1 when no sound came within the timeout (the command is ended then too),
// 2 on a usage or server error. The command's stdout goes to stderr.

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <pulse/error.h>
#include <pulse/simple.h>
#include <spawn.h>
#include <string>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

extern char** environ;

namespace {

using Clock = std::chrono::steady_clock;

constexpr int kRate = 44100;
constexpr int kChannels = 2;
// One read: 64 frames, 1.45 ms. The source is asked for fragments of that size, so a sample
// reaches us about that long after the server rendered it.
constexpr size_t kFramesPerRead = 64;
constexpr auto kSilenceBeforeStart = std::chrono::milliseconds(300);
constexpr auto kSilenceWaitLimit = std::chrono::seconds(10);

double milliseconds(Clock::duration d) {
    return std::chrono::duration<double, std::milli>(d).count();
}

void usage() {
    std::fputs("usage: first_sound [--device SOURCE] [--timeout SECONDS] [--threshold LEVEL] "
               "-- COMMAND [ARG...]\n",
               stderr);
}

class Recorder {
public:
    explicit Recorder(const char* device) {
        const pa_sample_spec spec{PA_SAMPLE_S16LE, kRate, kChannels};
        pa_buffer_attr attr{};
        attr.maxlength = static_cast<uint32_t>(-1);
        attr.fragsize = static_cast<uint32_t>(kFramesPerRead * kChannels * sizeof(int16_t));
        int error = 0;
        stream = pa_simple_new(nullptr, "first_sound", PA_STREAM_RECORD, device, "first sound",
                               &spec, nullptr, &attr, &error);
        if (stream == nullptr)
            std::fprintf(stderr, "first_sound: cannot record: %s\n", pa_strerror(error));
    }
    ~Recorder() {
        if (stream != nullptr)
            pa_simple_free(stream);
    }
    Recorder(const Recorder&) = delete;
    Recorder& operator=(const Recorder&) = delete;

    bool ok() const { return stream != nullptr; }

    // Reads one block; returns the index of the first frame above level, or -1.
    bool read(int level, int& firstLoud) {
        int error = 0;
        if (pa_simple_read(stream, samples.data(), samples.size() * sizeof(int16_t), &error) < 0) {
            std::fprintf(stderr, "first_sound: reading failed: %s\n", pa_strerror(error));
            return false;
        }
        firstLoud = -1;
        for (size_t i = 0; i < samples.size(); ++i) {
            if (std::abs(static_cast<int>(samples[i])) > level) {
                firstLoud = static_cast<int>(i / kChannels);
                break;
            }
        }
        return true;
    }

private:
    pa_simple* stream = nullptr;
    std::vector<int16_t> samples = std::vector<int16_t>(kFramesPerRead * kChannels);
};

// Ends the child: SIGTERM, then SIGKILL after 5 s.
void endChild(pid_t pid) {
    ::kill(pid, SIGTERM);
    const Clock::time_point deadline = Clock::now() + std::chrono::seconds(5);
    int status = 0;
    while (::waitpid(pid, &status, WNOHANG) == 0) {
        if (Clock::now() > deadline) {
            ::kill(pid, SIGKILL);
            ::waitpid(pid, &status, 0);
            return;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
}

} // namespace

int main(int argc, char** argv) {
    const char* device = nullptr;
    double timeoutSeconds = 10;
    int level = 16;
    int i = 1;
    for (; i < argc; ++i) {
        const std::string argument = argv[i];
        if (argument == "--") {
            ++i;
            break;
        }
        if (i + 1 < argc && argument == "--device") {
            device = argv[++i];
        } else if (i + 1 < argc && argument == "--timeout") {
            timeoutSeconds = std::atof(argv[++i]);
        } else if (i + 1 < argc && argument == "--threshold") {
            level = std::atoi(argv[++i]);
        } else {
            usage();
            return 2;
        }
    }
    if (i >= argc || timeoutSeconds <= 0 || level < 0) {
        usage();
        return 2;
    }

    Recorder recorder(device);
    if (!recorder.ok())
        return 2;

    // Wait for a stretch of silence, which also lets the source settle into small fragments.
    int loud = -1;
    const Clock::time_point silenceLimit = Clock::now() + kSilenceWaitLimit;
    Clock::time_point quietSince = Clock::now();
    for (;;) {
        if (!recorder.read(level, loud))
            return 2;
        const Clock::time_point now = Clock::now();
        if (loud >= 0)
            quietSince = now;
        else if (now - quietSince >= kSilenceBeforeStart)
            break;
        if (now > silenceLimit) {
            std::fputs("first_sound: the source does not fall silent\n", stderr);
            return 2;
        }
    }

    pid_t child = 0;
    const Clock::time_point start = Clock::now();
    // The command's own output goes to stderr; stdout carries only the result.
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, STDERR_FILENO, STDOUT_FILENO);
    const int error = ::posix_spawnp(&child, argv[i], &actions, nullptr, &argv[i], environ);
    posix_spawn_file_actions_destroy(&actions);
    if (error != 0) {
        std::fprintf(stderr, "first_sound: cannot start %s: %s\n", argv[i], std::strerror(error));
        return 2;
    }
    const Clock::time_point deadline =
        start + std::chrono::microseconds(static_cast<int64_t>(timeoutSeconds * 1e6));
    std::optional<double> delay;
    while (Clock::now() < deadline) {
        if (!recorder.read(level, loud))
            break;
        if (loud >= 0) {
            // The frames after the loud one arrived later than it did.
            const auto after = std::chrono::microseconds(
                (static_cast<int64_t>(kFramesPerRead) - loud) * 1'000'000 / kRate);
            delay = milliseconds(Clock::now() - after - start);
            break;
        }
        int status = 0;
        if (::waitpid(child, &status, WNOHANG) == child) {
            child = 0;
            std::fputs("first_sound: the command ended without a sound\n", stderr);
            break;
        }
    }
    if (child != 0)
        endChild(child);
    if (!delay) {
        std::fputs("first_sound: no sound\n", stderr);
        return 1;
    }
    std::printf("%.1f\n", *delay);
    return 0;
}
