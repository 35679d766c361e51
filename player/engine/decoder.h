#pragma once
// One opened input file and the reader of its format. Created, used and destroyed by the
// engine thread only.

#include "player/engine/loudness.h"
#include "player/engine/output.h"
#include "player/platform/unique_fd.h"

#include <cstdint>
#include <memory>
#include <stdexcept>
#include <string>

namespace kestrune::engine {

// The input cannot be played; the text is fit to show a user.
class InputError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

class FormatInput;

// One opened input of any format the engine plays (formats.h), chosen by the file's first
// bytes, not its name.
class Decoder {
public:
    // Opens the file without blocking, checks that it is a regular file, finds its format and
    // its exact length. Throws InputError.
    explicit Decoder(const std::string& path);
    ~Decoder();
    Decoder(const Decoder&) = delete;
    Decoder& operator=(const Decoder&) = delete;

    // The format of the samples that read() gives now.
    AudioFormat format() const;
    // The length of the whole input in frames (samples per channel), encoder delay and
    // padding already left out when the file records them.
    uint64_t lengthFrames() const;
    // The frame that the next read() starts with.
    uint64_t position() const;
    // Bit rate of what is being decoded, kbit/s (an average where the format has no frames
    // of their own rate).
    int bitrate() const;

    enum class Status { Data, FormatChanged, End };
    // Decodes up to maxFrames frames of the current format into `samples` (interleaved).
    // Data: `frames` were decoded. FormatChanged: nothing was decoded; format() is new.
    // End: the input is over. Throws InputError when the input cannot be decoded any further
    // (also when it ends before any audio at all came out).
    Status read(int16_t* samples, size_t maxFrames, size_t& frames);
    // Moves to `frame` (clamped to the length); the next read() starts there.
    void seek(uint64_t frame);
    // The gain and peak the file's tags give (ReplayGain, R128; read at open).
    SongLoudness loudness() const;

private:
    // Destroyed from the bottom up: the format's reader before the file.
    platform::UniqueFd fd;
    std::unique_ptr<FormatInput> input;
};

} // namespace kestrune::engine
