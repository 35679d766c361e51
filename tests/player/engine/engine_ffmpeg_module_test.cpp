// The FFmpeg input module as the program meets it: loaded only when a song first needs it and
// then kept, and, missing or broken, a reason on each of its songs while the other formats play
// on. Its own test program, so that no other test has loaded the module before.

#include "tests/support/engine_fixtures.h"
#include "player/engine/ffmpeg_module.h"

#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>

using namespace kestrune::engine;
using namespace kestrune::engine::testing;
using Kind = Notification::Kind;

namespace {

// How many lines of this process's memory map name `what`.
int mappedLines(const std::string& what) {
    std::ifstream maps("/proc/self/maps");
    int count = 0;
    for (std::string line; std::getline(maps, line);)
        count += line.find(what) != std::string::npos;
    return count;
}

// Plays `path` through; the input error's text, empty when it played to its end.
std::string play(EngineControl& engine, Recorder& recorder, const std::string& path) {
    recorder.clear();
    const uint64_t serial = engine.InputOpen(path);
    engine.Play();
    EXPECT_TRUE(recorder.waitFor([serial](const Notification& n) {
        return n.serial == serial &&
               (n.kind == Kind::InputError || (n.kind == Kind::PlayerState && n.state == 3));
    })) << path;
    for (const Notification& n : recorder.of(Kind::InputError))
        if (n.serial == serial)
            return n.message;
    return {};
}

struct Songs {
    ScratchFolder dir;
    std::string mp3 = dir.file("song.mp3"), m4a = dir.file("song.m4a"), aac = dir.file("raw.aac");
    Songs() {
        makeAudio(mp3, 440, 0.5);
        Shell("ffmpeg -v error -i '" + mp3 + "' -c:a aac '" + m4a + "'");
        Shell("ffmpeg -v error -i '" + mp3 + "' -c:a aac -f adts '" + aac + "'");
    }
};

// Missing, cut short or no library at all: each of its songs fails naming the module and why,
// and MP3 plays before and after.
TEST(FfmpegModule, MissingOrBrokenItsSongsFailWithTheReasonAndTheRestPlays) {
    Songs songs;
    const std::string cut = songs.dir.file("cut.so"), text = songs.dir.file("text.so");
    {
        std::ifstream in(KESTRUNE_FFMPEG_MODULE_FILE, std::ios::binary);
        std::string bytes{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
        ASSERT_GT(bytes.size(), 4096u);
        std::ofstream(cut, std::ios::binary) << bytes.substr(0, bytes.size() / 2);
        std::ofstream(text, std::ios::binary) << std::string(4096, 'x');
    }
    const struct {
        std::string path, why;
    } cases[] = {
        {songs.dir.file("absent.so"), "No such file or directory"},
        {cut, "cut short"},
        {text, "not a library"},
    };
    Recorder recorder;
    auto engine = createEngine(recorder.post(), "null-fast");
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        setFfmpegModulePath(c.path);
        EXPECT_EQ(play(*engine, recorder, songs.mp3), "");
        for (const std::string& song : {songs.m4a, songs.aac}) {
            const std::string error = play(*engine, recorder, song);
            EXPECT_NE(error.find(song.substr(song.rfind('/') + 1)), std::string::npos) << error;
            EXPECT_NE(error.find("kestrune-ffmpeg.so, which cannot be loaded"), std::string::npos)
                << error;
            EXPECT_NE(error.find(c.why), std::string::npos) << error;
        }
        EXPECT_EQ(play(*engine, recorder, songs.mp3), "");
        EXPECT_FALSE(ffmpegModuleLoaded());
    }
}

// Songs of the other formats never map the module or FFmpeg; the first M4A does, once, and
// the module stays for the next one.
TEST(FfmpegModule, LoadedTheFirstTimeASongNeedsItAndKept) {
    Songs songs;
    setFfmpegModulePath(KESTRUNE_FFMPEG_MODULE_FILE);
    Recorder recorder;
    auto engine = createEngine(recorder.post(), "null-fast");
    EXPECT_EQ(play(*engine, recorder, songs.mp3), "");
    EXPECT_EQ(mappedLines("kestrune-ffmpeg.so"), 0);
    EXPECT_EQ(mappedLines("libavformat"), 0);
    EXPECT_EQ(mappedLines("libavcodec"), 0);

    EXPECT_EQ(play(*engine, recorder, songs.m4a), "");
    EXPECT_TRUE(ffmpegModuleLoaded());
    const int moduleLines = mappedLines("kestrune-ffmpeg.so");
    EXPECT_GT(moduleLines, 0);
    EXPECT_GT(mappedLines("libavformat"), 0);

    // Kept: neither unloaded between songs nor mapped twice.
    EXPECT_EQ(play(*engine, recorder, songs.mp3), "");
    EXPECT_EQ(play(*engine, recorder, songs.aac), "");
    EXPECT_EQ(mappedLines("kestrune-ffmpeg.so"), moduleLines);
}

} // namespace
