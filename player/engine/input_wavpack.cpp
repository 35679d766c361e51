// WavPack through libwavpack, from a stdio stream of its own (no correction file). Integer
// samples of any width and float samples are brought to 16 bits.

#include "player/engine/format_input.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <sys/stat.h>
#include <vector>
#include <wavpack/wavpack.h>

namespace kestrune::engine {
namespace {

std::FILE* asFile(void* id) {
    return static_cast<std::FILE*>(id);
}

// Callbacks for libwavpack in which id is the std::FILE* given at opening. Writing and truncating
// report failure, as the input is only read.
WavpackStreamReader64 stdioReader() {
    WavpackStreamReader64 r{};
    r.read_bytes = [](void* id, void* data, int32_t bytes) {
        // A negative count would turn into a huge size_t, so it is raised to 0 first.
        return int32_t(std::fread(data, 1, size_t(std::max(bytes, 0)), asFile(id)));
    };
    r.write_bytes = [](void*, void*, int32_t) { return int32_t(0); };
    r.get_pos = [](void* id) { return int64_t(ftello(asFile(id))); };
    r.set_pos_abs = [](void* id, int64_t pos) { return fseeko(asFile(id), off_t(pos), SEEK_SET); };
    r.set_pos_rel = [](void* id, int64_t delta, int mode) {
        return fseeko(asFile(id), off_t(delta), mode);
    };
    r.push_back_byte = [](void* id, int c) { return std::ungetc(c, asFile(id)); };
    r.get_length = [](void* id) {
        struct stat st;
        return fstat(fileno(asFile(id)), &st) == 0 ? int64_t(st.st_size) : int64_t(0);
    };
    r.can_seek = [](void*) { return 1; };
    r.truncate_here = [](void*) { return -1; };
    r.close = [](void*) { return 0; }; // the StdioFile closes it
    return r;
}

// The library unpacks into 32-bit integers, and read() narrows them to 16 bits in one of three
// ways, chosen by isFloat and shift, which the constructor sets once. Member order matters:
// destruction runs backwards, so owner closes the context while the reader and the stream it uses
// still exist.
class WavPackInput : public FormatInput {
public:
    WavPackInput(int fd, const std::string& name);

    AudioFormat format() const override { return audio; }
    uint64_t lengthFrames() const override { return length; }
    uint64_t position() const override { return nextFrame; }
    int bitrate() const override { return averageKbps; }
    Decoder::Status read(int16_t* samples, size_t maxFrames, size_t& frames) override;
    void seek(uint64_t frame) override;
    SongLoudness loudness() const override { return tags; }

private:
    [[noreturn]] void fail(const std::string& what) const { failInput(name, what); }

    std::string name;
    StdioFile stream;
    WavpackStreamReader64 reader = stdioReader();
    struct ContextCloser {
        void operator()(WavpackContext* c) const { WavpackCloseFile(c); }
    };
    std::unique_ptr<WavpackContext, ContextCloser> owner; // closed before the stream
    WavpackContext* context = nullptr;                    // owner.get()
    AudioFormat audio;
    bool isFloat = false;
    int shift = 0; // right shift from the library's integer width to 16 bits (negative: left)
    int averageKbps = 0;
    uint64_t length = 0;
    uint64_t nextFrame = 0;
    std::vector<int32_t> unpacked;
    SongLoudness tags;
};

WavPackInput::WavPackInput(int fd, const std::string& name) : name(name), stream(fd, name) {
    char error[81] = {};
    context = WavpackOpenFileInputEx64(&reader, stream.get(), nullptr, error,
                                       OPEN_NORMALIZE | OPEN_DSD_AS_PCM | OPEN_TAGS, 0);
    // Owned before any check, so the context is closed even if the constructor fails further down;
    // a null context is never passed to the closer.
    owner.reset(context);
    // The buffer starts zeroed, so a first character other than 0 means the library gave a reason.
    if (!context)
        fail(error[0] ? std::string("no WavPack audio found (") + error + ")"
                      : "no WavPack audio found");
    const int64_t total = WavpackGetNumSamples64(context);
    const uint32_t rate = WavpackGetSampleRate(context);
    const int channels = WavpackGetNumChannels(context);
    const int bytes = WavpackGetBytesPerSample(context);
    // The library reports an unknown length as -1, which must be caught before the conversion to
    // unsigned.
    if (total < 0)
        fail("a WavPack file without a length");
    if (total == 0)
        fail("no audio could be decoded");
    // Limiting bytes to 1 to 4 keeps shift between -8 and 16.
    if (rate == 0 || channels <= 0 || channels > 32 || bytes < 1 || bytes > 4)
        fail("a WavPack file of a format that cannot be played");
    length = uint64_t(total);
    audio = AudioFormat{rate, uint32_t(channels)};
    isFloat = (WavpackGetMode(context) & MODE_FLOAT) != 0;
    // 8-bit samples give -8, 16-bit 0, 24-bit 8 and 32-bit 16. Float input does not use it.
    shift = bytes * 8 - 16;
    averageKbps = int(WavpackGetAverageBitrate(context, 0) / 1000);
    // The APE tag at the end of the file (or an ID3v1 tag, which holds no such entries).
    for (const char* key : {"replaygain_track_gain", "replaygain_track_peak"}) {
        char value[64] = {};
        // This length is the tag's and hides the member of the same name, which is already set.
        // The test below drops an absent entry and one that does not fit the buffer.
        const int length = WavpackGetTagItem(context, key, value, sizeof value);
        if (length > 0 && size_t(length) < sizeof value)
            takeLoudnessTag(tags, key, std::string_view(value, size_t(length)),
                            TagStyle::ReplayGain);
    }
}

Decoder::Status WavPackInput::read(int16_t* samples, size_t maxFrames, size_t& frames) {
    frames = 0;
    // Taking the minimum first keeps the unsigned subtraction from wrapping.
    const uint64_t left = length - std::min(nextFrame, length);
    if (left == 0)
        return Decoder::Status::End;
    // At most 65536 frames a call, which bounds the size of unpacked; callers must expect fewer
    // frames than they asked for.
    const size_t want = size_t(std::min<uint64_t>({maxFrames, left, 1 << 16}));
    unpacked.resize(want * audio.channels);
    // Counts here are frames, while the buffer holds one integer per channel, interleaved: 1000
    // stereo frames fill 2000 entries.
    const uint32_t got = WavpackUnpackSamples(context, unpacked.data(), uint32_t(want));
    if (got == 0) {
        if (nextFrame == 0)
            fail("no audio could be decoded");
        return Decoder::Status::End; // shorter than its header says
    }
    const size_t n = size_t(got) * audio.channels;
    if (isFloat) {
        for (size_t i = 0; i < n; ++i) {
            float f;
            // The integer buffer carries the bits of a float, so they are copied over rather than
            // converted.
            std::memcpy(&f, &unpacked[i], sizeof f);
            // Full scale is 1.0, so 0.5 becomes 16384, and 1.0 would be 32768, one too many, and
            // is clamped to 32767. NaN passes through clamp unchanged and has no defined integer
            // value, hence the separate test.
            float v = std::isnan(f) ? 0.0f : std::clamp(f * 32768.0f, -32768.0f, 32767.0f);
            samples[i] = int16_t(v);
        }
    } else if (shift >= 0) {
        for (size_t i = 0; i < n; ++i)
            samples[i] = int16_t(unpacked[i] >> shift);
    } else {
        for (size_t i = 0; i < n; ++i)
            samples[i] = int16_t(uint32_t(unpacked[i]) << -shift);
    }
    frames = got;
    nextFrame += got;
    return Decoder::Status::Data;
}

void WavPackInput::seek(uint64_t frame) {
    frame = std::min(frame, length);
    // The end itself holds no sample to seek to, so the library is not asked; read() then finds
    // nothing left and returns End.
    if (frame < length && !WavpackSeekSample64(context, int64_t(frame)))
        fail("cannot seek");
    nextFrame = frame;
}

} // namespace

std::unique_ptr<FormatInput> openWavPackInput(int fd, const std::string& name) {
    return std::make_unique<WavPackInput>(fd, name);
}

} // namespace kestrune::engine
