// What the engine makes of its inputs: exact lengths whatever header the file has, and a
// readable input error (or a clean end) for every kind of bad file, after which the engine
// still plays the next song.

#include "tests/support/engine_fixtures.h"
#include "player/engine/playable.h"

#include <chrono>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <random>
#include <sys/stat.h>
#include <unistd.h>

using namespace kestrune::engine;
using namespace kestrune::engine::testing;
using Kind = Notification::Kind;

namespace {

struct LengthCase {
    std::string name;
    std::string encoderArgs;
};
void PrintTo(const LengthCase& c, std::ostream* os) {
    *os << c.name;
}

class DurationIsExact : public ::testing::TestWithParam<LengthCase> {};

// 4 s of silence and then noise: the first frames are tiny, so a length guessed from the
// first frame's bit rate and the file size (all a file without a Xing header offers) is far
// off; only a header or a scan of the file gives 10 s.
TEST_P(DurationIsExact, ForAFileWhoseBitRateChanges) {
    ScratchFolder dir;
    std::string silence = dir.file("silence.wav"), noise = dir.file("noise.wav");
    std::string mp3 = dir.file("song.mp3");
    Shell("sox -R -q -n -r 44100 -c 2 -b 16 '" + silence + "' trim 0 4");
    Shell("sox -R -q -n -r 44100 -c 2 -b 16 '" + noise + "' synth 6.3 whitenoise vol 0.5");
    Shell("sox -q '" + silence + "' '" + noise + "' '" + dir.file("all.wav") + "'");
    Shell("lame --quiet " + GetParam().encoderArgs + " '" + dir.file("all.wav") + "' '" + mp3 +
          "'");
    Pcm reference = mpg123Decode(mp3, dir);

    Recorder recorder;
    auto engine = createEngine(recorder.post(), "null-fast");
    engine->InputOpen(mp3);
    ASSERT_TRUE(
        recorder.waitFor([](const Notification& n) { return n.kind == Kind::StreamDuration; }));
    auto durations = recorder.of(Kind::StreamDuration);
    EXPECT_EQ(durations[0].duration, reference.frames() / reference.rate);
    EXPECT_EQ(durations[0].duration, 10u);
    // And the song plays to that end: the last position is the whole range.
    engine->Play();
    ASSERT_TRUE(recorder.waitForState(3));
    auto timecodes = recorder.of(Kind::InputTimecode);
    ASSERT_FALSE(timecodes.empty());
    EXPECT_EQ(timecodes.back().seconds, 10);
}

INSTANTIATE_TEST_SUITE_P(Headers, DurationIsExact,
                         ::testing::Values(LengthCase{"Cbr", "-b 128"},
                                           LengthCase{"VbrWithXing", "-V 2"},
                                           LengthCase{"VbrNoXing", "-V 2 -t"},
                                           LengthCase{"CbrNoInfoTag", "-b 128 -t"}),
                         [](const auto& info) { return info.param.name; });

// Two files stuck together, 44.1 kHz stereo then 48 kHz mono: the output is opened again for
// the second part, whose parameters are reported, and the whole plays to its end.
TEST(FormatChange, InsideAFileReopensTheOutputAndPlaysOn) {
    ScratchFolder dir;
    makeAudio(dir.file("a.mp3"), 440, 1.0, 44100, 2, "-b 128 -t");
    makeAudio(dir.file("b.mp3"), 300, 1.0, 48000, 1, "-b 64 -t");
    std::string both = dir.file("both.mp3");
    Shell("cat '" + dir.file("a.mp3") + "' '" + dir.file("b.mp3") + "' > '" + both + "'");
    Recorder recorder;
    TestSink sink;
    auto engine = createEngine(recorder.post(), sink.output());
    engine->InputOpen(both);
    engine->Play();
    ASSERT_TRUE(recorder.waitForState(3));
    // Both parts are heard whole, each in its own format, not just the first.
    const std::vector<TestSink::Opening> openings = sink.openings();
    ASSERT_EQ(openings.size(), 2u);
    EXPECT_EQ(openings[0].format, (AudioFormat{44100, 2}));
    EXPECT_EQ(openings[1].format, (AudioFormat{48000, 1}));
    for (const TestSink::Opening& o : openings) {
        EXPECT_GE(o.frames, o.format.rate * 95 / 100) << o.format.rate;
        EXPECT_LE(o.frames, o.format.rate * 11 / 10) << o.format.rate;
    }
    auto parameters = recorder.of(Kind::StreamParameters);
    ASSERT_FALSE(parameters.empty());
    EXPECT_EQ(parameters.front().frequency, 44100u);
    EXPECT_EQ(parameters.front().channels, 2);
    EXPECT_EQ(parameters.back().frequency, 48000u);
    EXPECT_EQ(parameters.back().channels, 1);
    EXPECT_TRUE(recorder.of(Kind::InputError).empty());
    EXPECT_TRUE(recorder.of(Kind::OutputError).empty());
}

enum class Expect { InputError, ErrorOrCleanEnd };

struct BadInput {
    std::string name;
    Expect expect;
    // Makes the file at `path`; `good` is a valid 1 s MP3 to take parts of.
    void (*make)(const std::string& path, const std::string& good, const ScratchFolder& dir);
};
void PrintTo(const BadInput& c, std::ostream* os) {
    *os << c.name;
}

void writeBytes(const std::string& path, const std::string& bytes) {
    std::ofstream(path, std::ios::binary) << bytes;
}
std::string readBytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

std::string randomBytes(size_t count, unsigned seed) {
    std::mt19937 random(seed);
    std::string bytes(count, '\0');
    for (char& c : bytes)
        c = char(random());
    return bytes;
}

const BadInput badInputs[] = {
    {"Missing", Expect::InputError,
     [](const std::string&, const std::string&, const ScratchFolder&) {}},
    {"Folder", Expect::InputError,
     [](const std::string& path, const std::string&, const ScratchFolder&) {
         std::filesystem::create_directory(path);
     }},
    {"Empty", Expect::InputError,
     [](const std::string& path, const std::string&, const ScratchFolder&) {
         writeBytes(path, "");
     }},
    {"OnlyAnId3Tag", Expect::InputError,
     [](const std::string& path, const std::string&, const ScratchFolder&) {
         std::string tag = std::string("ID3\x03\x00\x00\x00\x00\x02\x00", 10);
         tag += "TIT2";
         tag += std::string("\x00\x00\x00\x06\x00\x00\x00title", 11);
         tag.resize(10 + 256, '\0');
         writeBytes(path, tag);
     }},
    {"JpegRenamed", Expect::InputError,
     [](const std::string& path, const std::string&, const ScratchFolder& dir) {
         std::string jpeg = dir.file("picture.jpg");
         Shell("convert -size 320x240 plasma:fractal -seed 7 '" + jpeg +
               "' 2>/dev/null || "
               "convert -size 320x240 gradient:red-blue '" +
               jpeg + "'");
         std::filesystem::rename(jpeg, path);
     }},
    {"RandomBytes", Expect::ErrorOrCleanEnd,
     [](const std::string& path, const std::string&, const ScratchFolder&) {
         std::mt19937 random(12345);
         std::string bytes(256 * 1024, '\0');
         for (char& c : bytes)
             c = char(random());
         writeBytes(path, bytes);
     }},
    {"Truncated", Expect::ErrorOrCleanEnd,
     [](const std::string& path, const std::string& good, const ScratchFolder&) {
         std::string bytes = readBytes(good);
         writeBytes(path, bytes.substr(0, bytes.size() / 2 + 77));
     }},
    {"HeaderOnly", Expect::InputError,
     [](const std::string& path, const std::string& good, const ScratchFolder&) {
         // The first frame (the Xing/Info header frame of lame) and not one byte more.
         writeBytes(path, readBytes(good).substr(0, 417));
     }},
};

class BadInputs : public ::testing::TestWithParam<BadInput> {};

TEST_P(BadInputs, EndInAnInputErrorOrACleanEndAndTheNextSongPlays) {
    const BadInput& bad = GetParam();
    ScratchFolder dir;
    std::string good = dir.file("good.mp3");
    makeAudio(good, 440, 1.0);
    std::string path = dir.file("bad.mp3");
    bad.make(path, good, dir);

    Recorder recorder;
    auto engine = createEngine(recorder.post(), "null-fast");
    uint64_t serial = engine->InputOpen(path);
    engine->Play();
    auto errorOrEnd = [serial](const Notification& n) {
        return n.serial == serial &&
               (n.kind == Kind::InputError || (n.kind == Kind::PlayerState && n.state == 3));
    };
    ASSERT_TRUE(recorder.waitFor(errorOrEnd)) << "neither an error nor an end";
    auto errors = recorder.of(Kind::InputError);
    if (bad.expect == Expect::InputError) {
        ASSERT_EQ(errors.size(), 1u);
        EXPECT_EQ(errors[0].serial, serial);
    }
    for (auto& e : errors) {
        EXPECT_FALSE(e.message.empty());
        EXPECT_NE(e.message.find("bad.mp3"), std::string::npos) << e.message;
    }
    // An input that failed leaves the engine stopped, never playing.
    auto states = recorder.of(Kind::PlayerState);
    if (!errors.empty() && !states.empty()) {
        EXPECT_EQ(states.back().state, 0);
    }

    recorder.clear();
    uint64_t next = engine->InputOpen(good);
    engine->Play();
    ASSERT_TRUE(recorder.waitFor([next](const Notification& n) {
        return n.serial == next && n.kind == Kind::PlayerState && n.state == 3;
    }));
    EXPECT_TRUE(recorder.of(Kind::InputError).empty());
}

INSTANTIATE_TEST_SUITE_P(Files, BadInputs, ::testing::ValuesIn(badInputs),
                         [](const auto& info) { return info.param.name; });

// Something other than a regular file among the songs: a FIFO (with or without a writer, which
// once left the engine waiting in open() or read() for good) or a device. Each is an input
// error at once; the next song plays; the engine ends promptly.
TEST(NotARegularFile, IsAnInputErrorAndTheNextSongPlays) {
    ScratchFolder dir;
    std::string good = dir.file("good.mp3");
    makeAudio(good, 440, 0.5);
    std::string fifo = dir.file("fifo.mp3");
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    std::string device = dir.file("zero.mp3");
    std::filesystem::create_symlink("/dev/zero", device);

    for (std::string which : {"fifo without a writer", "fifo with a writer", "device"}) {
        SCOPED_TRACE(which);
        const std::string path = which == "device" ? device : fifo;
        // Opened for reading and writing, the FIFO has a writer that never writes.
        int writer = which == "fifo with a writer" ? ::open(fifo.c_str(), O_RDWR | O_NONBLOCK) : -1;
        Recorder recorder;
        auto engine = createEngine(recorder.post(), "null-fast");
        uint64_t serial = engine->InputOpen(path);
        engine->Play();
        ASSERT_TRUE(
            recorder.waitFor([](const Notification& n) { return n.kind == Kind::InputError; },
                             std::chrono::seconds(5)));
        auto errors = recorder.of(Kind::InputError);
        EXPECT_EQ(errors[0].serial, serial);
        EXPECT_EQ(errors[0].message, path + " is not a regular file");

        uint64_t next = engine->InputOpen(good);
        engine->Play();
        EXPECT_TRUE(recorder.waitFor([next](const Notification& n) {
            return n.serial == next && n.kind == Kind::PlayerState && n.state == 3;
        }));
        auto start = std::chrono::steady_clock::now();
        engine.reset();
        EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(500));
        if (writer >= 0)
            ::close(writer);
    }
}

// Bytes that are no audio after a song's last frame (junk left by a broken copy, a tag of a
// kind the decoder does not know): the song plays to its last good frame and ends, with no
// error, which would cut it short where the output holds much (a sound server's buffer).
TEST(JunkAfterTheLastFrame, EndsTheSongThereWithoutAnError) {
    const struct {
        const char* what;
        const char* encoderArgs;
        std::string junk;
    } cases[] = {
        {"random bytes after a file with an Info header", "-b 128", randomBytes(2000, 1)},
        {"other random bytes after a file with an Info header", "-b 128", randomBytes(2000, 2)},
        {"random bytes after a file without a header", "-b 128 -t", randomBytes(2000, 1)},
        {"text after a file with an Info header", "-b 128",
         std::string(2000, 'x').replace(0, 16, "not an MP3 frame")},
        // Junk can look like frames of another format (as random bytes now and then do):
        // two headers of 224 kbit/s, 32 kHz frames.
        {"frames of another rate after a file with an Info header", "-b 128",
         (std::string("\xFF\xFB\xC8\x00", 4) + std::string(1004, '\0')) +
             (std::string("\xFF\xFB\xC8\x00", 4) + std::string(1004, '\0'))},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        ScratchFolder dir;
        const std::string good = dir.file("good.mp3");
        makeAudio(good, 440, 1.0, 44100, 2, c.encoderArgs);
        const std::string junk = dir.file("junk.mp3");
        writeBytes(junk, readBytes(good) + c.junk);
        const Pcm reference = mpg123Decode(good, dir);
        ASSERT_GT(reference.frames(), 0u);

        Recorder recorder;
        {
            auto engine = createEngine(recorder.post(), "wav-fast:" + dir.file("out.wav"));
            const uint64_t serial = engine->InputOpen(junk);
            engine->Play();
            ASSERT_TRUE(recorder.waitFor([serial](const Notification& n) {
                return n.serial == serial && (n.kind == Kind::InputError ||
                                              (n.kind == Kind::PlayerState && n.state == 3));
            })) << "neither an error nor an end";
        }
        for (const Notification& e : recorder.of(Kind::InputError))
            ADD_FAILURE() << e.message;
        for (const Notification& e : recorder.of(Kind::OutputError))
            ADD_FAILURE() << e.message;
        for (const Notification& p : recorder.of(Kind::StreamParameters))
            EXPECT_EQ(p.frequency, 44100u) << "a new format after the song's last frame";
        const Pcm out = readWavFile(dir.file("out.wav"));
        EXPECT_EQ(out.frames(), reference.frames());
        EXPECT_TRUE(out.samples == reference.samples) << "not the song's own samples";
    }
}

} // namespace

// The check before a chosen file replaces the song that plays: what plays passes, and every
// kind of file that cannot play is refused with its reason, the same within a time limit.
TEST(PlayableCheck, PlayableFilesPassAndOthersSayWhy) {
    ScratchFolder dir;
    makeAudio(dir.file("good.mp3"), 440, 1);
    makeAudio(dir.file("good.wav"), 440, 1);
    std::ofstream(dir.file("text.mp3")) << "not an MP3 at all\n";
    std::ofstream(dir.file("empty.mp3")).flush();
    std::filesystem::create_directory(dir.file("folder.mp3"));
    ASSERT_EQ(mkfifo(dir.file("fifo.mp3").c_str(), 0600), 0);
    const struct {
        const char* name;
        const char* problem; // nullptr: it plays; otherwise a part of the reason
    } cases[] = {
        {"good.mp3", nullptr},
        {"good.wav", nullptr},
        {"text.mp3", "Cannot play text.mp3"},
        {"empty.mp3", "Cannot play empty.mp3"},
        {"folder.mp3", "folder.mp3 is not a regular file"},
        {"fifo.mp3", "fifo.mp3 is not a regular file"},
        {"missing.mp3", "No such file or directory"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        for (const std::optional<std::string>& problem :
             {whyNotPlayable(dir.file(c.name)),
              whyNotPlayableWithin(dir.file(c.name), kPlayableCheckLimit)}) {
            if (!c.problem) {
                EXPECT_EQ(problem, std::nullopt);
            } else {
                ASSERT_TRUE(problem.has_value());
                EXPECT_NE(problem->find(c.problem), std::string::npos) << *problem;
            }
        }
    }
}
