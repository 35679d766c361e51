// WAV (RIFF, RIFX, WAVE_FORMAT_EXTENSIBLE) and AIFF/AIFC with PCM samples of 8 to 32 bits or
// floats of 32 or 64 bits, read by ourselves: the containers are simple, and every read is
// bounded by the data chunk and by the file's real size.

#include "player/engine/format_input.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <sys/stat.h>
#include <vector>

namespace kestrune::engine {
namespace {

// Chunks looked at before the data chunk; a longer list is no file of ours.
constexpr int kMaxChunks = 1024;
// An ID3 chunk larger than this is not read (its tag holds pictures, not gains).
constexpr uint32_t kMaxTagBytes = 1024 * 1024;
// Format tags of the "fmt " chunk. With the extensible tag, the real one stands in the sub-format
// field.
constexpr uint16_t kWavePcm = 1, kWaveFloat = 3, kWaveExtensible = 0xFFFE;

// The bytes are widened before the shift, since a byte of 0x80 or more shifted by 24 would
// overflow an int. The bytes 10 00 00 00 give 16 in little-endian order and 268,435,456 in
// big-endian order.
uint32_t get32(const unsigned char* b, bool big) {
    return big ? uint32_t(b[0]) << 24 | uint32_t(b[1]) << 16 | uint32_t(b[2]) << 8 | b[3]
               : uint32_t(b[3]) << 24 | uint32_t(b[2]) << 16 | uint32_t(b[1]) << 8 | b[0];
}
uint16_t get16(const unsigned char* b, bool big) {
    return big ? uint16_t(b[0] << 8 | b[1]) : uint16_t(b[1] << 8 | b[0]);
}

// An 80-bit IEEE extended number (AIFF's sample rate).
double extended(const unsigned char* b) {
    int exponent = (b[0] & 0x7F) << 8 | b[1];
    uint64_t mantissa = 0;
    for (int i = 2; i < 10; ++i)
        mantissa = mantissa << 8 | b[i];
    if (exponent == 0 && mantissa == 0)
        return 0;
    // The mantissa has its integer bit at bit 63, hence the extra 63. For 44100 the exponent field
    // is 16398 and the mantissa 44100 * 2^48, so the scale is 2^-48 and the result 44100. A huge
    // exponent gives infinity, which parseAiff refuses by its rate check.
    double v = std::ldexp(double(mantissa), exponent - 16383 - 63);
    return (b[0] & 0x80) ? -v : v;
}

// The constructor picks a parser by the container's first bytes; the parser walks the chunks,
// fills in the sample layout and ends in finish(), which fixes the length. After that read()
// simply goes on from the stream's own position. That position must therefore match `dataStart +
// nextFrame * blockAlign`, and readAt(), which moves it, is used only while opening.
class PcmInput : public FormatInput {
public:
    PcmInput(int fd, const std::string& name);

    AudioFormat format() const override { return audio; }
    uint64_t lengthFrames() const override { return length; }
    uint64_t position() const override { return nextFrame; }
    // 44100 Hz with 4 bytes a frame gives 1411 kbit/s.
    int bitrate() const override { return int(uint64_t(audio.rate) * blockAlign * 8 / 1000); }
    Decoder::Status read(int16_t* samples, size_t maxFrames, size_t& frames) override;
    void seek(uint64_t frame) override;
    SongLoudness loudness() const override { return tags; }

private:
    void readId3Chunk(bool big, off_t fileSize);
    [[noreturn]] void fail(const std::string& what) const { failInput(name, what); }
    bool readAt(off_t at, unsigned char* out, size_t bytes);
    void parseWave(bool big, off_t fileSize);
    void parseAiff(bool aifc, off_t fileSize);
    void finish(uint64_t dataBytes, off_t fileSize, uint64_t framesStated);

    std::string name;
    StdioFile stream;
    AudioFormat audio;
    // The byte order of the samples, which in AIFC can differ from that of the chunk sizes.
    bool bigEndian = false;
    bool isFloat = false;
    bool unsigned8 = false; // WAV's 8-bit samples
    // Bytes one sample takes up in the file: the bit depth rounded up, so 20 bits take 3.
    uint32_t sampleBytes = 0;
    uint32_t blockAlign = 0; // bytes of one frame
    off_t dataStart = 0;
    uint64_t length = 0;
    uint64_t nextFrame = 0;
    // Kept between reads so that its memory is used again.
    std::vector<unsigned char> raw;
    SongLoudness tags;
};

PcmInput::PcmInput(int fd, const std::string& name) : name(name), stream(fd, name) {
    struct stat st;
    if (fstat(fd, &st) != 0)
        fail("cannot read it");
    unsigned char head[12];
    if (!readAt(0, head, sizeof head))
        fail("no audio could be decoded");
    if (std::memcmp(head, "FORM", 4) == 0)
        parseAiff(std::memcmp(head + 8, "AIFC", 4) == 0, st.st_size);
    else
        parseWave(std::memcmp(head, "RIFX", 4) == 0, st.st_size);
    // The byte order here is the container's. `bigEndian` would be wrong for a "sowt" AIFC file,
    // whose samples are little-endian but whose chunk sizes are not.
    readId3Chunk(std::memcmp(head, "RIFX", 4) == 0 || std::memcmp(head, "FORM", 4) == 0,
                 st.st_size);
    // The chunk walks have left the stream elsewhere, and read() does not seek by itself.
    if (fseeko(stream.get(), dataStart, SEEK_SET) != 0)
        fail("cannot read it");
}

// All or nothing: a short read counts as a failure, so callers do not work on a partly filled
// buffer.
bool PcmInput::readAt(off_t at, unsigned char* out, size_t bytes) {
    return fseeko(stream.get(), at, SEEK_SET) == 0 &&
           std::fread(out, 1, bytes, stream.get()) == bytes;
}

// The ID3v2 tag that taggers put in a chunk of its own ("id3 " or "ID3 "), before or after
// the audio.
void PcmInput::readId3Chunk(bool big, off_t fileSize) {
    // The first chunk follows the 12 bytes of container id, size and form type. The walk starts
    // over from there because the parsers stop at the audio and the tag may come after it.
    off_t at = 12;
    for (int i = 0; i < kMaxChunks && at + 8 <= fileSize; ++i) {
        unsigned char chunk[8];
        if (!readAt(at, chunk, sizeof chunk))
            return;
        const uint32_t size = get32(chunk + 4, big);
        const off_t body = at + 8;
        if (std::memcmp(chunk, "id3 ", 4) == 0 || std::memcmp(chunk, "ID3 ", 4) == 0) {
            // Checked before the allocation, as the size comes from the file. A tag that is too
            // large or cut off leaves the loudness unset; the song still plays.
            if (size > kMaxTagBytes || body + off_t(size) > fileSize)
                return;
            std::vector<unsigned char> tag(size);
            if (readAt(body, tag.data(), tag.size()))
                tags = loudnessFromId3v2(tag.data(), tag.size());
            return;
        }
        // Chunks are padded to an even length: one at 12 with 5 bytes of content is followed by
        // the next at 12 + 8 + 5 + 1 = 26.
        at = body + off_t(size) + (size & 1);
    }
}

// Goes through the chunks until the audio is found, and leaves either through finish() or by
// failing. Chunks it does not know, and a "fmt " chunk under 16 bytes, are stepped over.
void PcmInput::parseWave(bool big, off_t fileSize) {
    bigEndian = big;
    bool haveFormat = false;
    off_t at = 12;
    for (int i = 0; i < kMaxChunks; ++i) {
        unsigned char chunk[8];
        if (!readAt(at, chunk, sizeof chunk))
            break;
        const uint32_t size = get32(chunk + 4, big);
        const off_t body = at + 8;
        if (std::memcmp(chunk, "fmt ", 4) == 0 && size >= 16) {
            // Zeroed because a plain format chunk has as few as 16 bytes; at most 40 are read,
            // however long the chunk claims to be.
            unsigned char f[40] = {};
            if (!readAt(body, f, std::min<size_t>(size, sizeof f)))
                break;
            uint16_t tag = get16(f, big);
            if (tag == kWaveExtensible && size >= 40)
                tag = get16(f + 24, big); // the sub-format's first two bytes
            const uint16_t bits = get16(f + 14, big);
            // Every field anew: a second format chunk leaves nothing of the first behind.
            audio = AudioFormat{get32(f + 4, big), get16(f + 2, big)};
            // Taken as the file states it; finish() compares it with the sample size and channel
            // count.
            blockAlign = get16(f + 12, big);
            isFloat = unsigned8 = false;
            if (tag == kWavePcm && bits >= 1 && bits <= 32) {
                // Samples of odd depths fill whole bytes with their value at the top, so 12 bits
                // are read as 2 bytes and 20 bits as 3.
                sampleBytes = (bits + 7) / 8;
                unsigned8 = sampleBytes == 1;
            } else if (tag == kWaveFloat && (bits == 32 || bits == 64)) {
                sampleBytes = bits / 8;
                isFloat = true;
            } else {
                fail("a WAV file of a sample format that cannot be played");
            }
            haveFormat = true;
        } else if (std::memcmp(chunk, "data", 4) == 0) {
            if (!haveFormat)
                fail("a WAV file without its format before its data");
            dataStart = body;
            // No frame count is taken from a WAV file, so the largest value leaves the data size
            // as the limit.
            finish(size, fileSize, UINT64_MAX);
            return;
        }
        at = body + off_t(size) + (size & 1);
        if (at >= fileSize)
            break;
    }
    fail("no WAV audio data found");
}

void PcmInput::parseAiff(bool aifc, off_t fileSize) {
    bigEndian = true;
    bool haveFormat = false;
    uint64_t framesStated = 0;
    off_t at = 12;
    for (int i = 0; i < kMaxChunks; ++i) {
        unsigned char chunk[8];
        if (!readAt(at, chunk, sizeof chunk))
            break;
        const uint32_t size = get32(chunk + 4, true);
        const off_t body = at + 8;
        // Channels, frame count, depth and the 10-byte rate make up 18 bytes; AIFC adds 4 for the
        // compression type.
        if (std::memcmp(chunk, "COMM", 4) == 0 && size >= 18) {
            unsigned char c[22] = {};
            if (!readAt(body, c, std::min<size_t>(size, aifc ? 22 : 18)))
                break;
            const uint16_t channels = get16(c, true);
            framesStated = get32(c + 2, true);
            const uint16_t bits = get16(c + 6, true);
            const double rate = extended(c + 8);
            // Plain AIFF has no compression field and counts as uncompressed.
            const char* compression = aifc && size >= 22 ? reinterpret_cast<char*>(c + 18) : "NONE";
            // Refuses zero, negative and infinite rates, and keeps the rounded value within 32
            // bits.
            if (!(rate >= 1 && rate <= 1e6))
                fail("an AIFF file of a rate that cannot be played");
            audio = AudioFormat{uint32_t(std::lround(rate)), channels};
            isFloat = false;
            bigEndian = true;
            if (std::memcmp(compression, "NONE", 4) == 0 ||
                std::memcmp(compression, "twos", 4) == 0 ||
                std::memcmp(compression, "sowt", 4) == 0) {
                if (bits < 1 || bits > 32)
                    fail("an AIFF file of a sample format that cannot be played");
                sampleBytes = (bits + 7) / 8;
                // "sowt" means the same integer samples with their bytes in little-endian order.
                bigEndian = std::memcmp(compression, "sowt", 4) != 0;
            } else if (std::memcmp(compression, "fl32", 4) == 0 ||
                       std::memcmp(compression, "FL32", 4) == 0) {
                sampleBytes = 4;
                isFloat = true;
            } else if (std::memcmp(compression, "fl64", 4) == 0 ||
                       std::memcmp(compression, "FL64", 4) == 0) {
                sampleBytes = 8;
                isFloat = true;
            } else {
                fail("an AIFF file of a compression that cannot be played");
            }
            // AIFF does not state a frame size, so it is worked out here and passes the comparison
            // in finish().
            blockAlign = sampleBytes * channels;
            haveFormat = true;
        } else if (std::memcmp(chunk, "SSND", 4) == 0 && size >= 8) {
            if (!haveFormat)
                fail("an AIFF file without its format before its data");
            unsigned char s[4];
            if (!readAt(body, s, sizeof s))
                break;
            const uint32_t offset = get32(s, true);
            // The chunk opens with 8 bytes, the offset and a block size. An offset beyond the rest
            // would make the unsigned subtraction below wrap round to a huge length.
            if (offset > size - 8)
                fail("no AIFF audio data found");
            dataStart = body + 8 + off_t(offset);
            finish(size - 8 - offset, fileSize, framesStated);
            return;
        }
        at = body + off_t(size) + (size & 1);
        if (at >= fileSize)
            break;
    }
    fail("no AIFF audio data found");
}

// The length: what the data chunk says, but never more than the file holds.
void PcmInput::finish(uint64_t dataBytes, off_t fileSize, uint64_t framesStated) {
    // Besides refusing odd layouts, this makes `blockAlign` non-zero for the division below and
    // ensures that frames have no padding, so read() can step from sample to sample.
    if (audio.rate == 0 || audio.channels == 0 || audio.channels > 32 ||
        blockAlign != sampleBytes * audio.channels)
        fail("a file of a format that cannot be played");
    // A data chunk that claims 4 GB in a file with 1,000,003 bytes left gives 250,000 frames of 4
    // bytes; the 3 bytes of an unfinished frame are dropped.
    const uint64_t held = fileSize > dataStart ? uint64_t(fileSize - dataStart) : 0;
    length = std::min({dataBytes, held}) / blockAlign;
    length = std::min(length, framesStated);
    if (length == 0)
        fail("no audio could be decoded");
}

Decoder::Status PcmInput::read(int16_t* samples, size_t maxFrames, size_t& frames) {
    frames = 0;
    const uint64_t left = length - std::min(nextFrame, length);
    if (left == 0)
        return Decoder::Status::End;
    // At most 65,536 frames a call, which bounds `raw` whatever the caller asks for. The caller
    // may get fewer frames than it wanted.
    const size_t want = size_t(std::min<uint64_t>({maxFrames, left, 1 << 16}));
    raw.resize(want * blockAlign);
    // Read in units of whole frames, so the count returned is in frames.
    const size_t got = std::fread(raw.data(), blockAlign, want, stream.get());
    if (got == 0)
        return Decoder::Status::End; // the file shrank while it played
    const size_t n = got * audio.channels;
    const unsigned char* p = raw.data();
    for (size_t i = 0; i < n; ++i, p += sampleBytes) {
        if (isFloat) {
            double v;
            if (sampleBytes == 4) {
                // The value is put together as an integer first, which settles the byte order, and
                // its bits are then copied into the float.
                uint32_t bits = get32(p, bigEndian);
                float f;
                std::memcpy(&f, &bits, sizeof f);
                v = f;
            } else {
                uint64_t bits = bigEndian ? uint64_t(get32(p, true)) << 32 | get32(p + 4, true)
                                          : uint64_t(get32(p + 4, false)) << 32 | get32(p, false);
                std::memcpy(&v, &bits, sizeof v);
            }
            // 0.5 becomes 16384, and 1.0 would be 32768 and is held at 32767. NaN has to be caught
            // first, since clamp lets it through and its conversion to an integer is undefined.
            samples[i] = std::isnan(v) ? 0 : int16_t(std::clamp(v * 32768.0, -32768.0, 32767.0));
        } else if (unsigned8) {
            // Silence is 128 here: 128 becomes 0, 0 becomes -32768 and 255 becomes 32512.
            samples[i] = int16_t((int(p[0]) - 128) << 8);
        } else {
            // The two most significant bytes of the sample.
            const unsigned char* high = bigEndian ? p : p + sampleBytes - 1;
            const unsigned char* next = bigEndian ? p + 1 : p + sampleBytes - 2;
            // The little-endian bytes 56 34 12 and the big-endian 12 34 56 both give 0x1234. A
            // one-byte sample, signed in AIFF, has no second byte and is moved to the top alone.
            samples[i] = sampleBytes == 1 ? int16_t(uint16_t(p[0]) << 8)
                                          : int16_t(uint16_t(*high) << 8 | *next);
        }
    }
    frames = got;
    nextFrame += got;
    return Decoder::Status::Data;
}

void PcmInput::seek(uint64_t frame) {
    frame = std::min(frame, length);
    // With the data at 44 and 4 bytes a frame, frame 1000 lies at 4044. Seeking to the length
    // itself is allowed; the next read() then answers End.
    if (fseeko(stream.get(), dataStart + off_t(frame * blockAlign), SEEK_SET) != 0)
        fail("cannot seek");
    // Set only after the stream has moved, so that the two stay in step.
    nextFrame = frame;
}

} // namespace

std::unique_ptr<FormatInput> openPcmInput(int fd, const std::string& name) {
    return std::make_unique<PcmInput>(fd, name);
}

} // namespace kestrune::engine
