// The PulseAudio output (PipeWire serves the same protocol): one playback stream named
// "Kestrune" with a 200 ms buffer that asks for more in 50 ms steps.
//
// Threads: PulseAudio's threaded main loop runs its own thread, which only runs the callbacks
// below; they set nothing but wake whoever waits (the loop's condition and an eventfd). Every
// other call comes from the engine thread and holds the main loop's lock while it touches the
// context or the stream. The engine waits for room on the eventfd, in its own poll().

#include "playback/engine/output.h"

#include <cerrno>
#include <cstring>
#include <pulse/pulseaudio.h>
#include <sys/eventfd.h>
#include <unistd.h>

namespace kestrune::engine {
namespace {

constexpr uint32_t bufferMs = 200;
constexpr uint32_t requestMs = 50;
constexpr pa_usec_t answerTimeout = 5 * PA_USEC_PER_SEC;
constexpr const char* streamName = "Kestrune";

// Holds the main loop's lock for one scope, so that a throw or an early return releases it too.
// waitUntil() gives the lock up while it sleeps.
class LoopLock {
public:
    explicit LoopLock(pa_threaded_mainloop* loop) : loop(loop) { pa_threaded_mainloop_lock(loop); }
    ~LoopLock() { pa_threaded_mainloop_unlock(loop); }
    LoopLock(const LoopLock&) = delete;
    LoopLock& operator=(const LoopLock&) = delete;

private:
    pa_threaded_mainloop* loop;
};

// PulseAudio returns null when a request could not be made, and pa_operation_unref does not accept
// null. Dropping the reference does not cancel the request.
void unrefOperation(pa_operation* op) {
    if (op)
        pa_operation_unref(op);
}

// Keeps one connection across streams: open() connects when needed and replaces the stream,
// write() feeds it, drop() corks and empties it until the next write(), and close() ends only the
// stream while the server still answers. A failed connect() leaves loop, context and stream null.
class PulseOutput final : public Output {
public:
    PulseOutput() {
        wakeFd = eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
        if (wakeFd < 0)
            throw OutputError(std::string("Cannot create an event descriptor: ") +
                              std::strerror(errno));
    }
    ~PulseOutput() override {
        // First the thread, then the descriptor: a callback still running would write to wakeFd
        // after it was closed.
        disconnect();
        ::close(wakeFd);
    }

    void open(const AudioFormat& f) override {
        // Before the lock, since connect() may call disconnect(), which joins the main loop's
        // thread and would wait forever for a thread that needs this lock.
        connect();
        LoopLock lock(loop);
        closeStream();
        format = f;
        frameBytes = f.channels * sizeof(int16_t);
        pa_sample_spec spec{PA_SAMPLE_S16NE, f.rate, uint8_t(f.channels)};
        stream = pa_stream_new(context, streamName, &spec, nullptr);
        if (!stream)
            throw OutputError("Cannot create a PulseAudio stream: " + contextError());
        pa_stream_set_state_callback(stream, &PulseOutput::streamState, this);
        pa_stream_set_write_callback(stream, &PulseOutput::streamWritable, this);
        pa_buffer_attr attr{};
        // uint32_t(-1) leaves the choice to the server. For prebuf this means that playback starts
        // only once enough has been buffered, which is why playOut() exists.
        attr.maxlength = uint32_t(-1);
        // At 44100 Hz in stereo, 200 ms is 8820 frames or 35280 bytes, and the 50 ms step below is
        // 8820 bytes.
        attr.tlength = uint32_t(pa_usec_to_bytes(bufferMs * PA_USEC_PER_MSEC, &spec));
        attr.prebuf = uint32_t(-1);
        attr.minreq = uint32_t(pa_usec_to_bytes(requestMs * PA_USEC_PER_MSEC, &spec));
        attr.fragsize = uint32_t(-1);
        // Timing updates arrive by themselves and are interpolated between, so latencyFrames() can
        // answer without a round trip to the server.
        auto flags = pa_stream_flags_t(PA_STREAM_INTERPOLATE_TIMING | PA_STREAM_AUTO_TIMING_UPDATE);
        if (pa_stream_connect_playback(stream, nullptr, &attr, flags, nullptr, nullptr) < 0)
            throw OutputError("Cannot open a PulseAudio stream: " + contextError());
        bool ready = waitUntil([this] {
            auto s = pa_stream_get_state(stream);
            return s == PA_STREAM_READY || !PA_STREAM_IS_GOOD(s);
        });
        if (pa_stream_get_state(stream) != PA_STREAM_READY) {
            // ready is also true when the stream failed, hence the test of the state itself.
            std::string text = ready ? contextError() : "no answer from the sound server";
            closeStream();
            throw OutputError("Cannot open a PulseAudio stream: " + text);
        }
        corked = false;
    }

    void close() override {
        if (!loop)
            return;
        // The state is read under the lock, but disconnect() has to run after its release. A live
        // connection is kept, so that the next open() skips connecting.
        bool connected;
        {
            LoopLock lock(loop);
            closeStream();
            connected = context && pa_context_get_state(context) == PA_CONTEXT_READY;
        }
        if (!connected)
            disconnect();
    }
    bool isOpen() const override { return stream != nullptr; }

    size_t write(const int16_t* samples, size_t frames) override {
        LoopLock lock(loop);
        checkAlive();
        size_t writable = pa_stream_writable_size(stream);
        if (writable == size_t(-1))
            throw OutputError("PulseAudio playback failed: " + contextError());
        // Whole frames only: 8820 writable bytes at 4 bytes a frame take at most 2205 frames. The
        // result may be less than was offered, and 0 means no room yet.
        size_t n = std::min(frames, writable / frameBytes);
        if (n == 0)
            return 0;
        // Without a free callback PulseAudio copies the samples, so the caller may reuse its
        // buffer at once.
        if (pa_stream_write(stream, samples, n * frameBytes, nullptr, 0, PA_SEEK_RELATIVE) < 0)
            throw OutputError("PulseAudio playback failed: " + contextError());
        // After drop() the stream stays corked until new samples are in it, so that it does not
        // resume with an empty buffer.
        if (corked) {
            unrefOperation(pa_stream_cork(stream, 0, nullptr, nullptr));
            corked = false;
        }
        return n;
    }

    void waitSetup(std::vector<pollfd>& fds, int& timeoutMs) override {
        fds.push_back(pollfd{wakeFd, POLLIN, 0});
        // No time limit is needed: room in the buffer and a change of state both wake the
        // descriptor, and the next write() throws if the server was lost.
        timeoutMs = -1;
    }
    void waitDone(const pollfd*, size_t) override {
        uint64_t count;
        // One read resets the eventfd's counter to 0 and the next fails with EAGAIN, ending the
        // loop. State changes wake it too, so a wake does not promise room.
        while (::read(wakeFd, &count, sizeof count) > 0) {
        }
    }

    uint64_t queuedFrames() override {
        LoopLock lock(loop);
        return latencyFrames();
    }

    uint64_t drop() override {
        LoopLock lock(loop);
        checkAlive();
        uint64_t unheard = latencyFrames();
        // Cork first, so that nothing more is rendered while the flush is on its way.
        unrefOperation(pa_stream_cork(stream, 1, nullptr, nullptr));
        unrefOperation(pa_stream_flush(stream, nullptr, nullptr));
        corked = true;
        return unheard;
    }

    void playOut() override {
        LoopLock lock(loop);
        // Starts what is buffered even if it is less than prebuf asks for, as with a very short
        // sound.
        if (stream && pa_stream_get_state(stream) == PA_STREAM_READY)
            unrefOperation(pa_stream_trigger(stream, nullptr, nullptr));
    }

    void drain() override {
        LoopLock lock(loop);
        // A corked stream plays nothing, so draining it would not finish and would use up the
        // whole answerTimeout.
        if (!stream || pa_stream_get_state(stream) != PA_STREAM_READY || corked)
            return;
        pa_operation* op = pa_stream_drain(stream, &PulseOutput::operationDone, this);
        if (!op)
            return;
        waitUntil([this, op] {
            return pa_operation_get_state(op) != PA_OPERATION_RUNNING ||
                   pa_stream_get_state(stream) != PA_STREAM_READY;
        });
        // After a timeout the request may still be running; cancelling keeps operationDone from
        // being called for it later. For a finished request it changes nothing.
        pa_operation_cancel(op);
        pa_operation_unref(op);
    }

private:
    static void contextState(pa_context*, void* self) { static_cast<PulseOutput*>(self)->wake(); }
    static void streamState(pa_stream*, void* self) { static_cast<PulseOutput*>(self)->wake(); }
    static void streamWritable(pa_stream*, size_t, void* self) {
        static_cast<PulseOutput*>(self)->wake();
    }
    static void operationDone(pa_stream*, int, void* self) {
        static_cast<PulseOutput*>(self)->wake();
    }
    static void timeUp(pa_mainloop_api*, pa_time_event*, const struct timeval*, void* self) {
        auto* me = static_cast<PulseOutput*>(self);
        me->timedOut = true;
        me->wake();
    }

    // On the main loop's thread (or under its lock): wake both kinds of waiters.
    void wake() {
        // The signal wakes waitUntil(), the eventfd wakes the engine's poll(). If the counter is
        // full the write fails, but the descriptor is readable then anyway.
        pa_threaded_mainloop_signal(loop, 0);
        uint64_t one = 1;
        (void)!::write(wakeFd, &one, sizeof one);
    }

    // Under the lock: waits on the main loop until `done` holds; false after answerTimeout.
    template <class Done> bool waitUntil(Done done) {
        pa_mainloop_api* api = pa_threaded_mainloop_get_api(loop);
        struct timeval when;
        pa_timeval_add(pa_gettimeofday(&when), answerTimeout);
        timedOut = false;
        pa_time_event* timer = api->time_new(api, &when, &PulseOutput::timeUp, this);
        // The wait releases the lock while it sleeps and ends on any signal, also one meant for
        // something else, so the condition is tested again each time.
        while (!done() && !timedOut)
            pa_threaded_mainloop_wait(loop);
        api->time_free(timer);
        return !timedOut || done();
    }

    void connect() {
        if (loop) {
            LoopLock lock(loop);
            if (pa_context_get_state(context) == PA_CONTEXT_READY)
                return;
        }
        disconnect();
        loop = pa_threaded_mainloop_new();
        if (!loop)
            throw OutputError("Cannot start the PulseAudio client");
        pa_proplist* props = pa_proplist_new();
        pa_proplist_sets(props, PA_PROP_APPLICATION_NAME, streamName);
        pa_proplist_sets(props, PA_PROP_APPLICATION_ID, "kestrune");
        pa_proplist_sets(props, PA_PROP_MEDIA_ROLE, "music");
        context =
            pa_context_new_with_proplist(pa_threaded_mainloop_get_api(loop), streamName, props);
        pa_proplist_free(props);
        if (!context) {
            disconnect();
            throw OutputError("Cannot start the PulseAudio client");
        }
        pa_context_set_state_callback(context, &PulseOutput::contextState, this);
        if (pa_context_connect(context, nullptr, PA_CONTEXT_NOAUTOSPAWN, nullptr) < 0) {
            // Read first: disconnect() frees the context, after which contextError() could say
            // only "no connection".
            std::string text = contextError();
            disconnect();
            throw OutputError("Cannot connect to the PulseAudio sound server: " + text);
        }
        // The thread starts after the callback is set and connecting has begun, so those steps
        // need no lock. waitUntil() tests the state before it sleeps, so an early answer is not
        // missed.
        if (pa_threaded_mainloop_start(loop) < 0) {
            disconnect();
            throw OutputError("Cannot start the PulseAudio client");
        }
        std::string text;
        {
            LoopLock lock(loop);
            bool answered = waitUntil([this] {
                auto s = pa_context_get_state(context);
                return s == PA_CONTEXT_READY || !PA_CONTEXT_IS_GOOD(s);
            });
            if (pa_context_get_state(context) == PA_CONTEXT_READY)
                return;
            text = answered ? contextError() : "no answer within 5 s";
        }
        disconnect();
        throw OutputError("Cannot connect to the PulseAudio sound server: " + text);
    }

    // Without the lock: ends the main loop's thread and frees everything.
    void disconnect() {
        if (!loop)
            return;
        // With the thread stopped, no callback runs beside the lines below and they need no lock.
        // The stream goes before its context, and the loop last.
        pa_threaded_mainloop_stop(loop);
        if (stream) {
            pa_stream_set_state_callback(stream, nullptr, nullptr);
            pa_stream_set_write_callback(stream, nullptr, nullptr);
            pa_stream_disconnect(stream);
            pa_stream_unref(stream);
            stream = nullptr;
        }
        if (context) {
            pa_context_set_state_callback(context, nullptr, nullptr);
            pa_context_disconnect(context);
            pa_context_unref(context);
            context = nullptr;
        }
        pa_threaded_mainloop_free(loop);
        loop = nullptr;
    }

    // Under the lock.
    void closeStream() {
        if (!stream)
            return;
        // Callbacks off first: otherwise disconnecting would report a state change for a stream
        // that is being given up.
        pa_stream_set_state_callback(stream, nullptr, nullptr);
        pa_stream_set_write_callback(stream, nullptr, nullptr);
        pa_stream_disconnect(stream);
        pa_stream_unref(stream);
        stream = nullptr;
    }

    // Under the lock: what has been written and not yet heard, by the server's timing.
    uint64_t latencyFrames() {
        if (!stream || pa_stream_get_state(stream) != PA_STREAM_READY)
            return 0;
        pa_usec_t usec = 0;
        int negative = 0;
        if (pa_stream_get_latency(stream, &usec, &negative) < 0 || negative)
            return 0;
        // 200000 microseconds at 44100 Hz are 8820 frames.
        return usec * format.rate / PA_USEC_PER_SEC;
    }

    // Under the lock: throws when the server or the stream has gone away.
    void checkAlive() {
        if (pa_context_get_state(context) != PA_CONTEXT_READY)
            throw OutputError("The PulseAudio sound server went away: " + contextError());
        if (!stream || pa_stream_get_state(stream) != PA_STREAM_READY)
            throw OutputError("The PulseAudio stream was closed: " + contextError());
    }

    std::string contextError() const {
        return context ? pa_strerror(pa_context_errno(context)) : "no connection";
    }

    pa_threaded_mainloop* loop = nullptr;
    pa_context* context = nullptr;
    pa_stream* stream = nullptr;
    int wakeFd = -1;
    AudioFormat format;
    size_t frameBytes = 4;
    bool corked = false;
    bool timedOut = false;
};

} // namespace

// Makes only the event descriptor; the connection to the server waits for the first open().
std::unique_ptr<Output> CreatePulseOutput() {
    return std::make_unique<PulseOutput>();
}

} // namespace kestrune::engine
