// The formats of the FFmpeg input module where they differ from the others: raw AAC, which
// looks like MPEG audio to a decoder that hunts for frames, and MP4 files that record their
// encoder delay and padding without an edit list. Through the real engine and its unpaced WAV
// output; the fixtures are made here with ffmpeg's own AAC encoder.

#include "tests/support/engine_fixtures.h"

#include <cstring>
#include <fstream>
#include <gtest/gtest.h>

using namespace kestrune::engine;
using namespace kestrune::engine::testing;
using Kind = Notification::Kind;

namespace {

constexpr uint32_t kRate = 44100;
constexpr uint32_t kAacFrame = 1024;

std::string readBytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}
void writeBytes(const std::string& path, const std::string& bytes) {
    std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
}

// Plays `path` to its end on the WAV output; what was written, and the input errors.
Pcm play(const ScratchFolder& dir, const std::string& path, std::vector<std::string>* errors = nullptr) {
    const std::string out = dir.file("out.wav");
    std::remove(out.c_str());
    Recorder recorder;
    {
        auto engine = createEngine(recorder.post(), "wav-fast:" + out);
        engine->InputOpen(path);
        engine->Play();
        EXPECT_TRUE(recorder.waitFor([](const Notification& n) {
            return n.kind == Kind::InputError || (n.kind == Kind::PlayerState && n.state == 3);
        })) << path;
    }
    for (const Notification& e : recorder.of(Kind::InputError)) {
        if (errors)
            errors->push_back(e.message);
        else
            ADD_FAILURE() << e.message;
    }
    return readWavFile(out);
}

void makeTone(const std::string& wav, double seconds) {
    Shell("sox -R -q -n -r " + std::to_string(kRate) + " -c 2 -b 16 '" + wav + "' synth " +
          std::to_string(seconds) + " sine 523 vol 0.5");
}

uint32_t be32(const std::string& b, size_t at) {
    return uint32_t(uint8_t(b[at])) << 24 | uint32_t(uint8_t(b[at + 1])) << 16 |
           uint32_t(uint8_t(b[at + 2])) << 8 | uint8_t(b[at + 3]);
}
std::string box(const char* type, const std::string& body) {
    const uint32_t size = uint32_t(8 + body.size());
    std::string b{char(size >> 24), char(size >> 16), char(size >> 8), char(size)};
    return b + type + body;
}

// Adds iTunes' gapless record (an iTunSMPB item) to the tags of an MP4 whose index (moov)
// ends the file, as ffmpeg writes it: the item goes at the end of moov/udta/meta/ilst and every
// box around it grows by its size.
void addItunSmpb(std::string& mp4, const std::string& value) {
    const std::string zero(4, '\0');
    const std::string item =
        box("----", box("mean", zero + "com.apple.iTunes") + box("name", zero + "iTunSMPB") +
                        box("data", std::string("\0\0\0\1", 4) + zero + value));
    std::vector<size_t> path; // the offsets of moov, udta, meta, ilst
    size_t at = 0, end = mp4.size();
    for (const char* want : {"moov", "udta", "meta", "ilst"}) {
        bool found = false;
        while (at + 8 <= end) {
            const uint32_t size = be32(mp4, at);
            ASSERT_GE(size, 8u);
            if (mp4.compare(at + 4, 4, want) == 0) {
                path.push_back(at);
                end = at + size;
                at += std::strcmp(want, "meta") == 0 ? 12 : 8; // meta has a version and flags
                found = true;
                break;
            }
            at += size;
        }
        ASSERT_TRUE(found) << "no " << want;
    }
    ASSERT_EQ(end, mp4.size()) << "the index does not end the file";
    mp4.insert(end, item);
    for (size_t boxAt : path) {
        const uint32_t size = be32(mp4, boxAt) + uint32_t(item.size());
        for (int i = 0; i < 4; ++i)
            mp4[boxAt + i] = char(size >> (24 - 8 * i));
    }
}

// Files that record no delay play exactly what ffmpeg's own decode of them gives, every frame
// of it: raw AAC (also behind an ID3v2 tag) is AAC, not MPEG audio, of which a fraction played,
// or none; WMA's decoder, which answers its first packets late, loses nothing at the start.
TEST(NoDelayRecorded, PlaysWhatFfmpegDecodes) {
    ScratchFolder dir;
    const std::string tone = dir.file("tone.wav");
    makeTone(tone, 2.0);
    const struct {
        const char* name;
        const char* encode;
    } cases[] = {
        {"song.aac", "-c:a aac -f adts"},
        {"tagged.aac", "-c:a aac -f adts -write_id3v2 1 -metadata title=Tagged"},
        {"song.wma", "-c:a wmav2 -b:a 128k"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string song = dir.file(c.name), reference = dir.file("reference.wav");
        Shell("ffmpeg -v error -y -i '" + tone + "' " + c.encode + " '" + song + "'");
        Shell("ffmpeg -v error -y -i '" + song + "' -c:a pcm_s16le '" + reference + "'");
        const Pcm out = play(dir, song);
        const Pcm expected = readWavFile(reference);
        EXPECT_EQ(out.rate, kRate);
        EXPECT_GE(out.frames(), 2 * kRate - kAacFrame);
        EXPECT_EQ(out.frames(), expected.frames());
        EXPECT_TRUE(out.samples == expected.samples) << "not ffmpeg's samples";
    }
}

// An MP4 without an edit list records its delay and padding in an iTunSMPB item: the song is
// exactly the encoded samples, the same as the one with an edit list, to the sample. Without
// either record all that was encoded plays, delay and padding included.
TEST(Mp4, ItunSmpbWithoutAnEditListGivesTheExactSong) {
    ScratchFolder dir;
    const std::string tone = dir.file("tone.wav");
    makeTone(tone, 1.5);
    const uint32_t frames = uint32_t(1.5 * kRate);
    const std::string edited = dir.file("edited.m4a"), plain = dir.file("plain.m4a");
    Shell("ffmpeg -v error -i '" + tone + "' -c:a aac -b:a 160k '" + edited + "'");
    Shell("ffmpeg -v error -i '" + tone + "' -c:a aac -b:a 160k -use_editlist 0 '" + plain + "'");
    const Pcm reference = play(dir, edited);
    ASSERT_EQ(reference.frames(), frames);

    const Pcm untrimmed = play(dir, plain);
    EXPECT_GT(untrimmed.frames(), frames + kAacFrame / 2);

    std::string bytes = readBytes(plain);
    char smpb[64];
    std::snprintf(smpb, sizeof smpb, " 00000000 00000400 00000000 %016X", frames);
    addItunSmpb(bytes, smpb);
    const std::string recorded = dir.file("recorded.m4a");
    writeBytes(recorded, bytes);
    const Pcm trimmed = play(dir, recorded);
    ASSERT_EQ(trimmed.frames(), frames);
    EXPECT_EQ(trimmed.samples, reference.samples);
}

// The cover of an .m4a is a picture stream beside the audio, not a film: the song plays, whole.
TEST(Mp4, ACoverIsNoFilm) {
    ScratchFolder dir;
    const std::string tone = dir.file("tone.wav"), cover = dir.file("cover.jpg");
    makeTone(tone, 1.0);
    Shell("ffmpeg -v error -f lavfi -i color=red:size=32x32 -frames:v 1 '" + cover + "'");
    const std::string song = dir.file("covered.m4a");
    Shell("ffmpeg -v error -i '" + tone + "' -i '" + cover +
          "' -map 0 -map 1 -c:a aac -c:v copy -disposition:v attached_pic '" + song + "'");
    EXPECT_EQ(play(dir, song).frames(), kRate);
}

} // namespace
