// The engine: one thread that owns the decoder and the output and carries out the commands.
//
// Threads: the EngineControl methods run on the caller's thread; they only push a command
// (InputOpen also numbers the input) or read the published position, and return. Everything
// in EngineCore below `heard` belongs to the engine thread, which takes commands between
// chunks and otherwise sleeps: in the output's wait() while it plays (until the device takes
// more, a command comes, or the shown time or position is due to change), on the command queue
// alone while it does not (no timer at all). Notifications are posted from the engine thread
// through a gate that the destructor can close.
//
// Destruction waits for the thread a bounded time. A thread still busy then (stuck in a system
// call) is left to end by itself: it owns its state jointly with the destructor (shared
// pointers), and the closed gate keeps its last reports from reaching a receiver that is gone.

#include "player/engine/engine.h"

#include "player/engine/command_queue.h"
#include "player/engine/decoder.h"
#include "player/engine/gain.h"
#include "player/engine/heard_position.h"
#include "player/engine/output.h"
#include "player/engine/reporter.h"
#include "player/platform/folder_path.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <future>
#include <mutex>
#include <optional>
#include <poll.h>
#include <thread>

namespace kestrune::engine {
namespace {

// Decoded in steps of 50 ms into the engine's own buffer: small enough that commands are taken
// promptly; the output decides how much it takes before the engine sleeps.
constexpr uint32_t chunkMs = 50;
// Into memory the device lends: as much as it takes at once, up to this, so that a wake-up
// decodes one long run (warm) and hands it over in one write. Decoding a second of any format
// takes a few milliseconds, so commands are still taken promptly.
constexpr uint32_t lentRunMs = 1000;

// How much later than the frames written say a song's end may be seen: a device may start
// late or hold a little more than it says.
constexpr std::chrono::milliseconds endMargin{500};

// Hands notifications to the post function until closed; after close() has returned nothing
// reaches it any more.
class PostGate {
public:
    explicit PostGate(PostFunction post) : post(std::move(post)) {}
    void send(Notification n) {
        const std::lock_guard lock(mutex);
        if (post)
            post(std::move(n));
    }
    void close() {
        const std::lock_guard lock(mutex);
        post = nullptr;
    }

private:
    std::mutex mutex;
    PostFunction post;
};

class EngineCore {
public:
    using Clock = std::chrono::steady_clock;

    EngineCore(const std::shared_ptr<PostGate>& gate, std::unique_ptr<Output> output)
        : output(std::move(output)),
          reporter([gate](Notification n) { gate->send(std::move(n)); }) {}

    // Shared with the callers' threads.
    CommandQueue queue;
    HeardPosition heard;

    // The engine thread: until a Quit command.
    void run() {
        output->setLevels(levels);
        output->prepare();
        reporter.pcmLevel(levels.pcm);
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
                waitForCommand();
        }
    }

private:
    enum class Mode { NoInput, Stopped, Playing, Paused, Ended };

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
            if (decoder && c.range != 0) {
                const uint64_t length = decoder->lengthFrames();
                const uint32_t offset = std::min(c.offset, c.range);
                seekTo(length / c.range * offset + length % c.range * offset / c.range);
            }
            break;
        case Command::Kind::SeekMilliseconds:
            if (decoder) {
                const uint64_t rate = decoder->format().rate;
                const uint64_t length = decoder->lengthFrames();
                const uint64_t ms = uint64_t(std::max<int64_t>(c.milliseconds, 0));
                // Past the end (and before the product could overflow): the end.
                seekTo(ms > length * 1000 / rate ? length : std::min(ms * rate / 1000, length));
            }
            break;
        case Command::Kind::Volume:
            volume(c.master, c.pcm, c.balance);
            break;
        case Command::Kind::ProgressReports:
            progressReports(c.on, c.positions);
            break;
        case Command::Kind::Levelling:
            measuredLoudness = c.measuredLoudness;
            levelCurrentInput();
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
        currentSerial = serial;
        currentName = name;
        reporter.newInput(serial);
        publish(0, false);
        decoder = std::make_unique<Decoder>(name);
        refuseUnplayable(name);
        levelCurrentInput();
        mode = Mode::Stopped;
        restartAt(0);
        const AudioFormat f = decoder->format();
        reporter.duration(uint32_t(decoder->lengthFrames() / f.rate),
                          int64_t(decoder->lengthFrames() * 1000 / f.rate));
        reporter.parameters(f.rate, decoder->bitrate(), f.channels);
        reporter.progress(0, decoder->lengthFrames(), f.rate, true);
        publish(0, false);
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
        publish(segmentStart, true);
        // From here the sound moves on: the next report is planned from where it starts (and
        // a song played again after its end shows its start at once).
        reporter.progress(segmentStart, decoder->lengthFrames(), decoder->format().rate, true);
    }

    void pause() {
        if (mode != Mode::Playing)
            return;
        mode = Mode::Paused;
        uint64_t unheard = output->drop();
        uint64_t heardUpTo = std::max(segmentStart, writeHead > unheard ? writeHead - unheard : 0);
        // What the device held is gone; decoding goes on from what was heard.
        decoder->seek(heardUpTo);
        restartAt(decoder->position());
        publish(segmentStart, false);
        reporter.progress(heardUpTo, decoder->lengthFrames(), decoder->format().rate, true);
    }

    void stop() {
        if (mode == Mode::NoInput || mode == Mode::Stopped)
            return;
        if ((mode == Mode::Playing || mode == Mode::Ended) && output->isOpen())
            output->drop();
        mode = Mode::Stopped;
        decoder->seek(0);
        restartAt(0);
        publish(0, false);
        reporter.progress(0, decoder->lengthFrames(), decoder->format().rate, true);
    }

    void seekTo(uint64_t target) {
        if (mode == Mode::Playing || mode == Mode::Ended) {
            if (output->isOpen())
                output->drop();
            mode = Mode::Playing;
        }
        decoder->seek(target);
        restartAt(decoder->position());
        publish(segmentStart, mode == Mode::Playing);
        reporter.progress(target, decoder->lengthFrames(), decoder->format().rate, true);
    }

    void volume(int newMaster, int newPcm, int newBalance) {
        auto level = [](int requested, int current) {
            return requested < 0 ? current : std::min(requested, 100);
        };
        levels.master = level(newMaster, levels.master);
        levels.pcm = level(newPcm, levels.pcm);
        levels.balance = level(newBalance, levels.balance);
        gain.set(levels.master, levels.pcm, levels.balance);
        output->setLevels(levels);
        if (newPcm >= 0)
            reporter.pcmLevel(levels.pcm);
    }

    // The current input's levelling factor: its tags', else its measure's (none when
    // levelling is off).
    void levelCurrentInput() {
        double factor = 1.0;
        if (measuredLoudness && decoder)
            factor = levellingFactor(decoder->loudness(), measuredLoudness(currentName));
        gain.setSongFactor(factor);
    }

    void progressReports(bool on, bool positions) {
        reporter.setProgressReports(on, positions);
        output->setPositionShown(on);
        if (!on || !decoder)
            return;
        const AudioFormat f = decoder->format();
        reporter.progress(placeNow(), decoder->lengthFrames(), f.rate, true);
        reporter.parameters(f.rate, decoder->bitrate(), f.channels);
    }

    // A format that the device cannot take (a rate of 4 GHz in a damaged header) is a bad song,
    // not a device failure.
    void refuseUnplayable(const std::string& path) {
        const std::string why = output->refusal(decoder->format());
        if (why.empty())
            return;
        throw InputError("Cannot play " + platform::fileNameOf(path) + ": " + why);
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
        if (reporter.progressDue())
            reportProgress(false);
        const AudioFormat f = decoder->format();
        if (pendingBegin == pendingEnd && !inputDone) {
            if (output->lendsBuffers())
                decodeIntoDevice();
            else
                decodeChunk();
            return;
        }
        if (pendingBegin < pendingEnd) {
            size_t n =
                output->write(buffer.data() + pendingBegin * f.channels, pendingEnd - pendingBegin);
            const bool firstSound = n > 0 && writeHead == segmentStart;
            if (firstSound)
                firstWriteAt = Clock::now();
            pendingBegin += n;
            writeHead += n;
            if (n > 0)
                publish(heardFrame(), true);
            if (firstSound)
                reporter.soundStarted();
            if (pendingBegin < pendingEnd)
                waitForOutput(-1, true);
            return;
        }
        // Everything is decoded and handed over: report the end when little enough is left
        // for the next song to follow on without a gap.
        if (!playOutAsked) {
            output->playOut();
            playOutAsked = true;
            endDeadline = latestEnd(f);
            endEarliest = earliestEnd(f);
        }
        uint64_t queued = output->queuedFrames();
        uint64_t lead = output->endLeadFrames(f);
        const Clock::time_point now = Clock::now();
        const bool deviceHolds = queued > lead && now < endDeadline;
        if (deviceHolds || now < endEarliest) {
            publish(heardFrame(), true);
            auto msUntil = [now](Clock::time_point t) {
                return uint64_t(std::max<int64_t>(
                    std::chrono::ceil<std::chrono::milliseconds>(t - now).count(), 1));
            };
            const uint64_t ms =
                deviceHolds
                    ? std::min<uint64_t>((queued - lead) * 1000 / f.rate + 1, msUntil(endDeadline))
                    : msUntil(endEarliest);
            waitForOutput(int(std::min<uint64_t>(ms, 1000)), false);
            return;
        }
        mode = Mode::Ended;
        publish(decoder->lengthFrames(), false);
        reporter.progress(decoder->lengthFrames(), decoder->lengthFrames(), f.rate, true);
        reporter.state(playerState());
    }

    // The latest moment at which the sound written since the device started afresh can still
    // be playing, once all of it has been written: the device's own count of what it holds is
    // only an estimate (a sink's latency that stands still while nothing reads it, or a sink
    // that plays in large blocks), but no device holds back more than it was given, and it
    // plays what it was given in real time from the first write on.
    Clock::time_point latestEnd(const AudioFormat& f) {
        const Clock::time_point now = Clock::now();
        const uint64_t written = writeHead - segmentStart;
        const auto framesTime = [&f](uint64_t frames) {
            return std::chrono::microseconds(frames * 1000000 / f.rate);
        };
        const Clock::time_point byEstimate =
            now + framesTime(std::min(output->queuedFrames(), written));
        const Clock::time_point byWrites =
            firstWriteAt ? std::max(now, *firstWriteAt + framesTime(written)) : now;
        return std::min(byEstimate, byWrites) + endMargin;
    }

    // The soonest moment at which the sound written since the device started afresh can have
    // been heard but for the lead: a sink that takes its sound in large blocks may say that it
    // holds nothing long before then.
    Clock::time_point earliestEnd(const AudioFormat& f) {
        if (!firstWriteAt || !output->playsInRealTime())
            return Clock::time_point::min();
        const uint64_t written = writeHead - segmentStart;
        const uint64_t lead = std::min(output->endLeadFrames(f), written);
        return *firstWriteAt + std::chrono::microseconds((written - lead) * 1000000 / f.rate);
    }

    // Decodes straight into the device's memory what it takes now (waits while it is full),
    // and hands it over.
    void decodeIntoDevice() {
        const AudioFormat f = decoder->format();
        size_t room = std::max<size_t>(size_t(f.rate) * lentRunMs / 1000, 1);
        int16_t* place = output->beginWrite(room);
        if (!place || room == 0) {
            waitForOutput(-1, true);
            return;
        }
        size_t got = 0;
        Decoder::Status status = Decoder::Status::Data;
        try {
            while (got < room && status == Decoder::Status::Data) {
                size_t n = 0;
                status = decoder->read(place + got * f.channels, room - got, n);
                got += n;
                if (status == Decoder::Status::Data && n == 0)
                    break;
            }
        } catch (const InputError&) {
            handOver(place, got, f); // what was decoded still plays
            throw;
        }
        handOver(place, got, f);
        if (status == Decoder::Status::End)
            inputDone = true;
        else if (status == Decoder::Status::FormatChanged)
            formatChanged();
    }

    // Writes `frames` decoded into the device's memory at `place` (gives it back when none).
    void handOver(int16_t* place, size_t frames, const AudioFormat& f) {
        if (frames == 0) {
            output->cancelWrite();
            return;
        }
        gain.apply(place, frames, f.channels, !output->appliesLevels());
        const bool firstSound = writeHead == segmentStart;
        if (firstSound)
            firstWriteAt = Clock::now();
        output->write(place, frames);
        writeHead += frames;
        publish(heardFrame(), true);
        if (firstSound)
            reporter.soundStarted();
    }

    void formatChanged() {
        refuseUnplayable(currentName);
        useFormat(decoder->format());
        reporter.parameters(decoder->format().rate, decoder->bitrate(), decoder->format().channels);
        // The next report was planned at the old rate.
        reportProgress(false);
    }

    void decodeChunk() {
        AudioFormat f = decoder->format();
        size_t frames = std::max<size_t>(f.rate * chunkMs / 1000, 1);
        buffer.resize(frames * f.channels);
        size_t got = 0;
        switch (decoder->read(buffer.data(), frames, got)) {
        case Decoder::Status::Data:
            gain.apply(buffer.data(), got, f.channels, !output->appliesLevels());
            pendingBegin = 0;
            pendingEnd = got;
            break;
        case Decoder::Status::FormatChanged:
            formatChanged();
            break;
        case Decoder::Status::End:
            inputDone = true;
            break;
        }
    }

    // The input frame being heard now (while playing).
    uint64_t heardFrame() {
        uint64_t queued = output->isOpen() ? output->queuedFrames() : 0;
        uint64_t frame = writeHead > queued ? writeHead - queued : 0;
        lastHeard = std::max(frame, segmentStart);
        return lastHeard;
    }

    // The place in the input by the mode.
    uint64_t placeNow() {
        switch (mode) {
        case Mode::Playing:
            return heardFrame();
        case Mode::Ended:
            return decoder->lengthFrames();
        default:
            return segmentStart;
        }
    }

    void reportProgress(bool force) {
        const AudioFormat f = decoder->format();
        const uint64_t frame = heardFrame();
        publish(frame, true);
        reporter.progress(frame, decoder->lengthFrames(), f.rate, force);
        reporter.parameters(f.rate, decoder->bitrate(), f.channels);
    }

    // Makes `frame` (heard now) what other threads read; `advancing` while the sound plays.
    void publish(uint64_t frame, bool advancing) {
        HeardPosition::Snapshot s;
        s.serial = currentSerial;
        if (decoder) {
            s.rate = decoder->format().rate;
            s.length = decoder->lengthFrames();
        }
        s.frame = frame;
        s.at = HeardPosition::Clock::now();
        s.limit = std::max(writeHead, frame);
        s.advancing = advancing;
        heard.publish(s);
    }

    // The device starts afresh (nothing of this input queued) at input frame `frame`.
    void restartAt(uint64_t frame) {
        clearPending();
        inputDone = false;
        playOutAsked = false;
        firstWriteAt.reset();
        writeHead = segmentStart = lastHeard = frame;
    }

    void clearPending() { pendingBegin = pendingEnd = 0; }

    // Sleeps until a command comes.
    void waitForCommand() {
        pollfd fd{queue.readFd(), POLLIN, 0};
        (void)::poll(&fd, 1, -1);
    }

    // Sleeps in the device until a command comes, `timeoutMs` passes (-1: no limit), the next
    // progress report is due (the time or the position shown changes), or (forRoom) the
    // device takes more.
    void waitForOutput(int timeoutMs, bool forRoom) {
        const int reportMs = reporter.msUntilProgressDue();
        if (reportMs >= 0 && (timeoutMs < 0 || reportMs < timeoutMs))
            timeoutMs = reportMs;
        output->wait(queue.readFd(), timeoutMs, forRoom);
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
                publish(segmentStart, false);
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
        publish(0, false);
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

    std::unique_ptr<Output> output;
    AudioFormat outputFormat; // what the output is open for; rate 0 when closed
    std::unique_ptr<Decoder> decoder;
    Reporter reporter;
    Gain gain;
    MeasuredLoudness measuredLoudness; // empty: levelling off
    OutputLevels levels;
    Mode mode = Mode::NoInput;
    uint64_t currentSerial = 0;
    std::string currentName;     // the input's path
    std::vector<int16_t> buffer; // the decoded chunk; frames [pendingBegin, pendingEnd) unsent
    size_t pendingBegin = 0, pendingEnd = 0;
    uint64_t writeHead = 0;    // input frame that the next write to the device starts with
    uint64_t segmentStart = 0; // input frame where the device started afresh
    uint64_t lastHeard = 0;
    bool inputDone = false;
    bool playOutAsked = false;
    std::optional<Clock::time_point> firstWriteAt; // of the frame at segmentStart
    Clock::time_point endDeadline;                 // see latestEnd; once all is written
    Clock::time_point endEarliest;                 // see earliestEnd; once all is written
};

class Engine final : public EngineControl {
public:
    Engine(PostFunction post, std::unique_ptr<Output> output)
        : gate(std::make_shared<PostGate>(std::move(post))),
          core(std::make_shared<EngineCore>(gate, std::move(output))) {
        std::promise<void> done;
        finished = done.get_future();
        thread = std::thread([core = core, done = std::move(done)]() mutable {
            core->run();
            done.set_value();
        });
    }

    ~Engine() override {
        Command quit;
        quit.kind = Command::Kind::Quit;
        core->queue.push(std::move(quit));
        if (finished.wait_for(std::chrono::milliseconds(engineQuitTimeoutMs)) ==
            std::future_status::ready) {
            thread.join();
        } else {
            gate->close();
            thread.detach();
        }
    }

    uint64_t InputOpen(const std::string& name) override {
        Command c;
        c.kind = Command::Kind::Open;
        c.name = name;
        c.serial = nextSerial.fetch_add(1) + 1;
        uint64_t serial = c.serial;
        core->queue.push(std::move(c));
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
        core->queue.push(std::move(c));
    }
    void SetOutputVolume(int master, int pcm, int balance) override {
        Command c;
        c.kind = Command::Kind::Volume;
        c.master = master;
        c.pcm = pcm;
        c.balance = balance;
        core->queue.push(std::move(c));
    }
    void inputSeekMilliseconds(int64_t milliseconds) override {
        Command c;
        c.kind = Command::Kind::SeekMilliseconds;
        c.milliseconds = milliseconds;
        core->queue.push(std::move(c));
    }
    void setProgressReporting(bool on, bool positions = true) override {
        Command c;
        c.kind = Command::Kind::ProgressReports;
        c.on = on;
        c.positions = positions;
        core->queue.push(std::move(c));
    }
    void setLevelling(MeasuredLoudness measured) override {
        Command c;
        c.kind = Command::Kind::Levelling;
        c.measuredLoudness = std::move(measured);
        core->queue.push(std::move(c));
    }
    PlayPosition Position() const override {
        const HeardPosition::Snapshot s = core->heard.read();
        PlayPosition p;
        p.serial = s.serial;
        if (s.rate == 0)
            return p;
        const uint64_t frame = HeardPosition::frameAt(s, HeardPosition::Clock::now());
        p.heardMs = int64_t(std::min(frame, s.length) * 1000 / s.rate);
        p.lengthMs = int64_t(s.length * 1000 / s.rate);
        return p;
    }

private:
    void simple(Command::Kind kind) {
        Command c;
        c.kind = kind;
        core->queue.push(std::move(c));
    }

    std::atomic<uint64_t> nextSerial{0};
    std::shared_ptr<PostGate> gate;
    std::shared_ptr<EngineCore> core;
    std::future<void> finished;
    std::thread thread;
};

} // namespace

std::unique_ptr<EngineControl> createEngine(PostFunction post, const std::string& outputSpec) {
    std::unique_ptr<Output> output;
    try {
        output = createOutput(outputSpec);
    } catch (const std::exception& e) {
        throw std::runtime_error(std::string("Cannot start the audio engine: ") + e.what());
    }
    return createEngine(std::move(post), std::move(output));
}

std::unique_ptr<EngineControl> createEngine(PostFunction post, std::unique_ptr<Output> output) {
    return std::make_unique<Engine>(std::move(post), std::move(output));
}

std::string outputSpecFromEnvironment() {
    const char* value = std::getenv("KESTRUNE_AUDIO");
    return value ? std::string(value) : std::string();
}

} // namespace kestrune::engine
