#pragma once
// One format's reader behind the Decoder. Each works on the regular file the Decoder opened
// (blocking reads from its start); the Decoder chose it by the file's first bytes. Created,
// used and destroyed by the engine thread only.

#include "player/engine/decoder.h"
#include "player/engine/loudness.h"

#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>

namespace kestrune::engine {

class FormatInput {
public:
    virtual ~FormatInput() = default;
    // The contracts of the Decoder's methods of the same names.
    virtual AudioFormat format() const = 0;
    virtual uint64_t lengthFrames() const = 0;
    virtual uint64_t position() const = 0;
    virtual int bitrate() const = 0;
    virtual Decoder::Status read(int16_t* samples, size_t maxFrames, size_t& frames) = 0;
    virtual void seek(uint64_t frame) = 0;
    // The song's gain and peak as its own tags give them (read at open); nothing of either
    // when it has none.
    virtual SongLoudness loudness() const { return {}; }
};

// Each takes the open file (which it neither closes nor keeps past its own life) and the
// file's name for error texts. Each throws InputError.
std::unique_ptr<FormatInput> openMp3Input(int fd, const std::string& name);
std::unique_ptr<FormatInput> openFlacInput(int fd, const std::string& name);
std::unique_ptr<FormatInput> openVorbisInput(int fd, const std::string& name);
std::unique_ptr<FormatInput> openOpusInput(int fd, const std::string& name);
std::unique_ptr<FormatInput> openWavPackInput(int fd, const std::string& name);
std::unique_ptr<FormatInput> openPcmInput(int fd, const std::string& name);

// "Cannot play NAME: WHAT", the one text of an input that cannot be played. Inline, so that
// the FFmpeg module (which the program does not export its objects to) has it too.
[[noreturn]] inline void failInput(const std::string& name, const std::string& what) {
    throw InputError("Cannot play " + name + ": " + what);
}

// A stdio stream of its own on the file (a duplicate descriptor, so that a library that
// closes its stream leaves the Decoder's descriptor alone). Throws InputError.
struct StdioFile {
    StdioFile(int fd, const std::string& name);
    ~StdioFile();
    StdioFile(const StdioFile&) = delete;
    StdioFile& operator=(const StdioFile&) = delete;
    // Hands the stream to a library that closes it itself.
    std::FILE* release();
    std::FILE* get() const { return stream; }

private:
    std::FILE* stream = nullptr;
};

} // namespace kestrune::engine
