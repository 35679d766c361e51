// FLAC through libFLAC's stream decoder, from a stdio stream of its own. The exact length is
// the stream header's; without one, every frame header is read once at open.

#include "player/engine/format_input.h"

#include <FLAC/stream_decoder.h>
#include <algorithm>
#include <sys/stat.h>
#include <vector>

namespace kestrune::engine {
namespace {

// libFLAC pushes and read() pulls: writeCallback leaves one block of 16-bit samples in `decoded`,
// read() copies from it until it is used up and then asks the decoder for the next. The
// constructor has to run the metadata through metadataCallback first, because writeCallback
// compares the frames with `audio`. `nextFrame` counts frames handed to the caller, not frames
// decoded.
class FlacInput : public FormatInput {
public:
    FlacInput(int fd, const std::string& name);

    AudioFormat format() const override { return audio; }
    uint64_t lengthFrames() const override { return length; }
    uint64_t position() const override { return nextFrame; }
    int bitrate() const override { return averageKbps; }
    Decoder::Status read(int16_t* samples, size_t maxFrames, size_t& frames) override;
    void seek(uint64_t frame) override;
    SongLoudness loudness() const override { return tags; }

private:
    static FLAC__StreamDecoderWriteStatus writeCallback(const FLAC__StreamDecoder*,
                                                        const FLAC__Frame* frame,
                                                        const FLAC__int32* const buffer[],
                                                        void* self);
    static void metadataCallback(const FLAC__StreamDecoder*, const FLAC__StreamMetadata* m,
                                 void* self);
    // libFLAC refuses to start without an error callback. After damaged data it looks for the next
    // frame itself, so there is nothing to do here.
    static void errorCallback(const FLAC__StreamDecoder*, FLAC__StreamDecoderErrorStatus, void*) {}
    [[noreturn]] void fail(const std::string& what) const { failInput(name, what); }
    uint64_t countFrames();

    // Finishing closes the stdio stream that the decoder took over, deleting frees the decoder
    // itself. unique_ptr does not call this for a null decoder.
    struct DecoderDeleter {
        void operator()(FLAC__StreamDecoder* d) const {
            FLAC__stream_decoder_finish(d);
            FLAC__stream_decoder_delete(d);
        }
    };

    std::string name;
    std::unique_ptr<FLAC__StreamDecoder, DecoderDeleter> owner;
    FLAC__StreamDecoder* decoder = nullptr; // owner.get()
    AudioFormat audio;
    // The stream header's depth, used for the check at open. writeCallback converts by the depth
    // in the frame's own header.
    unsigned bitsPerSample = 0;
    uint64_t length = 0;
    uint64_t nextFrame = 0;
    int averageKbps = 0;
    bool gotStreamInfo = false;
    SongLoudness tags;
    // Samples decoded and not yet read (interleaved), from decoded[taken] on.
    std::vector<int16_t> decoded;
    // Counts samples, not frames, so it moves in steps of the channel count. When it equals
    // decoded.size(), nothing is waiting.
    size_t taken = 0;
};

FlacInput::FlacInput(int fd, const std::string& name) : name(name) {
    owner.reset(FLAC__stream_decoder_new());
    decoder = owner.get();
    if (!decoder)
        fail("out of memory");
    StdioFile file(fd, name);
    // libFLAC reports just the STREAMINFO block unless asked for others, and the request has to
    // come before the init call.
    FLAC__stream_decoder_set_metadata_respond(decoder, FLAC__METADATA_TYPE_VORBIS_COMMENT);
    if (FLAC__stream_decoder_init_FILE(decoder, file.get(), writeCallback, metadataCallback,
                                       errorCallback, this) != FLAC__STREAM_DECODER_INIT_STATUS_OK)
        fail("cannot read it");
    file.release(); // the decoder closes it
    // metadataCallback runs inside this call, so the format, the stated length and the tags are
    // set once it returns.
    if (!FLAC__stream_decoder_process_until_end_of_metadata(decoder) || !gotStreamInfo)
        fail("no FLAC stream information found");
    if (audio.rate == 0 || audio.channels == 0 || bitsPerSample < 4 || bitsPerSample > 32)
        fail("a FLAC stream of a format that cannot be played");
    // A total of 0 in STREAMINFO means that the length is unknown.
    if (length == 0) {
        length = countFrames();
        if (length == 0)
            fail("no audio could be decoded");
    }
    struct stat st;
    // The whole file counts, tags and pictures included. 30,000,000 bytes at 44100 Hz with
    // 10,584,000 frames (240 s) give 1000 kbit/s. If fstat fails, the bitrate stays 0.
    if (fstat(fd, &st) == 0 && length > 0)
        averageKbps = int(uint64_t(st.st_size) * 8 * audio.rate / length / 1000);
}

void FlacInput::metadataCallback(const FLAC__StreamDecoder*, const FLAC__StreamMetadata* m,
                                 void* self) {
    auto* in = static_cast<FlacInput*>(self);
    if (m->type == FLAC__METADATA_TYPE_VORBIS_COMMENT) {
        const FLAC__StreamMetadata_VorbisComment& vc = m->data.vorbis_comment;
        for (FLAC__uint32 i = 0; i < vc.num_comments; ++i)
            takeLoudnessComment(
                in->tags,
                std::string_view(reinterpret_cast<const char*>(vc.comments[i].entry),
                                 vc.comments[i].length),
                TagStyle::ReplayGain);
        return;
    }
    // The first STREAMINFO wins. countFrames() sends the metadata through here a second time, and
    // the format must not change then.
    if (m->type != FLAC__METADATA_TYPE_STREAMINFO || in->gotStreamInfo)
        return;
    in->gotStreamInfo = true;
    in->audio = AudioFormat{m->data.stream_info.sample_rate, m->data.stream_info.channels};
    in->bitsPerSample = m->data.stream_info.bits_per_sample;
    in->length = m->data.stream_info.total_samples;
}

// Called by libFLAC from within process_single and seek_absolute. It replaces what `decoded` held,
// so both callers see to it that nothing unread is left there. An abort puts the decoder in the
// ABORTED state, and read() turns that into a failure.
FLAC__StreamDecoderWriteStatus FlacInput::writeCallback(const FLAC__StreamDecoder*,
                                                        const FLAC__Frame* frame,
                                                        const FLAC__int32* const buffer[],
                                                        void* self) {
    auto* in = static_cast<FlacInput*>(self);
    const unsigned channels = frame->header.channels;
    const unsigned bits = frame->header.bits_per_sample;
    // A frame whose format differs from the stream header's is not played.
    if (channels != in->audio.channels || frame->header.sample_rate != in->audio.rate || bits < 4 ||
        bits > 32)
        return FLAC__STREAM_DECODER_WRITE_STATUS_ABORT;
    const size_t n = frame->header.blocksize;
    in->decoded.resize(n * channels);
    in->taken = 0;
    int16_t* out = in->decoded.data();
    if (bits == 16) {
        for (size_t i = 0; i < n; ++i)
            for (unsigned c = 0; c < channels; ++c)
                *out++ = int16_t(buffer[c][i]);
    } else if (bits > 16) {
        // Keeps the top 16 bits, without rounding or dither: a 24-bit sample of 1,000,000 is
        // shifted by 8 and becomes 3906.
        const unsigned shift = bits - 16;
        for (size_t i = 0; i < n; ++i)
            for (unsigned c = 0; c < channels; ++c)
                *out++ = int16_t(buffer[c][i] >> shift);
    } else {
        // Scales up to the full 16-bit range: an 8-bit -3 is shifted by 8 and becomes -768. The
        // shift is done unsigned so that no negative number is shifted left.
        const unsigned shift = 16 - bits;
        for (size_t i = 0; i < n; ++i)
            for (unsigned c = 0; c < channels; ++c)
                *out++ = int16_t(uint32_t(buffer[c][i]) << shift);
    }
    return FLAC__STREAM_DECODER_WRITE_STATUS_CONTINUE;
}

// The length of a stream whose header does not give it: the block sizes of every frame,
// skipped without decoding, then back to the start.
uint64_t FlacInput::countFrames() {
    uint64_t total = 0;
    while (FLAC__stream_decoder_skip_single_frame(decoder)) {
        // At the end of the stream the skip call still reports success, so without this check the
        // loop would not end and the last block would be counted again and again.
        auto state = FLAC__stream_decoder_get_state(decoder);
        if (state == FLAC__STREAM_DECODER_END_OF_STREAM || state == FLAC__STREAM_DECODER_ABORTED)
            break;
        total += FLAC__stream_decoder_get_blocksize(decoder);
    }
    // The reset rewinds the file and makes the decoder expect metadata again. Reading that here
    // leaves it at the first audio frame, as it is for a stream with a known length.
    if (!FLAC__stream_decoder_reset(decoder) ||
        !FLAC__stream_decoder_process_until_end_of_metadata(decoder))
        fail("cannot read it");
    return total;
}

Decoder::Status FlacInput::read(int16_t* samples, size_t maxFrames, size_t& frames) {
    frames = 0;
    const unsigned channels = audio.channels;
    // The header's length ends the song even inside a frame that holds more.
    if (nextFrame >= length)
        return Decoder::Status::End;
    // One step of the decoder may yield no samples, so this goes on until a block has arrived or
    // the stream has ended.
    while (taken == decoded.size()) {
        auto state = FLAC__stream_decoder_get_state(decoder);
        if (state == FLAC__STREAM_DECODER_END_OF_STREAM) {
            if (nextFrame == 0)
                fail("no audio could be decoded");
            return Decoder::Status::End; // shorter than its header says
        }
        // An aborted decoder reports success when asked again without delivering anything; the
        // state check keeps that from looping forever.
        if (!FLAC__stream_decoder_process_single(decoder) ||
            FLAC__stream_decoder_get_state(decoder) == FLAC__STREAM_DECODER_ABORTED)
            fail("decoding failed");
    }
    // Never past the header's length, so that what plays is what was announced.
    frames =
        std::min<uint64_t>({maxFrames, (decoded.size() - taken) / channels, length - nextFrame});
    std::copy_n(decoded.data() + taken, frames * channels, samples);
    // With room for 1024 frames and a stereo block of 4096 frames (8192 samples) of which 7168
    // samples are taken, 512 frames go out, `taken` reaches 8192 and the next call decodes a new
    // block.
    taken += frames * channels;
    nextFrame += frames;
    return Decoder::Status::Data;
}

void FlacInput::seek(uint64_t frame) {
    frame = std::min(frame, length);
    // Must come before the decoder's seek, which already delivers the target block through
    // writeCallback; clearing afterwards would lose it.
    decoded.clear();
    taken = 0;
    // libFLAC accepts no target at or past the end. The decoder stays where it was, and read()
    // answers End from `nextFrame` alone.
    if (frame == length) {
        nextFrame = length;
        return;
    }
    // The decoder hands over the frame that holds the target, cut to start at it.
    if (!FLAC__stream_decoder_seek_absolute(decoder, frame)) {
        // A failed seek leaves the decoder in an error state that only a flush or a reset clears.
        FLAC__stream_decoder_flush(decoder);
        fail("cannot seek");
    }
    nextFrame = frame;
}

} // namespace

std::unique_ptr<FormatInput> openFlacInput(int fd, const std::string& name) {
    return std::make_unique<FlacInput>(fd, name);
}

} // namespace kestrune::engine
