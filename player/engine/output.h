#pragma once
// The sound device behind the engine. An Output is created, called and destroyed by the
// engine thread only; none of its methods is called from two threads.
//
// The engine never blocks inside write(): it takes what fits and returns at once. When the
// device is full the engine calls wait(), which returns as soon as the device takes more, a
// command arrives on the engine's queue, or the timeout passes, so a command is seen at once
// even while the device is full. Between wait() calls the device does no work of its own on
// the engine's behalf (no thread, no timer): paused or stopped, nothing wakes up.
//
// drop() against drain(): drop discards everything queued and the device falls silent at once
// (pause, stop, seek, a skipped song); drain plays everything queued to its end and returns
// when it has been heard (a change of format, shutting down after the end of a song).
//
// Volume: a device either scales the sound itself (a sound server's stream volume, which
// applies to what it already holds) or leaves that to the engine, which then scales the
// samples before write() (see Gain).

#include <cstddef>
#include <cstdint>
#include <memory>
#include <stdexcept>
#include <string>

namespace kestrune::engine {

struct AudioFormat {
    uint32_t rate = 0;     // frames per second
    uint32_t channels = 0; // 1 or 2; samples are interleaved signed 16-bit, native order
    bool operator==(const AudioFormat&) const = default;
};

// The three output levels, 0..100 each: master and PCM scale the amplitude by the cube of
// level/100 (the curve desktop mixers use); balance runs from 0 (left only) through 50 (both
// at full) to 100 (right only) and turns the other side down linearly.
struct OutputLevels {
    int master = 100;
    int pcm = 100;
    int balance = 50;
    bool operator==(const OutputLevels&) const = default;
};

// A device failure, with a text fit to show a user.
class OutputError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

class Output {
public:
    // Closes the device; what is still queued is dropped.
    virtual ~Output() = default;

    // Does ahead of the first open() what does not depend on the format (a sound server's
    // connection), so that the first sound waits less for it. May block like open(); a
    // failure is left for open() to meet and report. Never throws.
    virtual void prepare() {}
    // Opens the device for this format (closing it first if it was open). Throws OutputError.
    // May block while a sound server answers, at most a few seconds.
    virtual void open(const AudioFormat& format) = 0;
    // Releases the device; what is queued is dropped. Never throws.
    virtual void close() = 0;
    virtual bool isOpen() const = 0;

    // Queues up to `frames` frames without blocking and returns how many it took (0 when the
    // device is full). Starts or resumes playing. Throws OutputError when the device is gone.
    virtual size_t write(const int16_t* samples, size_t frames) = 0;
    // Blocks until `commandFd` becomes readable or `timeoutMs` passes (-1: no limit), and with
    // `forRoom` also until write() can take more, whichever comes first; may return early.
    // Without `forRoom` the engine has nothing more to write and waits for what is queued to
    // play. Also does the device's own bookkeeping (a sound server's messages). Throws
    // OutputError when the device is gone.
    virtual void wait(int commandFd, int timeoutMs, bool forRoom) = 0;

    // A device that lends its own memory (a sound server's shared buffer): the engine decodes
    // into it and hands it over with write() of the same pointer, so nothing is copied.
    virtual bool lendsBuffers() const { return false; }
    // Only where lendsBuffers(): memory for up to `frames` frames (set to how many fit, fewer
    // while the device starts so that its first sound comes soon), or nullptr with `frames` 0
    // when the device is full. The next call is write() of that pointer (which takes all the
    // frames given, at most the count set) or cancelWrite(). Throws OutputError when the
    // device is gone.
    virtual int16_t* beginWrite(size_t& frames) {
        frames = 0;
        return nullptr;
    }
    // Gives back memory from beginWrite() unwritten. Never throws.
    virtual void cancelWrite() {}

    // Frames taken by write() that have not been heard yet.
    virtual uint64_t queuedFrames() = 0;
    // Discards everything queued; silence follows at once. Returns how many of the frames
    // taken were discarded unheard (so the caller knows where the sound stopped). The device
    // stays open and starts again with the next write(). Throws OutputError when the device
    // is gone.
    virtual uint64_t drop() = 0;
    // Makes sure that what is queued is played to its end even when no more data follows
    // (a device that waits for a full buffer before it starts would otherwise hold it back).
    // Does not block.
    virtual void playOut() = 0;
    // Blocks until everything queued has been heard (at most the length of the buffer).
    virtual void drain() = 0;

    // Takes the levels for what is queued and what follows (kept across open() and close()).
    // A device that scales the sound itself makes the change heard within one of its periods.
    // Never throws; a device that is gone shows it at the next write().
    virtual void setLevels(const OutputLevels& levels) { (void)levels; }
    // True while the device is open and scales the sound by the levels itself; false when the
    // engine must scale the samples it writes.
    virtual bool appliesLevels() const { return false; }
    // Whether anything shows where the sound is (a window's time and position). While nothing
    // does, a device may take its sound in larger blocks and ask for its timing less often.
    virtual void setPositionShown(bool shown) { (void)shown; }

    // Why this device cannot play the format, or "" when it can (by default: 1 Hz to
    // 768 kHz, 1 to 32 channels). The engine refuses such an input as a bad song before it
    // opens the device, so that it is never taken for a device failure.
    virtual std::string refusal(const AudioFormat& format) const;

    // How many frames before the end of the queued sound the engine should report the end
    // of a song, so that the next one is written before the device runs dry (0 for outputs
    // that never fall silent by themselves, such as files).
    virtual uint64_t endLeadFrames(const AudioFormat& format) const { return format.rate / 8; }
    // False for a device that takes its sound faster than it would be heard (the unpaced null
    // output). Any other device, however it counts what it holds, takes the sound's own time
    // to play it: the engine reports the end of a song no sooner than that.
    virtual bool playsInRealTime() const { return true; }
};

// An output named as in KESTRUNE_AUDIO: "pulse", "alsa", "null", "null-fast", "wav:PATH",
// "wav-fast:PATH", or
// "" for PulseAudio falling back to ALSA. Throws std::invalid_argument for an unknown name.
// Creating does not touch a device; open() does.
std::unique_ptr<Output> createOutput(const std::string& spec);

std::unique_ptr<Output> createPulseOutput();
std::unique_ptr<Output> createAlsaOutput();
// A device that consumes in real time (paced) or as fast as it is fed (unpaced).
std::unique_ptr<Output> createNullOutput(bool paced);
// A device that writes what it plays to a WAV file, paced in real time or (unpaced) as fast
// as it is fed.
std::unique_ptr<Output> createWavOutput(const std::string& path, bool paced = true);

} // namespace kestrune::engine
