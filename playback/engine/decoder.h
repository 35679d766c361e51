#pragma once
// One opened MPEG audio file and its libmpg123 handle. Created, used and destroyed by the
// engine thread only.

#include "playback/engine/output.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>

struct mpg123_handle_struct;

namespace kestrune::engine {

// The input cannot be played; the text is fit to show a user.
class InputError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

class Decoder {
public:
    // Opens the file, finds its first frame and its exact length (scanning the whole file when
    // no header tells it). Throws InputError.
    explicit Decoder(const std::string& path);
    ~Decoder();
    Decoder(const Decoder&) = delete;
    Decoder& operator=(const Decoder&) = delete;

    // The format of the samples that read() gives now.
    AudioFormat format() const { return currentFormat; }
    // The length of the whole input in frames (samples per channel), encoder delay and
    // padding already left out when the file records them.
    uint64_t lengthFrames() const { return length; }
    // The frame that the next read() starts with.
    uint64_t position() const { return nextFrame; }
    // Bit rate of the frame being decoded, kbit/s.
    int bitrate() const;

    enum class Status { Data, FormatChanged, End };
    // Decodes up to maxFrames frames of the current format into `samples` (interleaved).
    // Data: `frames` were decoded. FormatChanged: nothing was decoded; format() is new.
    // End: the input is over. Throws InputError when the input cannot be decoded any further
    // (also when it ends before any audio at all came out).
    Status read(int16_t* samples, size_t maxFrames, size_t& frames);
    // Moves to `frame` (clamped to the length); the next read() starts there.
    void seek(uint64_t frame);

private:
    [[noreturn]] void fail(const std::string& what, bool withDetail = true) const;

    struct BufferedFile;

    std::string path;
    int fd = -1;
    std::unique_ptr<BufferedFile> file; // libmpg123 reads through it
    mpg123_handle_struct* handle = nullptr;
    AudioFormat currentFormat;
    std::optional<AudioFormat> nextFormat; // takes over after the frames already decoded
    uint64_t length = 0;
    uint64_t nextFrame = 0;
    bool decodedAny = false;
};

} // namespace kestrune::engine
