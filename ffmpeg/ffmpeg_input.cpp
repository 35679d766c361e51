// The FFmpeg input module's one reader: libavformat demuxes the file through our own I/O on
// the Decoder's open file (no URL, no protocol, nothing else opened), libavcodec decodes the
// one audio stream, and we convert to interleaved 16-bit samples.
//
// Exact length and gapless: every decoded frame is placed on the song's own timeline by its
// timestamp, and only frames [0, length) are given out. libavformat trims the encoder delay of
// MP4 (its edit list, else iTunes' iTunSMPB) but not the end padding, which the edit list's
// duration or iTunSMPB's sample count leave out here; elsewhere (raw AAC) an iTunSMPB tag gives
// both. A seek decodes from a little before the target and drops what comes before it, so it
// is sample-exact wherever the timestamps are. Created, used and destroyed by one engine thread.

#include "player/engine/ffmpeg_module.h"

#include <algorithm>
#include <cerrno>
#include <cinttypes>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <optional>
#include <sys/stat.h>
#include <unistd.h>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/error.h>
#include <libavutil/opt.h>
}

namespace kestrune::engine {
namespace {

// What libavformat may read and decode to learn the streams, at most.
constexpr int64_t kProbeBytes = 1 << 20;
constexpr int64_t kAnalyzeMicroseconds = 1'000'000;
constexpr unsigned kMaxStreams = 64;
constexpr int kIoBufferBytes = 64 * 1024;
// Frames decoded before a seek's target, so that the first kept one is whole (AAC overlaps
// each frame with the one before it; SBR doubles the frame).
constexpr int64_t kSeekPreroll = 8192;
// Damaged packets in a row that are skipped before the input counts as undecodable.
constexpr int kMaxBadPacketsInARow = 64;
constexpr int kMaxChannels = 32;
// Farther than any song's frame (some 200,000 years at 192 kHz).
constexpr int64_t kFarFrames = int64_t(1) << 60;

std::string avText(int error) {
    char text[AV_ERROR_MAX_STRING_SIZE] = {};
    av_strerror(error, text, sizeof text);
    return text;
}

// The Decoder's regular file, read with pread at a position of our own.
struct FileReader {
    int fd;
    int64_t position = 0;
    int64_t size = 0;

    static int read(void* self, uint8_t* out, int bytes) {
        auto* f = static_cast<FileReader*>(self);
        ssize_t n;
        do
            n = ::pread(f->fd, out, size_t(bytes), off_t(f->position));
        while (n < 0 && errno == EINTR);
        if (n < 0)
            return AVERROR(errno);
        if (n == 0)
            return AVERROR_EOF;
        f->position += n;
        return int(n);
    }

    static int64_t seek(void* self, int64_t offset, int whence) {
        auto* f = static_cast<FileReader*>(self);
        switch (whence & ~AVSEEK_FORCE) {
        case AVSEEK_SIZE:
            return f->size;
        case SEEK_SET:
            break;
        case SEEK_CUR:
            offset += f->position;
            break;
        case SEEK_END:
            offset += f->size;
            break;
        default:
            return AVERROR(EINVAL);
        }
        if (offset < 0)
            return AVERROR(EINVAL);
        f->position = offset;
        return offset;
    }
};

// Nothing besides the file itself is opened: a container's references to other files (MP4's
// data references, playlists) are refused.
int refuseOtherFiles(AVFormatContext*, AVIOContext**, const char*, int, AVDictionary**) {
    return AVERROR(EPERM);
}

const char* demuxerName(FfmpegContainer container) {
    switch (container) {
    case FfmpegContainer::Mp4:
        return "mov";
    case FfmpegContainer::Adts:
        return "aac";
    case FfmpegContainer::Asf:
        return "asf";
    case FfmpegContainer::Ape:
        return "ape";
    case FfmpegContainer::Musepack7:
        return "mpc";
    case FfmpegContainer::Musepack8:
        return "mpc8";
    case FfmpegContainer::Tta:
        return "tta";
    }
    return "";
}

// iTunes' gapless record: " 00000000 DELAY PADDING SAMPLES ..." in hexadecimal.
struct Smpb {
    int64_t delay = 0, samples = 0;
};
std::optional<Smpb> parseSmpb(const char* text) {
    unsigned zero = 0, delay = 0, padding = 0;
    unsigned long long samples = 0;
    if (!text || std::sscanf(text, " %x %x %x %llx", &zero, &delay, &padding, &samples) != 4)
        return std::nullopt;
    if (samples == 0 || samples > (1ull << 60) || delay > (1u << 20))
        return std::nullopt;
    return Smpb{int64_t(delay), int64_t(samples)};
}

struct FormatCloser {
    void operator()(AVFormatContext* c) const { avformat_close_input(&c); }
};
struct CodecCloser {
    void operator()(AVCodecContext* c) const { avcodec_free_context(&c); }
};
struct IoCloser {
    void operator()(AVIOContext* io) const {
        if (io)
            av_freep(&io->buffer);
        avio_context_free(&io);
    }
};
struct PacketCloser {
    void operator()(AVPacket* p) const { av_packet_free(&p); }
};
struct FrameCloser {
    void operator()(AVFrame* f) const { av_frame_free(&f); }
};

class FfmpegInput : public FormatInput {
public:
    FfmpegInput(int fd, const std::string& name, FfmpegContainer container);

    AudioFormat format() const override { return audio; }
    uint64_t lengthFrames() const override { return uint64_t(length); }
    uint64_t position() const override { return uint64_t(next); }
    int bitrate() const override { return kbps; }
    Decoder::Status read(int16_t* samples, size_t maxFrames, size_t& frames) override;
    void seek(uint64_t frame) override;

private:
    [[noreturn]] void fail(const std::string& what) const { failInput(name, what); }
    // The next decoded frame into `frame`, placed at `frameStart`; false at the end.
    bool decodeFrame();
    // A timestamp in frames of the song's rate, bounded so that sums of such never overflow
    // (a damaged file's timestamps may be anything).
    int64_t toFrames(int64_t timestamp) const {
        const int64_t frames =
            av_rescale_q(timestamp, stream->time_base, AVRational{1, int(audio.rate)});
        return std::clamp<int64_t>(frames, -kFarFrames, kFarFrames);
    }
    void copyOut(int16_t* out, int from, int count) const;

    std::string name;
    FileReader file;
    // Destroyed from the bottom up: the decoder, the demuxer, then its I/O.
    std::unique_ptr<AVIOContext, IoCloser> io;
    std::unique_ptr<AVFormatContext, FormatCloser> demuxer;
    std::unique_ptr<AVCodecContext, CodecCloser> codec;
    std::unique_ptr<AVPacket, PacketCloser> packet;
    std::unique_ptr<AVFrame, FrameCloser> frame;
    AVStream* stream = nullptr;

    AudioFormat audio;
    int kbps = 0;
    int64_t origin = 0; // the timeline's frame 0 in decoded frames (a delay we trim ourselves)
    int64_t length = 0;
    int64_t next = 0;       // the song's frame that read() gives next
    int64_t frameStart = 0; // the song's frame of frame's first sample
    int64_t frameEnd = 0;   // the song's frame just past frame's last sample
    int64_t framePts = AV_NOPTS_VALUE;
    int64_t firstPacketPts = AV_NOPTS_VALUE; // of the stream's first packet read
    bool sawPacket = false;
    bool haveFrame = false;
    bool placeByTimestamp = true; // the next frame's place comes from its timestamp
    bool flushed = false;         // the decoder was told the input is over
    bool decodedAny = false;
};

FfmpegInput::FfmpegInput(int fd, const std::string& name, FfmpegContainer container)
    : name(name), file{fd}, packet(av_packet_alloc()), frame(av_frame_alloc()) {
    av_log_set_level(AV_LOG_QUIET);
    struct stat st;
    if (fstat(fd, &st) != 0)
        fail(std::string("cannot read it (") + std::strerror(errno) + ")");
    file.size = st.st_size;
    if (!packet || !frame)
        fail("out of memory");

    auto* buffer = static_cast<unsigned char*>(av_malloc(kIoBufferBytes));
    io.reset(avio_alloc_context(buffer, kIoBufferBytes, 0, &file, &FileReader::read, nullptr,
                                &FileReader::seek));
    if (!io) {
        av_free(buffer);
        fail("out of memory");
    }
    AVFormatContext* context = avformat_alloc_context();
    if (!context)
        fail("out of memory");
    context->pb = io.get();
    context->flags |= AVFMT_FLAG_CUSTOM_IO;
    context->probesize = kProbeBytes;
    context->max_analyze_duration = kAnalyzeMicroseconds;
    context->max_streams = int(kMaxStreams);
    context->io_open = refuseOtherFiles;
    const AVInputFormat* demux = av_find_input_format(demuxerName(container));
    AVDictionary* options = nullptr;
    av_dict_set(&options, "protocol_whitelist", "none", 0);
    const int opened = avformat_open_input(&context, "", demux, &options);
    av_dict_free(&options);
    if (opened < 0) // context is freed
        fail("cannot read it (" + avText(opened) + ")");
    demuxer.reset(context);
    if (int error = avformat_find_stream_info(context, nullptr); error < 0)
        fail("cannot read it (" + avText(error) + ")");

    for (unsigned i = 0; i < context->nb_streams; ++i) {
        const AVStream* s = context->streams[i];
        if (s->codecpar->codec_type == AVMEDIA_TYPE_VIDEO &&
            !(s->disposition & AV_DISPOSITION_ATTACHED_PIC))
            fail("a video, not a song");
    }
    const int best = av_find_best_stream(context, AVMEDIA_TYPE_AUDIO, -1, -1, nullptr, 0);
    if (best < 0)
        fail("no audio stream in it");
    stream = context->streams[best];
    if (stream->time_base.num <= 0 || stream->time_base.den <= 0)
        fail("cannot read it (no time base)");
    for (unsigned i = 0; i < context->nb_streams; ++i)
        if (int(i) != best)
            context->streams[i]->discard = AVDISCARD_ALL;
    const AVCodec* decoder = avcodec_find_decoder(stream->codecpar->codec_id);
    if (!decoder)
        fail(std::string("its codec (") + avcodec_get_name(stream->codecpar->codec_id) +
             ") is not one Kestrune plays");
    codec.reset(avcodec_alloc_context3(decoder));
    if (!codec)
        fail("out of memory");
    if (avcodec_parameters_to_context(codec.get(), stream->codecpar) < 0)
        fail("cannot start its decoder");
    codec->thread_count = 1;
    codec->pkt_timebase = stream->time_base;
    if (int error = avcodec_open2(codec.get(), decoder, nullptr); error < 0)
        fail("cannot start its decoder (" + avText(error) + ")");
    kbps = int(std::max<int64_t>(stream->codecpar->bit_rate, context->bit_rate) / 1000);

    // The length: iTunSMPB's count where there is one, else the container's duration (MP4's
    // edit list, or the sum of its samples' durations), else (raw AAC, which has no duration of
    // its own: libavformat guesses one from the bit rate) its frames counted, each of which
    // decodes to as many samples as the first. Counted before anything is decoded, so that the
    // decoder starts at the start as it would without.
    const AVDictionaryEntry* tag = av_dict_get(context->metadata, "iTunSMPB", nullptr, 0);
    if (!tag)
        tag = av_dict_get(stream->metadata, "iTunSMPB", nullptr, 0);
    const std::optional<Smpb> smpb = parseSmpb(tag ? tag->value : nullptr);
    const bool hasDuration = stream->duration > 0 && stream->duration != AV_NOPTS_VALUE &&
                             container != FfmpegContainer::Adts;
    int64_t packets = 0, packetTime = 0;
    if (!smpb && !hasDuration) {
        for (AVPacket* p = packet.get(); av_read_frame(context, p) >= 0; av_packet_unref(p)) {
            if (p->stream_index == stream->index) {
                ++packets;
                packetTime += std::max<int64_t>(p->duration, 0);
            }
        }
        if (av_seek_frame(context, stream->index, 0, AVSEEK_FLAG_BACKWARD) < 0 &&
            avformat_seek_file(context, stream->index, INT64_MIN, 0, 0, 0) < 0)
            fail("cannot seek");
    }

    // The first frame tells the format that comes out (the stream's header may not: an SBR
    // stream decodes at twice the rate its header names).
    if (!decodeFrame())
        fail("no audio could be decoded");
    const int channels = frame->ch_layout.nb_channels;
    if (frame->sample_rate <= 0 || channels <= 0 || channels > kMaxChannels)
        fail(std::to_string(channels) + " channels at " + std::to_string(frame->sample_rate) +
             " Hz");
    audio = AudioFormat{uint32_t(frame->sample_rate), uint32_t(channels)};

    // The song starts with the first frame (a decoder that needs packets before its first frame,
    // as WMA's, gives it the third packet's time) or after the delay, whichever is later. An
    // edit list puts the delay before 0 on the timeline (libavcodec drops it); without one the
    // timeline starts with the delay, which libavcodec may drop (MP4's by iTunSMPB, the frames'
    // timestamps moved past it) or leave to us (raw AAC's).
    const int64_t firstFrame = framePts == AV_NOPTS_VALUE ? 0 : toFrames(framePts);
    origin = std::max<int64_t>(firstFrame, 0);
    if (smpb && !(firstPacketPts != AV_NOPTS_VALUE && firstPacketPts < 0))
        origin =
            std::max(origin, av_rescale(smpb->delay, audio.rate, std::max(codec->sample_rate, 1)));
    frameStart = firstFrame - origin;
    frameEnd = frameStart + frame->nb_samples;
    if (smpb)
        length = std::min(smpb->samples, kFarFrames);
    else if (hasDuration)
        length = toFrames(stream->duration);
    else if (container == FfmpegContainer::Adts)
        length = std::min(packets * frame->nb_samples, kFarFrames);
    else
        length = toFrames(packetTime);
    if (length <= 0)
        fail("no audio could be decoded");
}

bool FfmpegInput::decodeFrame() {
    for (int bad = 0;;) {
        int got = avcodec_receive_frame(codec.get(), frame.get());
        if (got == 0) {
            if (frame->nb_samples <= 0)
                continue;
            if (audio.rate != 0 && (uint32_t(frame->sample_rate) != audio.rate ||
                                    uint32_t(frame->ch_layout.nb_channels) != audio.channels))
                fail("its format changes within the song");
            // libavcodec moves pts past the delay it trims; best_effort_timestamp it does not.
            framePts = frame->pts != AV_NOPTS_VALUE ? frame->pts : frame->best_effort_timestamp;
            if (placeByTimestamp) {
                frameStart = framePts == AV_NOPTS_VALUE || audio.rate == 0
                                 ? next
                                 : toFrames(framePts) - origin;
                placeByTimestamp = false;
            } else {
                frameStart = frameEnd;
            }
            frameEnd = frameStart + frame->nb_samples;
            haveFrame = true;
            decodedAny = true;
            return true;
        }
        if (got == AVERROR_EOF)
            return false;
        if (got != AVERROR(EAGAIN))
            fail("decoding failed (" + avText(got) + ")");
        if (flushed)
            return false;
        // The decoder wants more: the next packet of our stream.
        got = av_read_frame(demuxer.get(), packet.get());
        if (got < 0) {
            if (got != AVERROR_EOF && !decodedAny)
                fail("cannot read it (" + avText(got) + ")");
            flushed = true;
            avcodec_send_packet(codec.get(), nullptr);
            continue;
        }
        if (packet->stream_index != stream->index) {
            av_packet_unref(packet.get());
            continue;
        }
        if (!sawPacket) {
            firstPacketPts = packet->pts;
            sawPacket = true;
        }
        got = avcodec_send_packet(codec.get(), packet.get());
        av_packet_unref(packet.get());
        if (got < 0 && got != AVERROR(EAGAIN)) {
            // A damaged packet is left out; many in a row end the song.
            if (++bad > kMaxBadPacketsInARow)
                fail("decoding failed (" + avText(got) + ")");
        } else {
            bad = 0;
        }
    }
}

namespace {

// A float sample as 16 bits, rounded to the nearest (ties to even, as lrintf in the default
// rounding mode): adding 1.5 * 2^23 leaves the rounded value in the low bits of the mantissa.
inline int16_t fromFloat(float x) {
    float y = x * 32768.0f;
    y = y >= 32767.0f ? 32767.0f : y <= -32768.0f ? -32768.0f : y; // NaN stays NaN
    if (!(y == y))
        return 0;
    const float shifted = y + 12582912.0f;
    int32_t bits;
    std::memcpy(&bits, &shifted, sizeof bits);
    return int16_t((bits & 0x7FFFFF) - 0x400000);
}

// Interleaves channels [from, from + count) of `planes` (one plane, interleaved, or one a
// channel) into `out`, each sample converted by `convert`.
template <typename Sample, typename Convert>
void interleave(const uint8_t* const* planes, bool planar, int channels, int from, int count,
                int16_t* out, Convert convert) {
    if (!planar) {
        const Sample* in = reinterpret_cast<const Sample*>(planes[0]) + size_t(from) * channels;
        for (size_t i = 0, n = size_t(count) * channels; i < n; ++i)
            out[i] = convert(in[i]);
        return;
    }
    for (int c = 0; c < channels; ++c) {
        const Sample* in = reinterpret_cast<const Sample*>(planes[c]) + from;
        for (int i = 0; i < count; ++i)
            out[size_t(i) * channels + c] = convert(in[i]);
    }
}

} // namespace

void FfmpegInput::copyOut(int16_t* out, int from, int count) const {
    const int channels = int(audio.channels);
    const auto format = AVSampleFormat(frame->format);
    const bool planar = av_sample_fmt_is_planar(format);
    const uint8_t* const* planes = frame->extended_data;
    switch (av_get_packed_sample_fmt(format)) {
    case AV_SAMPLE_FMT_U8:
        interleave<uint8_t>(planes, planar, channels, from, count, out,
                            [](uint8_t v) { return int16_t((int(v) - 128) * 256); });
        break;
    case AV_SAMPLE_FMT_S16:
        interleave<int16_t>(planes, planar, channels, from, count, out,
                            [](int16_t v) { return v; });
        break;
    case AV_SAMPLE_FMT_S32:
        interleave<int32_t>(planes, planar, channels, from, count, out,
                            [](int32_t v) { return int16_t(v >> 16); });
        break;
    case AV_SAMPLE_FMT_S64:
        interleave<int64_t>(planes, planar, channels, from, count, out,
                            [](int64_t v) { return int16_t(v >> 48); });
        break;
    case AV_SAMPLE_FMT_FLT:
        interleave<float>(planes, planar, channels, from, count, out, fromFloat);
        break;
    case AV_SAMPLE_FMT_DBL:
        interleave<double>(planes, planar, channels, from, count, out,
                           [](double v) { return fromFloat(float(v)); });
        break;
    default:
        std::fill(out, out + size_t(count) * channels, int16_t(0));
        break;
    }
}

Decoder::Status FfmpegInput::read(int16_t* samples, size_t maxFrames, size_t& frames) {
    frames = 0;
    for (;;) {
        if (next >= length)
            return Decoder::Status::End;
        if (!haveFrame && !decodeFrame())
            return Decoder::Status::End;
        // A frame that begins later than expected (a damaged packet left out before it) moves
        // the song on; what lies before `next` (a seek's run-up, the delay) is dropped.
        const int64_t from = std::max(next, frameStart);
        const int64_t until = std::min(frameEnd, length);
        if (until <= from) {
            haveFrame = false;
            if (frameEnd >= length)
                return Decoder::Status::End;
            continue;
        }
        const int64_t count = std::min<int64_t>(until - from, int64_t(maxFrames));
        copyOut(samples, int(from - frameStart), int(count));
        next = from + count;
        if (next >= frameEnd)
            haveFrame = false;
        frames = size_t(count);
        return Decoder::Status::Data;
    }
}

void FfmpegInput::seek(uint64_t frameWanted) {
    const int64_t target = frameWanted >= uint64_t(length) ? length : int64_t(frameWanted);
    const int64_t runUp = std::max<int64_t>(0, target + origin - kSeekPreroll);
    const int64_t ts = av_rescale_q(runUp, AVRational{1, int(audio.rate)}, stream->time_base);
    // Backwards from the run-up, to a packet that starts at or before it.
    if (av_seek_frame(demuxer.get(), stream->index, ts, AVSEEK_FLAG_BACKWARD) < 0 &&
        avformat_seek_file(demuxer.get(), stream->index, INT64_MIN, ts, ts, 0) < 0)
        fail("cannot seek");
    avcodec_flush_buffers(codec.get());
    haveFrame = false;
    flushed = false;
    placeByTimestamp = true;
    next = target;
}

} // namespace

} // namespace kestrune::engine

extern "C" __attribute__((visibility("default"))) void
KestruneOpenFfmpegInput(kestrune::engine::FfmpegOpen* open) {
    using namespace kestrune::engine;
    const bool sameBuild = open && open->size == sizeof(FfmpegOpen) && open->version &&
                           std::strcmp(open->version, KESTRUNE_VERSION) == 0 && open->name &&
                           open->result;
    if (!sameBuild)
        throw InputError(std::string("Cannot play the song: ") + kFfmpegModuleName +
                         " is of another build than the program");
    *open->result = std::make_unique<FfmpegInput>(open->fd, *open->name, open->container);
}
