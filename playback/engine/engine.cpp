// The engine: one thread that owns the decoder and the output and carries out the commands.
//
// Threads: the EngineControl methods run on the caller's thread; they only push a command
// (InputOpen also numbers the input) and return. Everything else — the decoder, the output,
// the reporter and every member below `queue` — belongs to the engine thread, which takes
// commands between chunks and otherwise waits in poll() for a command or for room in the
// device (never sleeping to poll). Notifications are posted from the engine thread.

#include "playback/engine/engine.h"

#include "playback/engine/command_queue.h"
#include "playback/engine/decoder.h"
#include "playback/engine/gain.h"
#include "playback/engine/output.h"
#include "playback/engine/reporter.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <poll.h>
#include <thread>

namespace kestrune::engine {
namespace {

// Decoded in steps of 50 ms: small enough that commands are taken promptly, large enough that
// the device is fed in few, large writes.
constexpr uint32_t chunkMs = 50;

class Engine final : public EngineControl {
public:
    Engine(PostFunction post, std::unique_ptr<Output> output)
        : output(std::move(output)), reporter(std::move(post)) {
        thread = std::thread([this] { run(); });
    }

    ~Engine() override {
        Command quit;
        quit.kind = Command::Kind::Quit;
        queue.push(std::move(quit));
        thread.join();
    }

    uint64_t InputOpen(const std::string& name) override {
        Command c;
        c.kind = Command::Kind::Open;
        c.name = name;
        c.serial = nextSerial.fetch_add(1) + 1;
        uint64_t serial = c.serial;
        queue.push(std::move(c));
        return serial;
    }
    void Play() override { simple(Command::Kind::Play); }
    void Pause() override { simple(Command::Kind::Pause); }
    void Stop() override { simple(Command::Kind::Stop); }
    void InputSeek(uint32_t offset, uint32_t range) override {
        Command c;
        c.kind = Command::Kind::Seek;
        c.offset = offset;
        c.range = range;
        queue.push(std::move(c));
    }
    void SetOutputVolume(int master, int pcm, int balance) override {
        Command c;
        c.kind = Command::Kind::Volume;
        c.master = master;
        c.pcm = pcm;
        c.balance = balance;
        queue.push(std::move(c));
    }

private:
    enum class Mode { NoInput, Stopped, Playing, Paused, Ended };

    void simple(Command::Kind kind) {
        Command c;
        c.kind = kind;
        queue.push(std::move(c));
    }

    // --- engine thread from here on ---

    void run() {
        for (;;) {
            for (Command& c : queue.takeAll()) {
                if (c.kind == Command::Kind::Quit) {
                    shutDown();
                    return;
                }
                guarded([&] { carryOut(c); });
            }
            reporter.state(playerState());
            if (mode == Mode::Playing)
                guarded([&] { playStep(); });
            else
                wait(false, -1);
        }
    }

    // Runs one step; a failure becomes a notification, never an exception out of the thread.
    template <class Step> void guarded(Step step) {
        try {
            step();
        } catch (const OutputError& e) {
            outputFailed(e.what());
        } catch (const InputError& e) {
            inputFailed(e.what());
        } catch (const std::exception& e) {
            inputFailed(e.what());
        }
    }

    int playerState() const {
        switch (mode) {
        case Mode::Playing:
            return 1;
        case Mode::Paused:
            return 2;
        case Mode::Ended:
            return 3;
        default:
            return 0;
        }
    }

    void carryOut(const Command& c) {
        switch (c.kind) {
        case Command::Kind::Open:
            open(c.name, c.serial);
            break;
        case Command::Kind::Play:
            play();
            break;
        case Command::Kind::Pause:
            pause();
            break;
        case Command::Kind::Stop:
            stop();
            break;
        case Command::Kind::Seek:
            seek(c.offset, c.range);
            break;
        case Command::Kind::Volume:
            volume(c.master, c.pcm, c.balance);
            break;
        case Command::Kind::Quit:
            break;
        }
    }

    void open(const std::string& name, uint64_t serial) {
        // A song that is cut short falls silent at once; one that has ended plays its last
        // moments out while the next one starts, so that the two join without a gap.
        if (mode == Mode::Playing && output->isOpen())
            output->drop();
        decoder.reset();
        clearPending();
        mode = Mode::NoInput;
        reporter.newInput(serial);
        decoder = std::make_unique<Decoder>(name);
        mode = Mode::Stopped;
        restartAt(0);
        const AudioFormat f = decoder->format();
        reporter.duration(uint32_t(decoder->lengthFrames() / f.rate));
        reporter.parameters(f.rate, decoder->bitrate(), f.channels);
        reporter.progress(0, decoder->lengthFrames(), f.rate, true);
    }

    void play() {
        if (mode == Mode::NoInput || mode == Mode::Playing)
            return;
        if (mode == Mode::Ended) {
            decoder->seek(0);
            restartAt(0);
        }
        try {
            useFormat(decoder->format());
        } catch (const OutputError&) {
            // Ready to try again: the next Play opens the output anew.
            mode = Mode::Paused;
            throw;
        }
        mode = Mode::Playing;
    }

    void pause() {
        if (mode != Mode::Playing)
            return;
        mode = Mode::Paused;
        uint64_t unheard = output->drop();
        uint64_t heard = std::max(segmentStart, writeHead > unheard ? writeHead - unheard : 0);
        // What the device held is gone; decoding goes on from what was heard.
        decoder->seek(heard);
        restartAt(decoder->position());
        reporter.progress(heard, decoder->lengthFrames(), decoder->format().rate, true);
    }

    void stop() {
        if (mode == Mode::NoInput || mode == Mode::Stopped)
            return;
        if ((mode == Mode::Playing || mode == Mode::Ended) && output->isOpen())
            output->drop();
        mode = Mode::Stopped;
        decoder->seek(0);
        restartAt(0);
        reporter.progress(0, decoder->lengthFrames(), decoder->format().rate, true);
    }

    void seek(uint32_t offset, uint32_t range) {
        if (!decoder || range == 0)
            return;
        const uint64_t length = decoder->lengthFrames();
        offset = std::min(offset, range);
        uint64_t target = length / range * offset + length % range * offset / range;
        if (mode == Mode::Playing || mode == Mode::Ended) {
            if (output->isOpen())
                output->drop();
            mode = Mode::Playing;
        }
        decoder->seek(target);
        restartAt(decoder->position());
        reporter.progress(target, length, decoder->format().rate, true);
    }

    void volume(int newMaster, int newPcm, int newBalance) {
        auto level = [](int requested, int current) {
            return requested < 0 ? current : std::min(requested, 100);
        };
        master = level(newMaster, master);
        pcm = level(newPcm, pcm);
        balance = level(newBalance, balance);
        gain.set(master, pcm, balance);
        if (newPcm >= 0)
            reporter.pcmLevel(pcm);
    }

    // Opens the output for this format unless it is open for it already; a device that still
    // plays another format is drained first, so no sound is cut off.
    void useFormat(const AudioFormat& f) {
        if (output->isOpen() && outputFormat == f)
            return;
        if (output->isOpen())
            output->drain();
        outputFormat = AudioFormat{};
        output->open(f);
        outputFormat = f;
    }

    // One step of playing: decode a chunk, hand what is decoded to the device, or wait.
    void playStep() {
        const AudioFormat f = decoder->format();
        if (pendingBegin == pendingEnd && !inputDone) {
            decodeChunk();
            return;
        }
        if (pendingBegin < pendingEnd) {
            size_t n =
                output->write(buffer.data() + pendingBegin * f.channels, pendingEnd - pendingBegin);
            pendingBegin += n;
            writeHead += n;
            reportProgress(false);
            if (pendingBegin < pendingEnd)
                wait(true, -1);
            return;
        }
        // Everything is decoded and handed over: report the end when little enough is left
        // for the next song to follow on without a gap.
        uint64_t queued = output->queuedFrames();
        uint64_t lead = output->endLeadFrames(f);
        if (!playOutAsked) {
            output->playOut();
            playOutAsked = true;
        }
        if (queued > lead) {
            reportProgress(false);
            uint64_t ms = (queued - lead) * 1000 / f.rate + 1;
            wait(false, int(std::min<uint64_t>(ms, 1000)));
            return;
        }
        mode = Mode::Ended;
        reporter.progress(decoder->lengthFrames(), decoder->lengthFrames(), f.rate, true);
        reporter.state(playerState());
    }

    void decodeChunk() {
        AudioFormat f = decoder->format();
        size_t frames = std::max<size_t>(f.rate * chunkMs / 1000, 1);
        buffer.resize(frames * f.channels);
        size_t got = 0;
        switch (decoder->read(buffer.data(), frames, got)) {
        case Decoder::Status::Data:
            gain.apply(buffer.data(), got, f.channels);
            pendingBegin = 0;
            pendingEnd = got;
            break;
        case Decoder::Status::FormatChanged:
            useFormat(decoder->format());
            break;
        case Decoder::Status::End:
            inputDone = true;
            break;
        }
    }

    // The input frame being heard now.
    uint64_t heardFrame() {
        uint64_t queued = output->isOpen() ? output->queuedFrames() : 0;
        uint64_t frame = writeHead > queued ? writeHead - queued : 0;
        lastHeard = std::max(frame, segmentStart);
        return lastHeard;
    }

    void reportProgress(bool force) {
        if (!force && !reporter.progressDue())
            return;
        const AudioFormat f = decoder->format();
        reporter.progress(heardFrame(), decoder->lengthFrames(), f.rate, force);
        reporter.parameters(f.rate, decoder->bitrate(), f.channels);
    }

    // The device starts afresh (nothing of this input queued) at input frame `frame`.
    void restartAt(uint64_t frame) {
        clearPending();
        inputDone = false;
        playOutAsked = false;
        writeHead = segmentStart = lastHeard = frame;
    }

    void clearPending() { pendingBegin = pendingEnd = 0; }

    // Waits for a command, and (withOutput) for room in the device, or for timeoutMs.
    void wait(bool withOutput, int timeoutMs) {
        fds.clear();
        fds.push_back(pollfd{queue.readFd(), POLLIN, 0});
        if (withOutput) {
            int outputTimeout = -1;
            output->waitSetup(fds, outputTimeout);
            if (outputTimeout >= 0 && (timeoutMs < 0 || outputTimeout < timeoutMs))
                timeoutMs = outputTimeout;
        }
        if (timeoutMs == 0 && fds.size() == 1)
            return;
        int ready = ::poll(fds.data(), fds.size(), timeoutMs);
        if (ready > 0 && withOutput && fds.size() > 1)
            output->waitDone(fds.data() + 1, fds.size() - 1);
    }

    // The device failed: say so, close it, and stand paused where the sound stopped, so that
    // the next Play opens the device again and goes on from there.
    void outputFailed(const std::string& text) {
        reporter.outputError(text);
        output->close();
        outputFormat = AudioFormat{};
        if (!decoder) {
            mode = Mode::NoInput;
        } else {
            if (mode == Mode::Playing || mode == Mode::Ended)
                mode = Mode::Paused;
            try {
                decoder->seek(lastHeard);
                restartAt(decoder->position());
            } catch (const InputError& e) {
                inputFailed(e.what());
            }
        }
        reporter.state(playerState());
    }

    // The input cannot go on: say so; what was decoded before still plays out.
    void inputFailed(const std::string& text) {
        reporter.inputError(text);
        if (mode == Mode::Playing && output->isOpen()) {
            try {
                output->playOut();
            } catch (const OutputError&) {
            }
        }
        decoder.reset();
        clearPending();
        mode = Mode::NoInput;
        reporter.state(playerState());
    }

    void shutDown() {
        try {
            if (mode == Mode::Ended && output->isOpen())
                output->drain();
        } catch (const OutputError&) {
        }
        output->close();
        decoder.reset();
    }

    // Shared with the callers' threads.
    CommandQueue queue;
    std::atomic<uint64_t> nextSerial{0};

    // The engine thread's own.
    std::unique_ptr<Output> output;
    AudioFormat outputFormat; // what the output is open for; rate 0 when closed
    std::unique_ptr<Decoder> decoder;
    Reporter reporter;
    Gain gain;
    int master = 100, pcm = 100, balance = 50;
    Mode mode = Mode::NoInput;
    std::vector<int16_t> buffer; // the decoded chunk; frames [pendingBegin, pendingEnd) unsent
    size_t pendingBegin = 0, pendingEnd = 0;
    uint64_t writeHead = 0;    // input frame that the next write to the device starts with
    uint64_t segmentStart = 0; // input frame where the device started afresh
    uint64_t lastHeard = 0;
    bool inputDone = false;
    bool playOutAsked = false;
    std::vector<pollfd> fds;

    std::thread thread; // last: started when everything above exists
};

} // namespace

std::unique_ptr<EngineControl> CreateEngine(PostFunction post, const std::string& outputSpec) {
    std::unique_ptr<Output> output;
    try {
        output = CreateOutput(outputSpec);
    } catch (const std::exception& e) {
        throw std::runtime_error(std::string("Cannot start the audio engine: ") + e.what());
    }
    return std::make_unique<Engine>(std::move(post), std::move(output));
}

std::string OutputSpecFromEnvironment() {
    const char* value = std::getenv("KESTRUNE_AUDIO");
    return value ? std::string(value) : std::string();
}

} // namespace kestrune::engine
