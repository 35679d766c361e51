// The ALSA output: the "default" device, non-blocking, with a 200 ms buffer in 50 ms periods.
// The engine waits for room on ALSA's own poll descriptors. Engine thread only.
//
// Most desktops play through PulseAudio, so the ALSA library is loaded only when this output
// is first opened, not with the program.

#include "player/engine/output.h"

#include <algorithm>
#include <alsa/asoundlib.h>
#include <dlfcn.h>
#include <mutex>
#include <poll.h>
#include <vector>

namespace kestrune::engine {
namespace {

// The functions of libasound this output calls, looked up once.
struct Alsa {
// One list, expanded twice: once to declare the pointers and once to look them up. A function
// added here gets both, and must then be called through the table.
#define KESTRUNE_ALSA_FUNCTIONS(X)                                                                 \
    X(snd_strerror)                                                                                \
    X(snd_pcm_open)                                                                                \
    X(snd_pcm_set_params)                                                                          \
    X(snd_pcm_get_params)                                                                          \
    X(snd_pcm_sw_params_sizeof)                                                                    \
    X(snd_pcm_sw_params_current)                                                                   \
    X(snd_pcm_sw_params_set_avail_min)                                                             \
    X(snd_pcm_sw_params)                                                                           \
    X(snd_pcm_drop)                                                                                \
    X(snd_pcm_close)                                                                               \
    X(snd_pcm_writei)                                                                              \
    X(snd_pcm_recover)                                                                             \
    X(snd_pcm_poll_descriptors_count)                                                              \
    X(snd_pcm_poll_descriptors)                                                                    \
    X(snd_pcm_poll_descriptors_revents)                                                            \
    X(snd_pcm_delay)                                                                               \
    X(snd_pcm_prepare)                                                                             \
    X(snd_pcm_state)                                                                               \
    X(snd_pcm_start)                                                                               \
    X(snd_pcm_nonblock)                                                                            \
    X(snd_pcm_drain)                                                                               \
    X(snd_lib_error_set_handler)
// decltype takes the type from ALSA's header without evaluating the name, so the program gains no
// link-time dependency on the library.
#define KESTRUNE_ALSA_MEMBER(name) decltype(&::name) name = nullptr;
    KESTRUNE_ALSA_FUNCTIONS(KESTRUNE_ALSA_MEMBER)
#undef KESTRUNE_ALSA_MEMBER
};

constexpr const char* alsaLibrary = "libasound.so.2";

// The library writes its own diagnostics to stderr ("ALSA lib pcm.c:... Unknown PCM default"),
// once per attempt; what matters reaches the user as the error's text (snd_strerror).
extern "C" void dropAlsaMessage(const char*, int, const char*, int, const char*, ...) {}

// The loaded library's functions; throws OutputError when it cannot be loaded. It stays loaded.
const Alsa& alsa() {
    // The lock makes loading happen once even with several callers. A failed attempt leaves loaded
    // false, so the next call tries again.
    static std::mutex mutex;
    static Alsa functions;
    static bool loaded = false;
    std::lock_guard lock(mutex);
    if (loaded)
        return functions;
    // RTLD_NOW makes unresolved symbols fail here rather than in the middle of playing; RTLD_LOCAL
    // keeps the library's names out of later lookups.
    void* library = ::dlopen(alsaLibrary, RTLD_NOW | RTLD_LOCAL);
    if (library == nullptr) {
        const char* why = ::dlerror();
        throw OutputError(std::string("Cannot load the ALSA library: ") +
                          (why ? why : alsaLibrary));
    }
    // Filled as a local first, so that a lookup failing halfway leaves the shared table untouched.
    Alsa found;
#define KESTRUNE_ALSA_LOOK_UP(name)                                                                \
    found.name = reinterpret_cast<decltype(&::name)>(::dlsym(library, #name));                     \
    if (found.name == nullptr) {                                                                   \
        ::dlclose(library);                                                                        \
        throw OutputError(std::string("The ALSA library has no ") + #name);                        \
    }
    KESTRUNE_ALSA_FUNCTIONS(KESTRUNE_ALSA_LOOK_UP)
#undef KESTRUNE_ALSA_LOOK_UP
    found.snd_lib_error_set_handler(dropAlsaMessage);
    functions = found;
    loaded = true;
    return functions;
}

constexpr unsigned bufferUs = 200000;
constexpr unsigned periodUs = 50000;
constexpr const char* deviceName = "default";

// Goes through alsa() again, which after the first load costs only a lock.
std::string alsaText(int err) {
    return alsa().snd_strerror(err);
}

// Keeps the base's appliesLevels(), which is false, so the engine scales the samples before
// write().
class AlsaOutput final : public Output {
public:
    ~AlsaOutput() override { close(); }

    void open(const AudioFormat& f) override {
        close();
        // Set before pcm can become non-null, so code that has tested pcm may use lib. If loading
        // throws, the output stays closed.
        lib = &alsa();
        int err = lib->snd_pcm_open(&pcm, deviceName, SND_PCM_STREAM_PLAYBACK, SND_PCM_NONBLOCK);
        if (err < 0) {
            // The handle means nothing after a failed open; null keeps close() and isOpen() right.
            pcm = nullptr;
            throw OutputError("Cannot open the ALSA device \"default\": " + alsaText(err));
        }
        // The 1 lets ALSA resample, so a rate the card lacks can still play. bufferUs is the
        // latency asked for; the sizes granted are read back below.
        err = lib->snd_pcm_set_params(pcm, SND_PCM_FORMAT_S16, SND_PCM_ACCESS_RW_INTERLEAVED,
                                      f.channels, f.rate, 1, bufferUs);
        if (err < 0) {
            close();
            throw OutputError("The ALSA device \"default\" cannot play " + std::to_string(f.rate) +
                              " Hz: " + alsaText(err));
        }
        snd_pcm_uframes_t buffer = 0, period = 0;
        lib->snd_pcm_get_params(pcm, &buffer, &period);
        // Wake the engine when a period's worth of room is free, not for every few frames.
        std::vector<char> swSpace(lib->snd_pcm_sw_params_sizeof());
        // The structure is opaque and its size is known only at run time, so raw bytes from a
        // vector hold it.
        auto* sw = reinterpret_cast<snd_pcm_sw_params_t*>(swSpace.data());
        if (lib->snd_pcm_sw_params_current(pcm, sw) == 0) {
            // At 44100 Hz, 50 ms is 2205 frames. With a buffer of 8820 and a period of 1024 the
            // wake-up is at 2205; a period of 4410 would raise it to 4410. Half the buffer caps
            // the 50 ms figure, so a buffer of 2048 gives 1024 unless the period is longer.
            snd_pcm_uframes_t wake = std::max<snd_pcm_uframes_t>(
                period, std::min<snd_pcm_uframes_t>(buffer / 2, f.rate * (periodUs / 1000) / 1000));
            lib->snd_pcm_sw_params_set_avail_min(pcm, sw, wake);
            lib->snd_pcm_sw_params(pcm, sw);
        }
        format = f;
    }

    void close() override {
        if (pcm) {
            lib->snd_pcm_drop(pcm);
            lib->snd_pcm_close(pcm);
            pcm = nullptr;
        }
    }
    bool isOpen() const override { return pcm != nullptr; }

    size_t write(const int16_t* samples, size_t frames) override {
        // Each pass retries the same samples after a recovery. Three passes bound the loop when
        // the device fails again after every successful recovery.
        for (int attempt = 0; attempt < 3; ++attempt) {
            snd_pcm_sframes_t n = lib->snd_pcm_writei(pcm, samples, frames);
            if (n >= 0)
                return size_t(n);
            // A full buffer in non-blocking mode is normal, so it is sorted out before recovery is
            // tried.
            if (n == -EAGAIN)
                return 0;
            // Underrun (the engine was late) or a suspended device: prepare it and go on.
            int err = lib->snd_pcm_recover(pcm, int(n), 1);
            // Recovery deals with interruptions, underruns and suspends; other errors come back
            // unchanged and end playback here.
            if (err < 0)
                throw OutputError("ALSA playback failed: " + alsaText(err));
        }
        throw OutputError("ALSA playback keeps failing");
    }

    void wait(int commandFd, int timeoutMs, bool forRoom) override {
        // Without forRoom ALSA's descriptors are left out, as room becoming free would end the
        // wait early. A negative count, an error, is treated as none.
        int count = forRoom ? std::max(lib->snd_pcm_poll_descriptors_count(pcm), 0) : 0;
        // Slot 0 is the command queue and ALSA's descriptors follow from slot 1, hence the + 1
        // below.
        fds.assign(size_t(count) + 1, pollfd{});
        fds[0] = pollfd{commandFd, POLLIN, 0};
        if (count > 0)
            lib->snd_pcm_poll_descriptors(pcm, fds.data() + 1, unsigned(count));
        else if (forRoom && (timeoutMs < 0 || timeoutMs > int(periodUs / 1000)))
            timeoutMs = int(periodUs / 1000); // a plugin without descriptors: look again later
        if (::poll(fds.data(), fds.size(), timeoutMs) > 0 && count > 0) {
            // Errors and underruns show in the next write, which also recovers from them.
            unsigned short revents = 0;
            // Lets ALSA translate and take in the events of its own descriptors; the resulting
            // revents is not used.
            lib->snd_pcm_poll_descriptors_revents(pcm, fds.data() + 1, unsigned(count), &revents);
        }
    }

    uint64_t queuedFrames() override {
        snd_pcm_sframes_t delay = 0;
        // An error, such as after an underrun, or a negative delay counts as nothing left to hear.
        if (lib->snd_pcm_delay(pcm, &delay) < 0 || delay < 0)
            return 0;
        return uint64_t(delay);
    }

    uint64_t drop() override {
        // Measured before the drop, which discards the very frames being counted.
        uint64_t unheard = queuedFrames();
        lib->snd_pcm_drop(pcm);
        // A dropped stream accepts no data until it is prepared again.
        int err = lib->snd_pcm_prepare(pcm);
        if (err < 0)
            throw OutputError("ALSA playback failed: " + alsaText(err));
        return unheard;
    }

    void playOut() override {
        // A running stream needs no push, and starting an empty one would underrun at once.
        if (lib->snd_pcm_state(pcm) == SND_PCM_STATE_PREPARED && queuedFrames() > 0)
            lib->snd_pcm_start(pcm);
    }

    void drain() override {
        playOut();
        // In non-blocking mode the drain would return without waiting, so blocking is switched on
        // around it. It must go off again, because write() relies on -EAGAIN to report a full
        // buffer.
        lib->snd_pcm_nonblock(pcm, 0);
        lib->snd_pcm_drain(pcm);
        lib->snd_pcm_nonblock(pcm, 1);
        // Draining leaves the stream stopped; preparing it lets the next write() start it again.
        lib->snd_pcm_prepare(pcm);
    }

private:
    const Alsa* lib = nullptr; // set by the first open
    // Null means closed; beyond open(), close() and isOpen(), the methods need it set.
    snd_pcm_t* pcm = nullptr;
    AudioFormat format;
    // A member, so that repeated waits reuse its memory.
    std::vector<pollfd> fds;
};

} // namespace

// Loads nothing yet: a missing library shows at open(), as an OutputError.
std::unique_ptr<Output> createAlsaOutput() {
    return std::make_unique<AlsaOutput>();
}

} // namespace kestrune::engine
