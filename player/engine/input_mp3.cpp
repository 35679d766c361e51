// MPEG audio (Layers I-III) through libmpg123.

#include "player/engine/format_input.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <fcntl.h>
#include <mpg123.h>
#include <mutex>
#include <optional>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace kestrune::engine {
namespace {

void initLibrary() {
    static std::once_flag once;
    std::call_once(once, [] { mpg123_init(); });
}

// Whether the first MPEG audio frame of the file (after an ID3v2 tag) carries a header that
// gives the number of frames: Xing or Info (with its frame count) in a Layer III frame, or
// VBRI. Reads a few kilobytes with pread, so the file position is left alone.
bool hasLengthHeader(int fd) {
    unsigned char b[8192];
    off_t start = 0;
    ssize_t n = pread(fd, b, 10, 0);
    if (n == 10 && std::memcmp(b, "ID3", 3) == 0) {
        start = 10 + (off_t(b[6] & 0x7F) << 21 | off_t(b[7] & 0x7F) << 14 |
                      off_t(b[8] & 0x7F) << 7 | off_t(b[9] & 0x7F));
        if (b[5] & 0x10)
            start += 10; // footer
    }
    n = pread(fd, b, sizeof b, start);
    for (ssize_t i = 0; i + 4 <= n; ++i) {
        if (b[i] != 0xFF || (b[i + 1] & 0xE0) != 0xE0)
            continue;
        int version = (b[i + 1] >> 3) & 3; // 3: MPEG 1, 2: MPEG 2, 0: MPEG 2.5
        int layer = (b[i + 1] >> 1) & 3;   // 1: Layer III
        int bitrate = b[i + 2] >> 4, rate = (b[i + 2] >> 2) & 3;
        if (version == 1 || layer == 0 || bitrate == 15 || bitrate == 0 || rate == 3)
            continue;
        bool mono = (b[i + 3] >> 6) == 3;
        ssize_t sideInfo = version == 3 ? (mono ? 17 : 32) : (mono ? 9 : 17);
        ssize_t xing = i + 4 + sideInfo;
        if (layer == 1 && xing + 8 <= n &&
            (std::memcmp(b + xing, "Xing", 4) == 0 || std::memcmp(b + xing, "Info", 4) == 0))
            return (b[xing + 7] & 1) != 0; // the frame-count field is present
        ssize_t vbri = i + 4 + 32;
        return vbri + 4 <= n && std::memcmp(b + vbri, "VBRI", 4) == 0;
    }
    return false;
}

} // namespace

class Mp3Input : public FormatInput {
public:
    Mp3Input(int fd, const std::string& name);

    AudioFormat format() const override { return currentFormat; }
    uint64_t lengthFrames() const override { return length; }
    uint64_t position() const override { return nextFrame; }
    int bitrate() const override;
    Decoder::Status read(int16_t* samples, size_t maxFrames, size_t& frames) override;
    void seek(uint64_t frame) override;
    SongLoudness loudness() const override { return tags; }

private:
    void readLoudness();
    [[noreturn]] void fail(const std::string& what, bool withDetail = true) const;

    struct BufferedFile;
    struct HandleDeleter {
        void operator()(mpg123_handle_struct* handle) const;
    };

    // Destroyed from the bottom up: the handle (which closes its input) before its reader.
    std::string name;
    std::unique_ptr<BufferedFile> file; // libmpg123 reads through it
    std::unique_ptr<mpg123_handle_struct, HandleDeleter> owner;
    mpg123_handle_struct* handle = nullptr; // owner.get()
    AudioFormat currentFormat;
    std::optional<AudioFormat> nextFormat; // takes over after the frames already decoded
    uint64_t length = 0;
    uint64_t nextFrame = 0;
    bool decodedAny = false;
    SongLoudness tags;
};

// Reads the file for libmpg123 in 64 KiB blocks: the library asks for a frame header and a
// frame body at a time, a few hundred bytes, which would otherwise each cost a system call.
struct Mp3Input::BufferedFile {
    explicit BufferedFile(int fd) : fd(fd), buffer(64 * 1024) {}

    ssize_t read(unsigned char* out, size_t wanted) {
        size_t done = 0;
        while (done < wanted) {
            if (begin == end) {
                ssize_t got;
                do
                    got = ::read(fd, buffer.data(), buffer.size());
                while (got < 0 && errno == EINTR);
                if (got < 0)
                    return done ? ssize_t(done) : -1;
                if (got == 0)
                    break;
                begin = 0;
                end = size_t(got);
                filePosition += got;
            }
            size_t n = std::min(wanted - done, end - begin);
            std::memcpy(out + done, buffer.data() + begin, n);
            begin += n;
            done += n;
        }
        return ssize_t(done);
    }

    off_t seek(off_t offset, int whence) {
        off_t bufferStart = filePosition - off_t(end);
        off_t target = whence == SEEK_SET   ? offset
                       : whence == SEEK_CUR ? filePosition - off_t(end - begin) + offset
                                            : -1;
        if (target >= bufferStart && target <= filePosition) {
            begin = size_t(target - bufferStart);
            return target;
        }
        off_t at =
            whence == SEEK_END ? ::lseek(fd, offset, SEEK_END) : ::lseek(fd, target, SEEK_SET);
        if (at < 0)
            return -1;
        filePosition = at;
        begin = end = 0;
        return at;
    }

    static ssize_t readCallback(void* self, void* out, size_t bytes) {
        return static_cast<BufferedFile*>(self)->read(static_cast<unsigned char*>(out), bytes);
    }
    static off_t seekCallback(void* self, off_t offset, int whence) {
        return static_cast<BufferedFile*>(self)->seek(offset, whence);
    }

    int fd;
    std::vector<unsigned char> buffer;
    size_t begin = 0, end = 0; // unread bytes: buffer[begin, end)
    off_t filePosition = 0;    // the file offset just past buffer[end - 1]
};

void Mp3Input::HandleDeleter::operator()(mpg123_handle_struct* handle) const {
    mpg123_close(handle);
    mpg123_delete(handle);
}

Mp3Input::Mp3Input(int fd, const std::string& name) : name(name) {
    initLibrary();
    int err = MPG123_OK;
    owner.reset(mpg123_new(nullptr, &err));
    handle = owner.get();
    if (!handle)
        throw InputError(std::string("Cannot start the MPEG decoder: ") +
                         mpg123_plain_strerror(err));
    mpg123_param(handle, MPG123_ADD_FLAGS, MPG123_QUIET | MPG123_GAPLESS, 0);
    // Signed 16-bit samples at the file's own rate and channel count, nothing else.
    mpg123_format_none(handle);
    const long* rates = nullptr;
    size_t count = 0;
    mpg123_rates(&rates, &count);
    for (size_t i = 0; i < count; ++i)
        mpg123_format(handle, rates[i], MPG123_MONO | MPG123_STEREO, MPG123_ENC_SIGNED_16);
    file = std::make_unique<BufferedFile>(fd);
    if (mpg123_replace_reader_handle(handle, &BufferedFile::readCallback,
                                     &BufferedFile::seekCallback, nullptr) != MPG123_OK ||
        mpg123_open_handle(handle, file.get()) != MPG123_OK)
        fail("cannot read it");
    long rate = 0;
    int channels = 0, encoding = 0;
    if (mpg123_getformat(handle, &rate, &channels, &encoding) != MPG123_OK)
        fail("no MPEG audio found", false);
    currentFormat = AudioFormat{uint32_t(rate), uint32_t(channels)};
    // Without a Xing/Info or VBRI header the length is only guessed from the file size and
    // the first frame; reading every frame header gives it exactly.
    if (!hasLengthHeader(fd) && mpg123_scan(handle) != MPG123_OK)
        fail("cannot read it");
    off_t frames = mpg123_length(handle);
    if (frames <= 0)
        fail("no MPEG audio found", false);
    length = uint64_t(frames);
    readLoudness();
}

// libmpg123 has read the ID3v2 tag and the LAME header of the first frame by now.
void Mp3Input::readLoudness() {
    mpg123_id3v1* v1 = nullptr;
    mpg123_id3v2* v2 = nullptr;
    if (mpg123_id3(handle, &v1, &v2) == MPG123_OK && v2) {
        for (size_t i = 0; i < v2->extras; ++i) {
            const mpg123_text& entry = v2->extra[i];
            if (entry.description.p && entry.text.p)
                takeLoudnessTag(tags, entry.description.p, entry.text.p, TagStyle::ReplayGain);
        }
    }
    if (tags.gainDb)
        return;
    // The LAME header's track gain is known to the library only as the gain it would apply
    // itself: ask for it, then turn that off again, so that the samples stay as they are.
    if (mpg123_param(handle, MPG123_RVA, MPG123_RVA_MIX, 0) != MPG123_OK)
        return;
    double base = 1, really = 1, db = 0;
    if (mpg123_volume(handle, 1.0) == MPG123_OK &&
        mpg123_getvolume(handle, &base, &really, &db) == MPG123_OK && db != 0) {
        tags.gainDb = parseReplayGainDb(std::to_string(db));
        // The library limits its gain by the header's peak when it knows one.
        if (tags.gainDb && really > 0 && really < std::pow(10.0, db / 20.0) * 0.999)
            tags.peak = 1.0 / really;
    }
    mpg123_param(handle, MPG123_RVA, MPG123_RVA_OFF, 0);
    mpg123_volume(handle, 1.0);
}

void Mp3Input::fail(const std::string& what, bool withDetail) const {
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
    failInput(name, what + detail);
}

int Mp3Input::bitrate() const {
    mpg123_frameinfo2 info{};
    if (mpg123_info2(handle, &info) != MPG123_OK)
        return 0;
    return info.bitrate;
}

Decoder::Status Mp3Input::read(int16_t* samples, size_t maxFrames, size_t& frames) {
    frames = 0;
    if (nextFormat) {
        currentFormat = *nextFormat;
        nextFormat.reset();
        return Decoder::Status::FormatChanged;
    }
    size_t frameBytes = currentFormat.channels * sizeof(int16_t);
    size_t bytes = 0;
    int result = mpg123_read(handle, samples, maxFrames * frameBytes, &bytes);
    frames = bytes / frameBytes;
    nextFrame += frames;
    if (frames > 0)
        decodedAny = true;
    switch (result) {
    case MPG123_OK:
        return Decoder::Status::Data;
    case MPG123_NEW_FORMAT: {
        // The song's length is exact (its header's or every frame's count): past its last
        // frame, what looks like frames of another format is junk, not a second stream.
        if (decodedAny && nextFrame >= length)
            return frames > 0 ? Decoder::Status::Data : Decoder::Status::End;
        long rate = 0;
        int channels = 0, encoding = 0;
        mpg123_getformat(handle, &rate, &channels, &encoding);
        AudioFormat format{uint32_t(rate), uint32_t(channels)};
        if (frames > 0) {
            nextFormat = format; // these frames are still in the old one
            return Decoder::Status::Data;
        }
        currentFormat = format;
        return Decoder::Status::FormatChanged;
    }
    case MPG123_DONE:
        if (frames > 0)
            return Decoder::Status::Data;
        if (!decodedAny)
            fail("no audio could be decoded", false);
        return Decoder::Status::End;
    default:
        if (frames > 0)
            return Decoder::Status::Data; // the error comes again with the next call
        // Bytes that are no audio after the last frame (a foreign tag, a copy's junk) end the
        // input at its last good frame.
        if (decodedAny && nextFrame >= length)
            return Decoder::Status::End;
        fail("decoding failed");
    }
}

void Mp3Input::seek(uint64_t frame) {
    frame = std::min(frame, length);
    off_t at = mpg123_seek(handle, off_t(frame), SEEK_SET);
    if (at < 0)
        fail("cannot seek");
    nextFrame = uint64_t(at);
}

std::unique_ptr<FormatInput> openMp3Input(int fd, const std::string& name) {
    return std::make_unique<Mp3Input>(fd, name);
}

} // namespace kestrune::engine
