// Ogg Opus through opusfile: always 48 kHz; the pre-skip and the end trimming of the stream
// are honoured by the library, so the length and every position are those of the heard audio.
// A chained file whose streams differ in channel count is mixed to stereo throughout.

#include "player/engine/format_input.h"

#include <algorithm>
#include <cstdio>
#include <opus/opusfile.h>

namespace kestrune::engine {
namespace {

constexpr uint32_t kOpusRate = 48000;
// Damaged pages in a row that are skipped before the input counts as undecodable.
constexpr int kMaxHolesInARow = 64;

int readStream(void* stream, unsigned char* out, int bytes) {
    size_t got = std::fread(out, 1, size_t(bytes), static_cast<std::FILE*>(stream));
    return got == 0 && std::ferror(static_cast<std::FILE*>(stream)) ? -1 : int(got);
}
int seekStream(void* stream, opus_int64 offset, int whence) {
    return fseeko(static_cast<std::FILE*>(stream), off_t(offset), whence);
}
opus_int64 tellStream(void* stream) {
    return ftello(static_cast<std::FILE*>(stream));
}
int closeStream(void* stream) {
    return std::fclose(static_cast<std::FILE*>(stream));
}

class OpusInput : public FormatInput {
public:
    OpusInput(int fd, const std::string& name);
    ~OpusInput() override { op_free(file); }

    AudioFormat format() const override { return audio; }
    uint64_t lengthFrames() const override { return length; }
    uint64_t position() const override { return nextFrame; }
    int bitrate() const override;
    Decoder::Status read(int16_t* samples, size_t maxFrames, size_t& frames) override;
    void seek(uint64_t frame) override;
    SongLoudness loudness() const override { return tags; }

private:
    [[noreturn]] void fail(const std::string& what) const { failInput(name, what); }

    std::string name;
    OggOpusFile* file = nullptr;
    AudioFormat audio;
    bool downmix = false;
    uint64_t length = 0;
    uint64_t nextFrame = 0;
    bool decodedAny = false;
    SongLoudness tags; // the first link's
};

OpusInput::OpusInput(int fd, const std::string& name) : name(name) {
    StdioFile stream(fd, name);
    static const OpusFileCallbacks callbacks{readStream, seekStream, tellStream, closeStream};
    int error = 0;
    file = op_open_callbacks(stream.get(), &callbacks, nullptr, 0, &error);
    if (!file)
        fail("no Ogg Opus stream found");
    stream.release(); // op_free closes it
    // Rounded to 16 bits without the noise-shaping dither: below the codec's own noise, and
    // the dither cost a fifth of the decoding.
    op_set_dither_enabled(file, 0);
    ogg_int64_t total = op_pcm_total(file, -1);
    if (total <= 0) {
        op_free(file);
        file = nullptr;
        fail("no audio could be decoded");
    }
    length = uint64_t(total);
    int channels = op_channel_count(file, 0);
    for (int link = 1; link < op_link_count(file); ++link)
        downmix = downmix || op_channel_count(file, link) != channels;
    downmix = downmix || channels > 2;
    audio = AudioFormat{kOpusRate, downmix ? 2u : uint32_t(channels)};
    // The header's output gain is applied by opusfile itself (its default); the tag's gain
    // comes on top of it.
    if (const OpusTags* comments = op_tags(file, 0))
        for (int i = 0; i < comments->comments; ++i)
            if (comments->user_comments[i] && comments->comment_lengths[i] >= 0)
                takeLoudnessComment(tags,
                                    std::string_view(comments->user_comments[i],
                                                     size_t(comments->comment_lengths[i])),
                                    TagStyle::R128);
}

int OpusInput::bitrate() const {
    opus_int32 bps = op_bitrate(file, -1);
    return bps > 0 ? int(bps / 1000) : 0;
}

Decoder::Status OpusInput::read(int16_t* samples, size_t maxFrames, size_t& frames) {
    frames = 0;
    const int room = int(std::min<size_t>(maxFrames * audio.channels, 1 << 20));
    for (int holes = 0;;) {
        int got =
            downmix ? op_read_stereo(file, samples, room) : op_read(file, samples, room, nullptr);
        if (got == OP_HOLE) {
            if (++holes > kMaxHolesInARow)
                fail("decoding failed");
            continue;
        }
        if (got < 0)
            fail("decoding failed");
        if (got == 0) {
            if (!decodedAny)
                fail("no audio could be decoded");
            return Decoder::Status::End;
        }
        decodedAny = true;
        frames = size_t(got);
        nextFrame += frames;
        return Decoder::Status::Data;
    }
}

void OpusInput::seek(uint64_t frame) {
    frame = std::min(frame, length);
    if (op_pcm_seek(file, ogg_int64_t(frame)) != 0)
        fail("cannot seek");
    nextFrame = frame;
}

} // namespace

std::unique_ptr<FormatInput> openOpusInput(int fd, const std::string& name) {
    return std::make_unique<OpusInput>(fd, name);
}

} // namespace kestrune::engine
