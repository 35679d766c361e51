// The PulseAudio output (PipeWire serves the same protocol): one playback stream named
// "Kestrune" with a server buffer of 1.5 s that asks for more in steps of half a second, or,
// while nothing shows where the sound is, of 2.5 s in steps of a second (the engine then wakes
// about once a second). The volume is the stream's own, set on the server, so it applies at
// once to what the server already holds and the engine can hand over large blocks. The engine
// decodes straight into the blocks of shared memory that go to the server (begin_write), so
// no sound is copied on the way.
//
// Threads: none of its own. The client's main loop (pa_mainloop) runs on the engine thread,
// inside wait() and inside the few calls below that need an answer from the server; its poll
// also watches the engine's command queue, so a command ends a wait at once. Between those
// calls nothing of the client runs: paused or stopped, the process sleeps. While the server's
// buffer is full, wait() sleeps until the server will ask for more (a timer, about twice a
// second) instead of waking for each message the server sends meanwhile.

#include "player/engine/output.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <poll.h>
#include <pulse/pulseaudio.h>
#include <vector>

namespace kestrune::engine {
namespace {

// The server's buffer and the step in which it asks for more, while the position is shown
// and while it is not. The server sets its sink's latency to the buffer less two steps, which
// must stay well above nothing (the sink would wake thousands of times a second).
struct Buffering {
    uint32_t bufferMs;
    uint32_t requestMs;
};
constexpr Buffering shownBuffering{1500, 500};
constexpr Buffering hiddenBuffering{2500, 1000};
// The server starts playing once this much is queued (and again after running dry).
constexpr uint32_t startMs = 200;
// Until the server can start, blocks of this length go out one by one as they are decoded.
constexpr uint32_t startBlockMs = 50;
// Sleeping until a request is due, wake this much after it should have come.
constexpr int64_t requestSlackMs = 20;
// The server's timing is asked again when the last answer is older than this; while nothing
// shows the position, only as a check on the estimate of when the next request comes (which
// the writes keep current), and again near the end of a song.
constexpr auto timingMaxAge = std::chrono::milliseconds(250);
constexpr auto hiddenTimingMaxAge = std::chrono::seconds(10);
constexpr auto answerTimeout = std::chrono::seconds(5);
constexpr const char* streamName = "Kestrune";

using Clock = std::chrono::steady_clock;

void unrefOperation(pa_operation* op) {
    if (op)
        pa_operation_unref(op);
}

class PulseOutput final : public Output {
public:
    ~PulseOutput() override { disconnect(); }

    // The connection to the server, made while the program builds its library; open() makes
    // it again if it failed or broke meanwhile.
    void prepare() override {
        try {
            connect();
        } catch (const OutputError&) {
        }
    }

    void open(const AudioFormat& f) override {
        connect();
        closeStream();
        format = f;
        frameBytes = f.channels * sizeof(int16_t);
        pa_sample_spec spec{PA_SAMPLE_S16NE, f.rate, uint8_t(f.channels)};
        // Past the known layouts the rest of the channels are auxiliary ones.
        pa_channel_map map;
        stream =
            pa_stream_new(context, streamName, &spec,
                          pa_channel_map_init_extend(&map, spec.channels, PA_CHANNEL_MAP_DEFAULT));
        if (!stream)
            throw OutputError("Cannot create a PulseAudio stream: " + contextError());
        pa_buffer_attr attr = bufferAttributes();
        pa_cvolume volume = streamVolume();
        if (pa_stream_connect_playback(stream, nullptr, &attr, PA_STREAM_INTERPOLATE_TIMING,
                                       &volume, nullptr) < 0)
            throw OutputError("Cannot open a PulseAudio stream: " + contextError());
        bool answered = runUntil([this] {
            auto s = pa_stream_get_state(stream);
            return s == PA_STREAM_READY || !PA_STREAM_IS_GOOD(s);
        });
        if (pa_stream_get_state(stream) != PA_STREAM_READY) {
            std::string text = answered ? contextError() : "no answer from the sound server";
            closeStream();
            throw OutputError("Cannot open a PulseAudio stream: " + text);
        }
        corked = false;
        restart();
    }

    void close() override {
        closeStream();
        if (context && pa_context_get_state(context) != PA_CONTEXT_READY)
            disconnect();
    }
    bool isOpen() const override { return stream != nullptr; }

    bool lendsBuffers() const override { return stream != nullptr; }

    int16_t* beginWrite(size_t& frames) override {
        checkAlive();
        cancelWrite();
        size_t writable = pa_stream_writable_size(stream);
        if (writable == size_t(-1))
            throw OutputError("PulseAudio playback failed: " + contextError());
        size_t n = std::min(frames, writable / frameBytes);
        if (writtenSinceRestart * 1000 < uint64_t(startMs) * format.rate)
            n = std::min<size_t>(n, std::max<size_t>(format.rate * startBlockMs / 1000, 1));
        frames = 0;
        if (n == 0)
            return nullptr;
        void* data = nullptr;
        size_t bytes = n * frameBytes; // the library makes it at most one block of its pool
        if (pa_stream_begin_write(stream, &data, &bytes) < 0 || !data || bytes < frameBytes)
            throw OutputError("PulseAudio playback failed: " + contextError());
        lent = data;
        frames = bytes / frameBytes;
        return static_cast<int16_t*>(data);
    }

    void cancelWrite() override {
        if (lent && stream)
            pa_stream_cancel_write(stream);
        lent = nullptr;
    }

    size_t write(const int16_t* samples, size_t frames) override {
        checkAlive();
        size_t n = frames;
        if (samples == lent) {
            lent = nullptr; // written from where it lies: all of it
        } else {
            size_t writable = pa_stream_writable_size(stream);
            if (writable == size_t(-1))
                throw OutputError("PulseAudio playback failed: " + contextError());
            n = std::min(frames, writable / frameBytes);
        }
        if (n == 0)
            return 0;
        if (pa_stream_write(stream, samples, n * frameBytes, nullptr, 0, PA_SEEK_RELATIVE) < 0)
            throw OutputError("PulseAudio playback failed: " + contextError());
        writtenSinceRestart += n;
        if (corked) {
            unrefOperation(pa_stream_cork(stream, 0, nullptr, nullptr));
            corked = false;
        }
        // Until the server can start, send each block at once instead of after the whole
        // buffer has been filled, so that the sound begins as early as it can.
        if (writtenSinceRestart * 1000 < uint64_t(startMs + buffering.requestMs) * format.rate)
            dispatchPending();
        return n;
    }

    void wait(int fd, int timeoutMs, bool forRoom) override {
        checkAlive();
        takeMessages();
        checkAlive();
        if (forRoom && pa_stream_writable_size(stream) > 0)
            return;
        // The server's timing must be current before a sleep is planned from what it holds
        // (and for where the engine thinks the sound is): asked at the last wake-up, it is
        // usually in by now; otherwise ask for it now.
        const auto maxAge = forRoom && !positionShown ? Clock::duration(hiddenTimingMaxAge)
                                                      : Clock::duration(timingMaxAge);
        if (!timingUpdate && Clock::now() - timingAsked > maxAge)
            requestTiming();
        if (timingUpdate) {
            awaitOperation(timingUpdate);
            timingUpdate = nullptr;
            // The server's request may have come in with the answer; nothing else would tell
            // of it, so a sleep now would last until a command comes.
            checkAlive();
            if (forRoom && pa_stream_writable_size(stream) > 0)
                return;
        }
        // The server asks for more once a request's worth of its buffer has been played. Until
        // then sleep on the command queue alone: the server's other messages (one for each
        // block of sound it is done with) can wait, and watching for them would wake us for
        // each. Waiting for the queued sound to play out is the same sleep.
        int64_t idleMs = timeoutMs < 0 ? INT32_MAX : timeoutMs;
        if (forRoom)
            idleMs = std::min(idleMs, msUntilRequest() + requestSlackMs);
        if (!corked && (!forRoom || idleMs > requestSlackMs)) {
            pollfd command{fd, POLLIN, 0};
            (void)::poll(&command, 1, int(std::max<int64_t>(idleMs, 0)));
            takeMessages();
            checkAlive();
            if (Clock::now() - timingAsked > maxAge)
                requestTiming(); // answered while the engine decodes and writes
            return;
        }
        commandFd = fd;
        int usec =
            timeoutMs < 0 ? -1 : int(std::min<int64_t>(int64_t(timeoutMs) * 1000, INT32_MAX));
        int r = pa_mainloop_prepare(loop, usec);
        if (r >= 0)
            r = pa_mainloop_poll(loop);
        if (r >= 0)
            r = pa_mainloop_dispatch(loop);
        commandFd = -1;
        checkAlive();
    }

    uint64_t queuedFrames() override {
        if (!stream || pa_stream_get_state(stream) != PA_STREAM_READY)
            return 0;
        pa_usec_t usec = 0;
        int negative = 0;
        if (pa_stream_get_latency(stream, &usec, &negative) < 0)
            return writtenSinceRestart; // no timing yet: nothing has been heard
        if (negative)
            return 0;
        return std::min<uint64_t>(usec * format.rate / PA_USEC_PER_SEC, writtenSinceRestart);
    }

    uint64_t drop() override {
        checkAlive();
        cancelWrite();
        uint64_t unheard = queuedFrames();
        // Cork first, so that nothing more is rendered while the flush is on its way; then
        // wait for the server to confirm, so the sound has stopped when this returns.
        unrefOperation(pa_stream_cork(stream, 1, nullptr, nullptr));
        awaitOperation(pa_stream_flush(stream, nullptr, nullptr));
        corked = true;
        restart();
        return unheard;
    }

    void playOut() override {
        if (stream && pa_stream_get_state(stream) == PA_STREAM_READY) {
            unrefOperation(pa_stream_trigger(stream, nullptr, nullptr));
            dispatchPending();
        }
    }

    void drain() override {
        if (!stream || pa_stream_get_state(stream) != PA_STREAM_READY || corked)
            return;
        awaitOperation(pa_stream_drain(stream, nullptr, nullptr),
                       std::chrono::milliseconds(buffering.bufferMs) + answerTimeout);
    }

    void setLevels(const OutputLevels& l) override {
        levels = l;
        if (!stream || pa_stream_get_state(stream) != PA_STREAM_READY)
            return;
        pa_cvolume volume = streamVolume();
        awaitOperation(pa_context_set_sink_input_volume(context, pa_stream_get_index(stream),
                                                        &volume, nullptr, nullptr));
    }
    bool appliesLevels() const override { return stream != nullptr; }

    void setPositionShown(bool shown) override {
        if (shown == positionShown)
            return;
        positionShown = shown;
        buffering = shown ? shownBuffering : hiddenBuffering;
        if (!stream || pa_stream_get_state(stream) != PA_STREAM_READY)
            return;
        pa_buffer_attr attr = bufferAttributes();
        unrefOperation(pa_stream_set_buffer_attr(stream, &attr, nullptr, nullptr));
        dispatchPending();
    }
    std::string refusal(const AudioFormat& f) const override {
        std::string general = Output::refusal(f);
        if (!general.empty() || f.rate <= PA_RATE_MAX)
            return general;
        return "a sample rate of " + std::to_string(f.rate) +
               " Hz, more than the sound server takes";
    }

private:
    pa_buffer_attr bufferAttributes() const {
        const pa_sample_spec spec{PA_SAMPLE_S16NE, format.rate, uint8_t(format.channels)};
        auto bytes = [&spec](uint32_t ms) {
            return uint32_t(pa_usec_to_bytes(ms * PA_USEC_PER_MSEC, &spec));
        };
        pa_buffer_attr attr{};
        attr.maxlength = uint32_t(-1);
        attr.tlength = bytes(buffering.bufferMs);
        attr.prebuf = bytes(startMs);
        attr.minreq = bytes(buffering.requestMs);
        attr.fragsize = uint32_t(-1);
        return attr;
    }

    // The server's volume scale is cubic: PA_VOLUME_NORM * L / 100 is the amplitude
    // (L/100)^3, the same curve as the engine's software gain. The balance factor is linear
    // in amplitude, so it goes through the cube root.
    pa_cvolume streamVolume() const {
        auto level = [](int l) { return std::clamp(l, 0, 100) / 100.0; };
        double common = level(levels.master) * level(levels.pcm);
        int balance = std::clamp(levels.balance, 0, 100);
        double left = common * std::cbrt(std::min(1.0, (100 - balance) / 50.0));
        double right = common * std::cbrt(std::min(1.0, balance / 50.0));
        auto toVolume = [](double v) { return pa_volume_t(std::lround(v * PA_VOLUME_NORM)); };
        pa_cvolume volume;
        pa_cvolume_init(&volume);
        volume.channels = uint8_t(std::max<uint32_t>(format.channels, 1));
        if (volume.channels == 1) {
            volume.values[0] = toVolume(std::max(left, right)); // a mono stream plays on both
        } else {
            volume.values[0] = toVolume(left);
            for (uint8_t c = 1; c < volume.channels; ++c)
                volume.values[c] = toVolume(right);
        }
        return volume;
    }

    // The engine's command queue, watched by the main loop's poll only inside wait().
    static int pollFunction(pollfd* ufds, unsigned long nfds, int timeout, void* self) {
        auto* me = static_cast<PulseOutput*>(self);
        if (me->commandFd < 0)
            return ::poll(ufds, nfds, timeout);
        me->fds.assign(ufds, ufds + nfds);
        me->fds.push_back(pollfd{me->commandFd, POLLIN, 0});
        int r = ::poll(me->fds.data(), me->fds.size(), timeout);
        if (r <= 0)
            return r;
        for (unsigned long i = 0; i < nfds; ++i)
            ufds[i].revents = me->fds[i].revents;
        return me->fds.back().revents ? r - 1 : r;
    }

    // Runs the main loop until `done` holds or `limit` passes; false on the time-out (or when
    // the loop fails, which the caller sees in the states it checks).
    template <class Done> bool runUntil(Done done, Clock::duration limit = answerTimeout) {
        const auto deadline = Clock::now() + limit;
        while (!done()) {
            auto left =
                std::chrono::duration_cast<std::chrono::microseconds>(deadline - Clock::now());
            if (left.count() <= 0)
                return false;
            if (pa_mainloop_prepare(loop, int(std::min<int64_t>(left.count(), INT32_MAX))) < 0 ||
                pa_mainloop_poll(loop) < 0 || pa_mainloop_dispatch(loop) < 0)
                return done();
        }
        return true;
    }

    // How long until the server asks for more: what its buffer held at its last report, less
    // the time since, played at the stream's rate, down to where a request's worth is free.
    // Not the latency: that adds the sink's own delay, and its clock stands still whenever the
    // report said the stream was not playing (after running dry), so a sleep planned from it
    // can outlast the whole buffer and keep the stream dry. A sink that takes its sound in
    // large blocks asks earlier still, so one sleep never exceeds a request's length: the
    // buffer then never holds less than that when the engine wakes. 0 without a valid report.
    int64_t msUntilRequest() const {
        const pa_timing_info* t = pa_stream_get_timing_info(stream);
        if (!t || t->write_index_corrupt || t->read_index_corrupt)
            return 0;
        const int64_t held = std::max<int64_t>(t->write_index - t->read_index, 0);
        const int64_t heldMs = held / int64_t(frameBytes) * 1000 / format.rate;
        const int64_t ageMs = int64_t(pa_timeval_age(&t->timestamp) / PA_USEC_PER_MSEC);
        return std::clamp<int64_t>(heldMs - ageMs -
                                       int64_t(buffering.bufferMs - buffering.requestMs),
                                   0, buffering.requestMs);
    }

    // Sends what is queued for the server without waiting for anything.
    void dispatchPending() { pa_mainloop_iterate(loop, 0, nullptr); }

    // Asks for the server's timing; the answer keeps the interpolated latency true (and lets
    // the interpolation run at all once the server has started to play).
    void requestTiming() {
        forgetTiming();
        timingUpdate = pa_stream_update_timing_info(stream, nullptr, nullptr);
        timingAsked = Clock::now();
        takeMessages();
    }
    void forgetTiming() {
        if (timingUpdate)
            pa_operation_unref(timingUpdate);
        timingUpdate = nullptr;
    }

    // Sends what is queued and takes in everything the server has sent, without waiting.
    void takeMessages() {
        for (int i = 0; i < 16 && pa_mainloop_iterate(loop, 0, nullptr) > 0; ++i) {
        }
    }

    // Waits until the server has answered `op` (bounded), then lets it go.
    void awaitOperation(pa_operation* op, Clock::duration limit = answerTimeout) {
        if (!op)
            return;
        runUntil(
            [this, op] {
                return pa_operation_get_state(op) != PA_OPERATION_RUNNING ||
                       pa_context_get_state(context) != PA_CONTEXT_READY;
            },
            limit);
        pa_operation_cancel(op);
        pa_operation_unref(op);
    }

    void connect() {
        if (context && pa_context_get_state(context) == PA_CONTEXT_READY)
            return;
        disconnect();
        loop = pa_mainloop_new();
        if (!loop)
            throw OutputError("Cannot start the PulseAudio client");
        pa_mainloop_set_poll_func(loop, &PulseOutput::pollFunction, this);
        pa_proplist* props = pa_proplist_new();
        pa_proplist_sets(props, PA_PROP_APPLICATION_NAME, streamName);
        pa_proplist_sets(props, PA_PROP_APPLICATION_ID, "kestrune");
        pa_proplist_sets(props, PA_PROP_MEDIA_ROLE, "music");
        context = pa_context_new_with_proplist(pa_mainloop_get_api(loop), streamName, props);
        pa_proplist_free(props);
        if (!context) {
            disconnect();
            throw OutputError("Cannot start the PulseAudio client");
        }
        if (pa_context_connect(context, nullptr, PA_CONTEXT_NOAUTOSPAWN, nullptr) < 0) {
            std::string text = contextError();
            disconnect();
            throw OutputError("Cannot connect to the PulseAudio sound server: " + text);
        }
        bool answered = runUntil([this] {
            auto s = pa_context_get_state(context);
            return s == PA_CONTEXT_READY || !PA_CONTEXT_IS_GOOD(s);
        });
        if (pa_context_get_state(context) == PA_CONTEXT_READY)
            return;
        std::string text = answered ? contextError() : "no answer within 5 s";
        disconnect();
        throw OutputError("Cannot connect to the PulseAudio sound server: " + text);
    }

    void disconnect() {
        closeStream();
        if (context) {
            pa_context_disconnect(context);
            pa_context_unref(context);
            context = nullptr;
        }
        if (loop) {
            pa_mainloop_free(loop);
            loop = nullptr;
        }
    }

    void closeStream() {
        forgetTiming();
        cancelWrite();
        if (!stream)
            return;
        pa_stream_disconnect(stream);
        pa_stream_unref(stream);
        stream = nullptr;
        if (context && pa_context_get_state(context) == PA_CONTEXT_READY)
            dispatchPending(); // the server lets go of the stream now, not at the next open
    }

    // The stream starts afresh: nothing of what it plays next has been written yet, and the
    // server's timing is to be asked again.
    void restart() {
        writtenSinceRestart = 0;
        timingAsked = Clock::time_point{};
    }

    // Throws when the server or the stream has gone away.
    void checkAlive() {
        if (!context || pa_context_get_state(context) != PA_CONTEXT_READY)
            throw OutputError("The PulseAudio sound server went away: " + contextError());
        if (!stream || pa_stream_get_state(stream) != PA_STREAM_READY)
            throw OutputError("The PulseAudio stream was closed: " + contextError());
    }

    std::string contextError() const {
        return context ? pa_strerror(pa_context_errno(context)) : "no connection";
    }

    pa_mainloop* loop = nullptr;
    pa_context* context = nullptr;
    pa_stream* stream = nullptr;
    AudioFormat format;
    size_t frameBytes = 4;
    OutputLevels levels;
    bool corked = false;
    bool positionShown = true;
    Buffering buffering = shownBuffering;
    void* lent = nullptr;                 // from pa_stream_begin_write, not yet written
    uint64_t writtenSinceRestart = 0;     // frames written since the stream was opened or flushed
    pa_operation* timingUpdate = nullptr; // asked, answer not yet awaited
    Clock::time_point timingAsked;
    int commandFd = -1; // watched while wait() runs the loop
    std::vector<pollfd> fds;
};

} // namespace

std::unique_ptr<Output> createPulseOutput() {
    return std::make_unique<PulseOutput>();
}

} // namespace kestrune::engine
