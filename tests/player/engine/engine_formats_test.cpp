// Every format the engine plays, through the real engine and the unpaced WAV output (nothing
// here depends on time; the paced output is tested in engine_playback_test), from fixtures made
// here with each format's own encoder out of one known tone: the exact length, the samples after
// seeks, two songs joined without a gap, a chained Ogg file, a renamed file, and damaged files
// that end early or fail with a reason while the next song still plays.

#include "tests/support/engine_fixtures.h"

#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>

using namespace kestrune::engine;
using namespace kestrune::engine::testing;
using Kind = Notification::Kind;

namespace {

constexpr uint32_t kRate = 48000; // Opus decodes at 48 kHz only: one rate keeps lengths comparable

std::string readBytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}
void writeBytes(const std::string& path, const std::string& bytes) {
    std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
}

// A 16-bit stereo sine tone at kRate.
void makeTone(const std::string& wav, double freq, double seconds) {
    Shell("sox -R -q -n -r " + std::to_string(kRate) + " -c 2 -b 16 '" + wav + "' synth " +
          std::to_string(seconds) + " sine " + std::to_string(freq) + " vol 0.5");
}

struct Format {
    std::string name;
    std::string extension;
    std::string encode; // a shell command with IN and OUT in it
    bool lossless;
};
void PrintTo(const Format& f, std::ostream* os) {
    *os << f.name;
}

const Format kFormats[] = {
    {"Flac", "flac", "flac -s -f -o OUT IN", true},
    {"Flac24", "flac", "sox IN -b 24 OUT.24.wav && flac -s -f -o OUT OUT.24.wav", true},
    {"Vorbis", "ogg", "oggenc -Q -o OUT IN", false},
    {"Opus", "opus", "opusenc --quiet IN OUT", false},
    {"WavPack", "wv", "wavpack -q -y IN -o OUT", true},
    {"WavPackFloat", "wv",
     "sox IN -e floating-point -b 32 OUT.f.wav && wavpack -q -y OUT.f.wav -o OUT", true},
    {"Wav", "wav", "cp IN OUT", true},
    {"Wav24", "wav", "sox IN -b 24 OUT", true},
    {"WavFloat", "wav", "sox IN -e floating-point -b 32 OUT", true},
    {"Aiff", "aiff", "sox IN OUT", true},
    {"Mp3", "mp3", "lame --quiet -b 192 IN OUT", false},
    {"AacM4a", "m4a", "ffmpeg -v error -i IN -c:a aac -b:a 160k OUT", false},
    {"AlacM4a", "m4a", "ffmpeg -v error -i IN -c:a alac OUT", true},
    // Raw AAC records neither the encoder's delay (ffmpeg's: 1024 samples) nor the length,
    // unless an ID3v2 tag carries iTunes' record of both.
    {"AacAdtsWithItunSmpb", "aac",
     "ffmpeg -v error -i IN -c:a aac -f adts -write_id3v2 1 -metadata iTunSMPB=\" 00000000 "
     "00000400 00000000 $(printf %016X $(soxi -s IN))\" OUT",
     false},
    {"Tta", "tta", "ffmpeg -v error -i IN -c:a tta OUT", true},
};

std::string replaceAll(std::string text, const std::string& from, const std::string& to) {
    for (size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size()))
        text.replace(at, from.size(), to);
    return text;
}

void encodeFixture(const Format& f, const std::string& wav, const std::string& out) {
    Shell(replaceAll(replaceAll(f.encode, "IN", "'" + wav + "'"), "OUT", "'" + out + "'"));
}

class Formats : public ::testing::TestWithParam<Format> {
protected:
    // Plays `path` (after a seek to `seekFrame` of `length` while stopped, when given) to its
    // end on the WAV output and returns what was written.
    Pcm play(const std::string& path, uint32_t seekFrame = 0, uint32_t length = 0) {
        const std::string out = dir.file("out.wav");
        std::filesystem::remove(out);
        Recorder recorder;
        {
            auto engine = createEngine(recorder.post(), "wav-fast:" + out);
            engine->InputOpen(path);
            if (length)
                engine->InputSeek(seekFrame, length);
            engine->Play();
            EXPECT_TRUE(recorder.waitForState(3)) << path;
        }
        EXPECT_TRUE(recorder.of(Kind::InputError).empty())
            << recorder.of(Kind::InputError)[0].message;
        return readWavFile(out);
    }
    std::string song(const std::string& stem, double freq, double seconds) {
        const std::string wav = dir.file(stem + ".source.wav");
        makeTone(wav, freq, seconds);
        const std::string path = dir.file(stem + "." + GetParam().extension);
        encodeFixture(GetParam(), wav, path);
        return path;
    }
    // Whether `out` holds `ref`'s samples from frame `from` on, exactly.
    static bool sameFrom(const Pcm& out, const Pcm& ref, size_t from) {
        return out.samples.size() + from * 2 == ref.samples.size() &&
               std::equal(out.samples.begin(), out.samples.end(), ref.samples.begin() + from * 2);
    }

    ScratchFolder dir;
};

// The whole song has the tone's length to the sample (lossy encoders record it, and each
// decoder honours the record), with the tone's own samples where the format is lossless; a
// seek while stopped to a quarter, the middle and near the end gives exactly the rest.
TEST_P(Formats, ExactLengthAndSampleExactSeeks) {
    const std::string path = song("tone", 440, 1.5);
    const Pcm tone = readWavFile(dir.file("tone.source.wav"));
    const uint32_t length = uint32_t(tone.frames());

    Pcm whole = play(path);
    EXPECT_EQ(whole.rate, kRate);
    EXPECT_EQ(whole.channels, 2u);
    EXPECT_EQ(whole.frames(), length);
    if (GetParam().lossless) {
        EXPECT_TRUE(sameFrom(whole, tone, 0));
    }

    for (uint32_t target : {length / 4, length / 2, length - 1000}) {
        SCOPED_TRACE("seek to " + std::to_string(target));
        Pcm rest = play(path, target, length);
        EXPECT_EQ(rest.frames(), length - target);
        if (GetParam().lossless) {
            EXPECT_TRUE(sameFrom(rest, tone, target));
        }
    }
}

// The format comes from the file's first bytes: under another format's name the song plays
// the same.
TEST_P(Formats, RenamedFilePlaysTheSame) {
    const std::string path = song("tone", 440, 0.5);
    const std::string renamed = dir.file(GetParam().extension == "mp3" ? "tone.flac" : "tone.mp3");
    std::filesystem::rename(path, renamed);
    const Pcm tone = readWavFile(dir.file("tone.source.wav"));
    Pcm out = play(renamed);
    EXPECT_EQ(out.frames(), tone.frames());
    if (GetParam().lossless) {
        EXPECT_TRUE(sameFrom(out, tone, 0));
    }
}

// Two songs of the format, the second opened when the first has ended: the file holds both,
// back to back, with nothing between or lost.
TEST_P(Formats, TwoSongsJoinWithoutAGap) {
    const std::string first = song("first", 440, 1.0);
    const std::string second = song("second", 660, 0.7);
    Pcm a = readWavFile(dir.file("first.source.wav"));
    Pcm b = readWavFile(dir.file("second.source.wav"));
    const std::string out = dir.file("out.wav");
    Recorder recorder;
    {
        auto engine = createEngine(recorder.post(), "wav-fast:" + out);
        engine->InputOpen(first);
        engine->Play();
        ASSERT_TRUE(recorder.waitForState(3));
        recorder.clear();
        engine->InputOpen(second);
        engine->Play();
        ASSERT_TRUE(recorder.waitForState(3));
    }
    Pcm both = readWavFile(out);
    EXPECT_EQ(both.frames(), a.frames() + b.frames());
    if (GetParam().lossless) {
        a.samples.insert(a.samples.end(), b.samples.begin(), b.samples.end());
        EXPECT_TRUE(sameFrom(both, a, 0));
    }
}

// Cut short, the song ends early (or fails with a reason naming it), and the next one plays.
TEST_P(Formats, CutShortEndsAndTheNextSongPlays) {
    const std::string path = song("tone", 440, 1.0);
    const std::string bytes = readBytes(path);
    writeBytes(path, bytes.substr(0, bytes.size() * 6 / 10));
    Recorder recorder;
    auto engine = createEngine(recorder.post(), "null-fast");
    const uint64_t serial = engine->InputOpen(path);
    engine->Play();
    ASSERT_TRUE(recorder.waitFor([serial](const Notification& n) {
        return n.serial == serial &&
               (n.kind == Kind::InputError || (n.kind == Kind::PlayerState && n.state == 3));
    }));
    for (const Notification& e : recorder.of(Kind::InputError))
        EXPECT_NE(e.message.find("tone."), std::string::npos) << e.message;
    recorder.clear();
    const uint64_t next = engine->InputOpen(dir.file("tone.source.wav"));
    engine->Play();
    EXPECT_TRUE(recorder.waitFor([next](const Notification& n) {
        return n.serial == next && n.kind == Kind::PlayerState && n.state == 3;
    }));
}

INSTANTIATE_TEST_SUITE_P(Encoders, Formats, ::testing::ValuesIn(kFormats),
                         [](const auto& info) { return info.param.name; });

// The CRC of an Ogg page (polynomial 0x04C11DB7, no reflection), its own CRC field as zero.
uint32_t oggCrc(const std::string& page) {
    uint32_t crc = 0;
    for (size_t i = 0; i < page.size(); ++i) {
        uint8_t byte = (i >= 22 && i < 26) ? 0 : uint8_t(page[i]);
        crc ^= uint32_t(byte) << 24;
        for (int bit = 0; bit < 8; ++bit)
            crc = crc & 0x80000000u ? crc << 1 ^ 0x04C11DB7u : crc << 1;
    }
    return crc;
}

// The byte offsets of the Ogg pages in `bytes`.
std::vector<size_t> oggPages(const std::string& bytes) {
    std::vector<size_t> pages;
    for (size_t at = 0; at + 27 <= bytes.size() && bytes.compare(at, 4, "OggS") == 0;) {
        pages.push_back(at);
        const size_t segments = uint8_t(bytes[at + 26]);
        size_t body = 0;
        for (size_t s = 0; s < segments && at + 27 + s < bytes.size(); ++s)
            body += uint8_t(bytes[at + 27 + s]);
        at += 27 + segments + body;
    }
    return pages;
}

// Two Vorbis streams one after the other in one file play through, the second announced with
// its own format when it differs.
TEST(ChainedOgg, PlaysEveryStreamThrough) {
    ScratchFolder dir;
    makeTone(dir.file("a.wav"), 440, 1.0);
    makeTone(dir.file("b.wav"), 660, 0.5);
    Shell("sox -R -q -n -r 22050 -c 1 -b 16 '" + dir.file("c.wav") + "' synth 0.5 sine 300");
    for (const char* s : {"a", "b", "c"})
        Shell(std::string("oggenc -Q -o '") + dir.file(s) + ".ogg' '" + dir.file(s) + ".wav'");
    Shell("cat '" + dir.file("a.ogg") + "' '" + dir.file("b.ogg") + "' > '" + dir.file("ab.ogg") +
          "'");
    Shell("cat '" + dir.file("a.ogg") + "' '" + dir.file("c.ogg") + "' > '" + dir.file("ac.ogg") +
          "'");

    Recorder recorder;
    {
        auto engine = createEngine(recorder.post(), "wav-fast:" + dir.file("out.wav"));
        engine->InputOpen(dir.file("ab.ogg"));
        engine->Play();
        ASSERT_TRUE(recorder.waitForState(3));
    }
    EXPECT_EQ(readWavFile(dir.file("out.wav")).frames(), kRate * 3 / 2);
    EXPECT_EQ(recorder.of(Kind::StreamDuration).back().duration, 1u);

    recorder.clear();
    auto engine = createEngine(recorder.post(), "null-fast");
    engine->InputOpen(dir.file("ac.ogg"));
    engine->Play();
    ASSERT_TRUE(recorder.waitForState(3));
    auto parameters = recorder.of(Kind::StreamParameters);
    ASSERT_FALSE(parameters.empty());
    EXPECT_EQ(parameters.front().frequency, kRate);
    EXPECT_EQ(parameters.back().frequency, 22050u);
    EXPECT_EQ(parameters.back().channels, 1);
    EXPECT_TRUE(recorder.of(Kind::InputError).empty());
}

// Opus is rounded to 16 bits without a dither: the samples are exactly those of the reference
// decoder's undithered output (a dither would change most of them).
TEST(Opus, GivesTheReferenceDecodersUnditheredSamples) {
    ScratchFolder dir;
    Shell("sox -R -q -n -r 48000 -c 2 -b 16 '" + dir.file("t.wav") +
          "' synth 2 sine 440 pinknoise vol 0.4");
    Shell("opusenc --quiet '" + dir.file("t.wav") + "' '" + dir.file("t.opus") + "'");
    Shell("opusdec --quiet --no-dither --rate 48000 '" + dir.file("t.opus") + "' '" +
          dir.file("ref.wav") + "'");
    Recorder recorder;
    {
        auto engine = createEngine(recorder.post(), "wav-fast:" + dir.file("out.wav"));
        engine->InputOpen(dir.file("t.opus"));
        engine->Play();
        ASSERT_TRUE(recorder.waitForState(3));
    }
    const Pcm reference = readWavFile(dir.file("ref.wav"));
    const Pcm out = readWavFile(dir.file("out.wav"));
    ASSERT_EQ(out.frames(), reference.frames());
    size_t differing = 0;
    for (size_t i = 0; i < out.samples.size(); ++i)
        differing += out.samples[i] != reference.samples[i];
    EXPECT_EQ(differing, 0u) << "of " << out.samples.size();
}

struct Damage {
    std::string name;
    std::string extension;
    std::string encode;
    // Damages the file's bytes in place.
    std::function<void(std::string&)> damage;
    // The frames the song may play: at most this many (0: an input error is expected).
    size_t maxFrames;
    // What plays is the tone's own samples.
    bool tonesOwnSamples = false;
    // A part of the input error's text (its reason).
    std::string reason = {};
};
void PrintTo(const Damage& d, std::ostream* os) {
    *os << d.name;
}

const Damage kDamages[] = {
    // STREAMINFO's 36-bit sample count says twice the truth: the song ends where the file does.
    {"FlacHeaderTooLong", "flac", "flac -s -f -o OUT IN",
     [](std::string& b) {
         const size_t at = 8 + 13; // "fLaC", the block header, 13 bytes into STREAMINFO
         uint64_t total = uint64_t(uint8_t(b[at]) & 0x0F) << 32 |
                          uint64_t(uint8_t(b[at + 1])) << 24 | uint64_t(uint8_t(b[at + 2])) << 16 |
                          uint64_t(uint8_t(b[at + 3])) << 8 | uint8_t(b[at + 4]);
         total *= 2;
         b[at] = char((uint8_t(b[at]) & 0xF0) | ((total >> 32) & 0x0F));
         for (int i = 0; i < 4; ++i)
             b[at + 1 + i] = char(total >> (24 - 8 * i));
     },
     kRate},
    // An audio page's body changed without its checksum: that page is left out.
    {"OggBadChecksum", "ogg", "oggenc -Q -q 10 -o OUT IN",
     [](std::string& b) {
         auto pages = oggPages(b);
         ASSERT_GT(pages.size(), 4u);
         b[pages[pages.size() / 2] + 40] ^= 0x55;
     },
     kRate},
    // A pre-skip (with a valid checksum) far longer than the whole stream.
    {"OpusHugePreSkip", "opus", "opusenc --quiet IN OUT",
     [](std::string& b) {
         auto pages = oggPages(b);
         ASSERT_GE(pages.size(), 2u);
         const size_t head = 27 + uint8_t(b[26]);
         ASSERT_EQ(b.compare(head, 8, "OpusHead"), 0);
         b[head + 10] = char(0xFF);
         b[head + 11] = char(0xFF);
         const uint32_t crc = oggCrc(b.substr(0, pages[1]));
         for (int i = 0; i < 4; ++i)
             b[22 + i] = char(crc >> (8 * i));
     },
     0},
    // Text under a FLAC name: no format's first bytes, no MPEG audio either.
    {"TextNamedFlac", "flac", "for i in $(seq 300); do echo 'not a song at all'; done > OUT",
     [](std::string&) {}, 0},
    // The data chunk claims a gigabyte: the song is what the file holds.
    {"WavDataBeyondTheFile", "wav", "cp IN OUT",
     [](std::string& b) {
         const size_t data = b.find("data");
         ASSERT_NE(data, std::string::npos);
         b.replace(data + 4, 4, std::string("\x00\x00\x00\x40", 4));
     },
     kRate},
    // STREAMINFO counts 100 samples, far fewer than the first frame holds: the song is those.
    {"FlacHeaderTooShort", "flac", "flac -s -f -o OUT IN",
     [](std::string& b) {
         const size_t at = 8 + 13;
         b[at] = char(uint8_t(b[at]) & 0xF0);
         b.replace(at + 1, 4, std::string("\x00\x00\x00\x64", 4));
     },
     100, true},
    // A format chunk of 32-bit floats, then the file's own one of 16-bit samples: the second
    // one is the format, whole.
    {"WavTwoFormatChunks", "wav", "cp IN OUT",
     [](std::string& b) {
         const size_t fmt = b.find("fmt ");
         ASSERT_NE(fmt, std::string::npos);
         std::string floats("fmt \x10\x00\x00\x00\x03\x00\x02\x00", 12);
         floats += b.substr(fmt + 12, 4);                              // the rate
         floats += std::string("\x00\x00\x00\x00\x08\x00\x20\x00", 8); // 8-byte frames
         b.insert(fmt, floats);
     },
     kRate, true},
    // Rates and channel counts that no sound output takes are a bad song, not a device
    // failure.
    {"WavRateOfFourGigahertz", "wav", "cp IN OUT",
     [](std::string& b) {
         const size_t fmt = b.find("fmt ");
         ASSERT_NE(fmt, std::string::npos);
         b.replace(fmt + 12, 4, std::string("\xFF\xFF\xFF\xFF", 4));
     },
     0, false, "4294967295 Hz"},
    {"VorbisOfFortyChannels", "ogg", "sox IN -c 40 OUT.40.wav && oggenc -Q -o OUT OUT.40.wav",
     [](std::string&) {}, 0, false, "40 channels"},
    // An MP4 film, and an MP4 of subtitles only, are no songs.
    {"Mp4WithVideo", "mp4",
     "ffmpeg -v error -f lavfi -i testsrc=size=64x48:rate=5 -i IN -t 1 -c:v mpeg4 -c:a aac "
     "-f mp4 OUT",
     [](std::string&) {}, 0, false, "a video, not a song"},
    {"Mp4WithoutAudio", "m4a",
     "printf '1\\n00:00:00,000 --> 00:00:01,000\\nhello\\n' > OUT.srt && "
     "ffmpeg -v error -i OUT.srt -c:s mov_text -f mp4 OUT",
     [](std::string&) {}, 0, false, "no audio stream"},
    // Cut in the middle of its audio (the index first, as a streaming copy has it): the song
    // ends where the file does.
    {"M4aCutInItsAudio", "m4a", "ffmpeg -v error -i IN -c:a alac -movflags +faststart OUT",
     [](std::string& b) { b.resize(b.size() * 6 / 10); }, kRate * 7 / 10, true},
    // Raw AAC with frames damaged in its middle: those are left out, the rest plays.
    {"AdtsDamagedFrames", "aac", "ffmpeg -v error -i IN -c:a aac -f adts OUT",
     [](std::string& b) {
         for (size_t at = b.size() / 3; at < b.size() / 2; at += 97)
             b[at] = char(b[at] ^ 0x5A);
     },
     kRate + 2048},
};

class DamagedFiles : public ::testing::TestWithParam<Damage> {};

TEST_P(DamagedFiles, EndEarlyOrFailAndTheNextSongPlays) {
    const Damage& d = GetParam();
    ScratchFolder dir;
    const std::string tone = dir.file("tone.wav");
    makeTone(tone, 440, 1.0);
    const std::string path = dir.file("bad." + d.extension);
    Shell(replaceAll(replaceAll(d.encode, "IN", "'" + tone + "'"), "OUT", "'" + path + "'"));
    std::string bytes = readBytes(path);
    d.damage(bytes);
    writeBytes(path, bytes);

    const std::string out = dir.file("out.wav");
    Recorder recorder;
    auto engine = createEngine(recorder.post(), "wav-fast:" + out);
    const uint64_t serial = engine->InputOpen(path);
    engine->Play();
    ASSERT_TRUE(recorder.waitFor([serial](const Notification& n) {
        return n.serial == serial &&
               (n.kind == Kind::InputError || (n.kind == Kind::PlayerState && n.state == 3));
    }));
    auto errors = recorder.of(Kind::InputError);
    if (d.maxFrames == 0) {
        ASSERT_EQ(errors.size(), 1u);
        EXPECT_NE(errors[0].message.find("bad." + d.extension), std::string::npos)
            << errors[0].message;
        EXPECT_NE(errors[0].message.find(d.reason), std::string::npos) << errors[0].message;
    } else {
        EXPECT_TRUE(errors.empty());
    }
    EXPECT_TRUE(recorder.of(Kind::OutputError).empty());
    recorder.clear();
    const uint64_t next = engine->InputOpen(tone);
    engine->Play();
    ASSERT_TRUE(recorder.waitFor([next](const Notification& n) {
        return n.serial == next && n.kind == Kind::PlayerState && n.state == 3;
    }));
    engine.reset();
    // What played of the damaged file, then the whole good one.
    const Pcm all = readWavFile(out);
    const size_t played = all.frames() - kRate;
    EXPECT_LE(played, d.maxFrames);
    if (d.maxFrames > 0) {
        EXPECT_GT(played, d.maxFrames / 2);
    }
    if (d.tonesOwnSamples) {
        const Pcm own = readWavFile(tone);
        EXPECT_TRUE(
            std::equal(all.samples.begin(), all.samples.begin() + played * 2, own.samples.begin()))
            << "not the tone's own samples";
    }
}

INSTANTIATE_TEST_SUITE_P(Files, DamagedFiles, ::testing::ValuesIn(kDamages),
                         [](const auto& info) { return info.param.name; });

} // namespace
