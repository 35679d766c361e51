// The WAV reader that the engine's tests and the recording probes trust: what it reads from
// files laid out as recorders, sox and the engine write them, and what it refuses.

#include "tests/support/scratch_folder.h"
#include "tests/support/wav_file.h"

#include <cstdint>
#include <gtest/gtest.h>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

using test_support::Pcm;
using test_support::readWavFile;
using test_support::ScratchFolder;

// Low byte first, and anything above 16 bits is dropped: 44100 (0xAC44) becomes the bytes 44 AC.
// Zero bytes stay in the string, since its length comes from the list.
std::string le16(uint32_t v) {
    return {char(v & 0xFF), char((v >> 8) & 0xFF)};
}
std::string le32(uint32_t v) {
    return le16(v & 0xFFFF) + le16(v >> 16);
}
// size is written as given, even when it is untrue, so that a test can build a damaged header. The
// padding follows the real length of body instead.
std::string chunk(const std::string& id, const std::string& body, uint32_t size) {
    return id + le32(size) + body + (body.size() % 2 ? std::string(1, '\0') : "");
}
std::string chunk(const std::string& id, const std::string& body) {
    return chunk(id, body, uint32_t(body.size()));
}
// The byte rate and frame size are worked out from the other arguments: 44100 Hz, 2 channels and
// 16 bits give 176400 and 4. The plain body is 16 bytes long, the extensible one 40.
std::string format(uint32_t tag, uint32_t channels, uint32_t rate, uint32_t bits) {
    std::string body = le16(tag) + le16(channels) + le32(rate) + le32(rate * channels * bits / 8) +
                       le16(channels * bits / 8) + le16(bits);
    // The 22 counts the bytes that follow it: 2 + 4 + 2 + 14. The literal needs its explicit
    // length, as it would otherwise end at its first zero byte.
    if (tag == 0xFFFE) // extensible: valid bits, channel mask, sub-format (PCM)
        body += le16(22) + le16(bits) + le32(3) + le16(1) +
                std::string("\x00\x00\x00\x00\x10\x00\x80\x00\x00\xAA\x00\x38\x9B\x71", 14);
    return chunk("fmt ", body);
}
// Negative values are stored in two's complement: -300 is 0xFED4, written as D4 FE.
std::string samples(const std::vector<int16_t>& values) {
    std::string out;
    for (int16_t v : values)
        out += le16(uint16_t(v));
    return out;
}
// The size counts "WAVE" and the chunks, but not the 8 bytes of "RIFF" and the size itself.
std::string riff(const std::string& chunks) {
    return "RIFF" + le32(uint32_t(4 + chunks.size())) + "WAVE" + chunks;
}

// Three stereo frames. The negative values and both ends of the 16-bit range would show a mistake
// in sign or byte order.
const std::vector<int16_t> kStereo = {1, -1, 300, -300, 32767, -32768};

// A file's bytes and what must be read from them. name becomes part of the test's name, so it must
// be unique in its list and hold no spaces.
struct Readable {
    const char* name;
    std::string bytes;
    uint32_t rate;
    uint32_t channels;
    std::vector<int16_t> samples;
};

class WavFileReads : public ::testing::TestWithParam<Readable> {};

TEST_P(WavFileReads, FormatAndSamples) {
    ScratchFolder folder;
    folder.File("in.wav", GetParam().bytes);
    const Pcm pcm = readWavFile(folder / "in.wav");
    EXPECT_EQ(pcm.rate, GetParam().rate);
    EXPECT_EQ(pcm.channels, GetParam().channels);
    EXPECT_EQ(pcm.samples, GetParam().samples);
    EXPECT_EQ(pcm.frames(), GetParam().samples.size() / GetParam().channels);
}

// With a size of 1000 but only 12 bytes left, the reader takes those 12, which are all six
// samples. "INFOx" has 5 bytes and a padding byte, so the format chunk is found only if the
// padding is skipped. Five samples in two channels are 10 bytes, of which two whole frames of 4
// are kept. NoFrames has both size and remaining bytes at 0: an empty result, not an error.
INSTANTIATE_TEST_SUITE_P(
    Layouts, WavFileReads,
    ::testing::Values(
        Readable{"Plain", riff(format(1, 2, 44100, 16) + chunk("data", samples(kStereo))), 44100, 2,
                 kStereo},
        Readable{"Extensible",
                 riff(format(0xFFFE, 1, 48000, 16) + chunk("data", samples({5, 6, 7}))),
                 48000,
                 1,
                 {5, 6, 7}},
        // Recorders that were stopped leave the size unknown, zero or too large.
        Readable{"SizeUnknown",
                 riff(format(1, 2, 8000, 16) + chunk("data", samples(kStereo), 0xFFFFFFFF)), 8000,
                 2, kStereo},
        Readable{"SizeZero", riff(format(1, 2, 8000, 16) + chunk("data", samples(kStereo), 0)),
                 8000, 2, kStereo},
        Readable{"SizeBeyondTheFile",
                 riff(format(1, 2, 8000, 16) + chunk("data", samples(kStereo), 1000)), 8000, 2,
                 kStereo},
        // An odd-sized chunk is padded to an even length; a chunk after the data is not sound.
        Readable{"ChunksAround",
                 riff(chunk("LIST", "INFOx") + format(1, 2, 22050, 16) +
                      chunk("data", samples(kStereo)) + chunk("LIST", "tail")),
                 22050, 2, kStereo},
        Readable{"PartialLastFrameDropped",
                 riff(format(1, 2, 8000, 16) + chunk("data", samples({1, 2, 3, 4, 5}))),
                 8000,
                 2,
                 {1, 2, 3, 4}},
        Readable{"NoFrames", riff(format(1, 1, 8000, 16) + chunk("data", "")), 8000, 1, {}}),
    [](const auto& info) { return std::string(info.param.name); });

// message is only the part of the error text that gives the reason; the path before it changes
// with each scratch folder.
struct Refused {
    const char* name;
    std::string bytes;
    const char* message;
};

class WavFileRefuses : public ::testing::TestWithParam<Refused> {};

TEST_P(WavFileRefuses, WithAMessageNamingTheFile) {
    ScratchFolder folder;
    folder.File("in.wav", GetParam().bytes);
    try {
        readWavFile(folder / "in.wav");
        // Reached only when the file was accepted, which is the failure here.
        FAIL() << "read";
    } catch (const std::runtime_error& e) {
        const std::string message = e.what();
        EXPECT_NE(message.find(folder / "in.wav"), std::string::npos) << message;
        EXPECT_NE(message.find(GetParam().message), std::string::npos) << message;
    }
}

// Must stay below kStereo: constants in one file that are set up at run time are initialised in
// the order of their definitions.
const std::string kData = chunk("data", samples(kStereo));

// Most cases spoil one thing in an otherwise readable file, and the expected text shows which
// check caught it. ShortFormat has a 4-byte body where 16 are needed. In ChunkBeyondTheFile the
// LIST chunk claims 1000 bytes with 24 left, so the walk stops there and never reaches the valid
// data chunk behind it.
INSTANTIATE_TEST_SUITE_P(
    Files, WavFileRefuses,
    ::testing::Values(
        Refused{"Empty", "", "is not a WAV file"},
        Refused{"NotRiff", "RIFX" + le32(4) + "WAVE" + format(1, 2, 8000, 16) + kData,
                "is not a WAV file"},
        Refused{"RiffButNotWave", "RIFF" + le32(4) + "AVI " + format(1, 2, 8000, 16) + kData,
                "is not a WAV file"},
        Refused{"TwentyFourBit", riff(format(1, 2, 8000, 24) + kData), "is not 16-bit PCM"},
        Refused{"Float", riff(format(3, 2, 8000, 32) + kData), "is not 16-bit PCM"},
        Refused{"NoChannels", riff(format(1, 0, 8000, 16) + kData), "is not 16-bit PCM"},
        Refused{"NoRate", riff(format(1, 2, 0, 16) + kData), "is not 16-bit PCM"},
        Refused{"ShortFormat", riff(chunk("fmt ", le16(1) + le16(2)) + kData),
                "has a short format chunk"},
        Refused{"DataBeforeFormat", riff(kData + format(1, 2, 8000, 16)),
                "has data before its format"},
        Refused{"NoData", riff(format(1, 2, 8000, 16) + chunk("LIST", "INFO")),
                "has no data chunk"},
        Refused{"ChunkBeyondTheFile",
                riff(format(1, 2, 8000, 16) + chunk("LIST", "INFO", 1000) + kData),
                "has no data chunk"}),
    [](const auto& info) { return std::string(info.param.name); });

// Neither a missing file, nor a folder, nor a pipe that no one writes (which would block a
// plain open) is read.
TEST(WavFile, RefusesWhatIsNoRegularFile) {
    ScratchFolder folder;
    folder.Folder("folder");
    folder.makeFifo("pipe");
    // The missing file fails at open. The folder and the pipe can both be opened for reading, and
    // are refused by the file type check after it.
    for (const std::string name : {"missing", "folder", "pipe"})
        EXPECT_THROW(readWavFile(folder / name), std::runtime_error) << name;
}

} // namespace
