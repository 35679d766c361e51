// Ogg Vorbis through vorbisfile. A chained file (several streams one after another) plays
// through; a stream whose rate or channel count differs from the one before is a new format.

#include "player/engine/format_input.h"

#include <algorithm>
#include <optional>
#include <vector>
#include <vorbis/vorbisfile.h>

namespace kestrune::engine {
namespace {

// Damaged pages in a row that are skipped before the input counts as undecodable.
constexpr int kMaxHolesInARow = 64;

// read() draws on three sources in a fixed order: a format change noted by seek(), then samples
// held back at a stream boundary, then the decoder. After construction, format() switches only
// inside read(), in the call that returns FormatChanged, so a caller can finish what it has in the
// old format first. Length and position count frames across the whole chain, whatever the rate of
// each stream.
class VorbisInput : public FormatInput {
public:
    VorbisInput(int fd, const std::string& name);
    ~VorbisInput() override { ov_clear(&file); }

    AudioFormat format() const override { return audio; }
    uint64_t lengthFrames() const override { return length; }
    uint64_t position() const override { return nextFrame; }
    int bitrate() const override;
    Decoder::Status read(int16_t* samples, size_t maxFrames, size_t& frames) override;
    void seek(uint64_t frame) override;
    SongLoudness loudness() const override { return tags; }

private:
    [[noreturn]] void fail(const std::string& what) const { failInput(name, what); }
    AudioFormat formatOf(int link);

    std::string name;
    // Mutable because vorbisfile takes a non-const pointer even for the query in bitrate().
    mutable OggVorbis_File file{};
    AudioFormat audio;
    int currentLink = -1;
    uint64_t length = 0;
    uint64_t nextFrame = 0;
    bool decodedAny = false;
    // Samples of a new link decoded before its format was announced.
    std::vector<int16_t> held;
    // Counted in samples, not frames; held is used up once this reaches held.size().
    size_t heldTaken = 0;
    std::optional<AudioFormat> pendingFormat;
    SongLoudness tags; // the first stream's
};

VorbisInput::VorbisInput(int fd, const std::string& name) : name(name) {
    StdioFile stream(fd, name);
    ov_callbacks callbacks = OV_CALLBACKS_DEFAULT; // stdio, closed by ov_clear
    // A failed open leaves the stdio stream to its StdioFile, which still owns it here; release()
    // gives it up only once ov_clear has become responsible for closing it.
    if (ov_open_callbacks(stream.get(), &file, nullptr, 0, callbacks) != 0)
        fail("no Ogg Vorbis stream found");
    stream.release();
    ogg_int64_t total = ov_pcm_total(&file, -1);
    if (total <= 0) {
        // The destructor does not run for an object whose constructor fails, so each failing path
        // from here on clears the file itself before fail().
        ov_clear(&file);
        fail("no audio could be decoded");
    }
    length = uint64_t(total);
    audio = formatOf(0);
    if (audio.rate == 0 || audio.channels == 0) {
        ov_clear(&file);
        fail("an Ogg Vorbis stream of a format that cannot be played");
    }
    // Opening a chained file leaves vorbisfile in its last stream: back to the first.
    if (ov_streams(&file) > 1 && ov_pcm_seek(&file, 0) != 0) {
        ov_clear(&file);
        fail("cannot read it");
    }
    currentLink = 0;
    if (const vorbis_comment* comments = ov_comment(&file, 0))
        for (int i = 0; i < comments->comments; ++i)
            if (comments->user_comments[i] && comments->comment_lengths[i] >= 0)
                takeLoudnessComment(tags,
                                    std::string_view(comments->user_comments[i],
                                                     size_t(comments->comment_lengths[i])),
                                    TagStyle::ReplayGain);
}

// A rate of 0 in the result marks a missing link or unusable values, so callers test it before
// they use the format.
AudioFormat VorbisInput::formatOf(int link) {
    vorbis_info* info = ov_info(&file, link);
    if (!info || info->rate <= 0 || info->channels <= 0)
        return AudioFormat{};
    return AudioFormat{uint32_t(info->rate), uint32_t(info->channels)};
}

int VorbisInput::bitrate() const {
    // Vorbisfile answers in bits per second, so 192000 becomes 192; its negative error codes
    // become 0.
    long bps = ov_bitrate(&file, currentLink < 0 ? -1 : currentLink);
    return bps > 0 ? int(bps / 1000) : 0;
}

Decoder::Status VorbisInput::read(int16_t* samples, size_t maxFrames, size_t& frames) {
    frames = 0;
    // Going from a 44100 Hz stream to a 48000 Hz one by seek(), this call announces 48000 without
    // any frames and the next one decodes.
    if (pendingFormat) {
        audio = *pendingFormat;
        pendingFormat.reset();
        return Decoder::Status::FormatChanged;
    }
    const size_t frameSamples = audio.channels;
    if (heldTaken < held.size()) {
        // With 6000 stereo samples held and room for 2048 frames, the first call hands out 2048
        // and leaves heldTaken at 4096; the second hands out the remaining 952.
        frames = std::min(maxFrames, (held.size() - heldTaken) / frameSamples);
        std::copy_n(held.data() + heldTaken, frames * frameSamples, samples);
        heldTaken += frames * frameSamples;
        nextFrame += frames;
        return Decoder::Status::Data;
    }
    // The count starts anew with each call, and any decoded data ends the call, so only an
    // unbroken run of holes reaches the limit: the 65th fails.
    for (int holes = 0;;) {
        int link = 0;
        long bytes =
            ov_read(&file, reinterpret_cast<char*>(samples),
                    int(std::min<size_t>(maxFrames * frameSamples * 2, 1 << 20)), 0, 2, 1, &link);
        if (bytes == OV_HOLE) {
            if (++holes > kMaxHolesInARow)
                fail("decoding failed");
            continue;
        }
        if (bytes < 0)
            fail("decoding failed");
        if (bytes == 0) {
            if (!decodedAny)
                fail("no audio could be decoded");
            return Decoder::Status::End;
        }
        decodedAny = true;
        // A new link with the same rate and channel count falls through and is returned as
        // ordinary data, with frameSamples still valid for it.
        if (link != currentLink) {
            currentLink = link;
            AudioFormat f = formatOf(link);
            if (f.rate == 0)
                fail("decoding failed");
            if (f.rate != audio.rate || f.channels != audio.channels) {
                // These samples are the new stream's: keep them for after the change.
                held.assign(samples, samples + bytes / 2);
                heldTaken = 0;
                audio = f;
                // No frames are reported and nextFrame stays put; the position moves on when the
                // held samples are handed out.
                return Decoder::Status::FormatChanged;
            }
        }
        frames = size_t(bytes) / 2 / frameSamples;
        nextFrame += frames;
        return Decoder::Status::Data;
    }
}

void VorbisInput::seek(uint64_t frame) {
    frame = std::min(frame, length);
    // Held samples and an unannounced format belong to the old position and would otherwise come
    // out ahead of the audio at the new one.
    held.clear();
    heldTaken = 0;
    pendingFormat.reset();
    if (ov_pcm_seek(&file, ogg_int64_t(frame)) != 0)
        fail("cannot seek");
    nextFrame = frame;
    // A seek into a stream of another format: the next read() announces it.
    currentLink = file.current_link;
    // As currentLink already names the target stream, read() will notice no link change there, and
    // pendingFormat is what gets the new format announced.
    AudioFormat f = formatOf(currentLink);
    if (f.rate != 0 && (f.rate != audio.rate || f.channels != audio.channels))
        pendingFormat = f;
}

} // namespace

std::unique_ptr<FormatInput> openVorbisInput(int fd, const std::string& name) {
    return std::make_unique<VorbisInput>(fd, name);
}

} // namespace kestrune::engine
