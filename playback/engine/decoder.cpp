/*
 * Turns one MPEG audio file into interleaved signed 16-bit samples through libmpg123. The
 * constructor does all the checking: it opens the file, fixes the output formats, finds the first
 * frame and settles the length, so an object that exists has a known format and a length above
 * zero. read() then decodes forward and seek() repositions, both keeping nextFrame, the position
 * in samples per channel, in step with the library. Failures leave as InputError, most of them
 * worded by fail().
 */
#include "playback/engine/decoder.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <mpg123.h>
#include <mutex>
#include <sys/stat.h>
#include <unistd.h>

namespace kestrune::engine {
namespace {

// call_once keeps the library's set-up to a single run however many decoders are made.
void initLibrary() {
    static std::once_flag once;
    std::call_once(once, [] { mpg123_init(); });
}

std::string baseName(const std::string& path) {
    auto slash = path.find_last_of('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

} // namespace

Decoder::Decoder(const std::string& path) : path(path) {
    initLibrary();
    fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        throw InputError("Cannot open " + path + ": " + std::strerror(errno));
    // Checks the opened descriptor, not the path, so the answer holds for the very file that is
    // read below.
    struct stat st;
    if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(fd);
        throw InputError("Cannot play " + path + ": not a regular file");
    }
    // Without a handle there is nothing for fail() to query, so the reason comes back through err.
    int err = MPG123_OK;
    handle = mpg123_new(nullptr, &err);
    if (!handle) {
        ::close(fd);
        throw InputError(std::string("Cannot start the MPEG decoder: ") +
                         mpg123_plain_strerror(err));
    }
    // A constructor that throws gets no destructor call, so the handle and the descriptor are
    // released in the catch block. fail() has built its text by then, while the handle still
    // existed.
    try {
        mpg123_param(handle, MPG123_ADD_FLAGS, MPG123_QUIET | MPG123_GAPLESS, 0);
        // Signed 16-bit samples at the file's own rate and channel count, nothing else.
        mpg123_format_none(handle);
        const long* rates = nullptr;
        size_t count = 0;
        mpg123_rates(&rates, &count);
        for (size_t i = 0; i < count; ++i)
            mpg123_format(handle, rates[i], MPG123_MONO | MPG123_STEREO, MPG123_ENC_SIGNED_16);
        if (mpg123_open_fd(handle, fd) != MPG123_OK)
            fail("cannot read it");
        long rate = 0;
        int channels = 0, encoding = 0;
        if (mpg123_getformat(handle, &rate, &channels, &encoding) != MPG123_OK)
            fail("no MPEG audio found", false);
        currentFormat = AudioFormat{uint32_t(rate), uint32_t(channels)};
        // Without a Xing/Info header (or a VBRI one) the length is only guessed from the file
        // size; reading every frame header gives it exactly.
        if (mpg123_getstate(handle, MPG123_ACCURATE, nullptr, nullptr) != 1 &&
            mpg123_scan(handle) != MPG123_OK)
            fail("cannot read it");
        off_t frames = mpg123_length(handle);
        if (frames <= 0)
            fail("no MPEG audio found", false);
        length = uint64_t(frames);
    } catch (...) {
        mpg123_delete(handle);
        ::close(fd);
        throw;
    }
}

// mpg123_close() leaves a descriptor given to mpg123_open_fd() open, so it is closed here, after
// the handle that reads from it is gone.
Decoder::~Decoder() {
    mpg123_close(handle);
    mpg123_delete(handle);
    ::close(fd);
}

// MPG123_ERR is only a general failure mark, so it adds no detail. For /music/a.mp3 a failed seek
// then reads "Cannot play a.mp3: cannot seek".
void Decoder::fail(const std::string& what, bool withDetail) const {
    std::string detail;
    int code = mpg123_errcode(handle);
    if (withDetail && code != MPG123_OK && code != MPG123_ERR) {
        // The library's text, without its trailing full stop and code number.
        std::string text = mpg123_plain_strerror(code);
        if (auto cut = text.find(" (code "); cut != std::string::npos)
            text.resize(cut);
        while (!text.empty() && text.back() == '.')
            text.pop_back();
        detail = " (" + text + ")";
    }
    throw InputError("Cannot play " + baseName(path) + ": " + what + detail);
}

int Decoder::bitrate() const {
    mpg123_frameinfo2 info{};
    if (mpg123_info2(handle, &info) != MPG123_OK)
        return 0;
    return info.bitrate;
}

Decoder::Status Decoder::read(int16_t* samples, size_t maxFrames, size_t& frames) {
    frames = 0;
    // The library counts bytes, the callers frames: in stereo a frame is 4 bytes, so 2205 frames
    // ask for 8820.
    size_t frameBytes = currentFormat.channels * sizeof(int16_t);
    size_t bytes = 0;
    int result = mpg123_read(handle, samples, maxFrames * frameBytes, &bytes);
    frames = bytes / frameBytes;
    nextFrame += frames;
    if (frames > 0)
        decodedAny = true;
    switch (result) {
    case MPG123_OK:
        return Status::Data;
    case MPG123_NEW_FORMAT: {
        long rate = 0;
        int channels = 0, encoding = 0;
        mpg123_getformat(handle, &rate, &channels, &encoding);
        if (frames > 0)
            return Status::Data; // the new format is reported by the next call
        currentFormat = AudioFormat{uint32_t(rate), uint32_t(channels)};
        return Status::FormatChanged;
    }
    case MPG123_DONE:
        if (frames > 0)
            return Status::Data;
        // seek() leaves decodedAny set, so after some audio has come out, reaching the end again
        // gives End, not an error.
        if (!decodedAny)
            fail("no audio could be decoded", false);
        return Status::End;
    default:
        if (frames > 0)
            return Status::Data; // the error comes again with the next call
        fail("decoding failed");
    }
}

void Decoder::seek(uint64_t frame) {
    // length came from an off_t, so the clamped value fits the cast below.
    frame = std::min(frame, length);
    off_t at = mpg123_seek(handle, off_t(frame), SEEK_SET);
    if (at < 0)
        fail("cannot seek");
    // Takes the position the library reports, not the one requested, so position() matches what
    // read() delivers next.
    nextFrame = uint64_t(at);
}

} // namespace kestrune::engine
