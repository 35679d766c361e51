// The songs' loudness: measured with libebur128 from real encoders' files, kept in the file
// beside the index under the same rules as the player's other files, measured in the
// background (the song asked for first, never on battery for the folder, stopped within its
// limit), and the controller over it: the song drawn ahead is the one that plays next, and
// two songs 20 dB apart play equally loud once the first has played.

#include "player/core/options.h"
#include "player/core/player_controller.h"
#include "player/core/player_memory.h"
#include "player/library/background_measure.h"
#include "player/library/byte_fields.h"
#include "player/library/loudness_measure.h"
#include "player/library/loudness_store.h"
#include "support/application_environment.h"
#include "tests/support/engine_fixtures.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <chrono>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <functional>
#include <gtest/gtest.h>
#include <map>
#include <sys/stat.h>
#include <thread>

using kestrune::engine::testing::Pcm;
using kestrune::engine::testing::readWavFile;
using kestrune::engine::testing::Shell;
using kestrune::engine::testing::ScratchFolder;
using Kind = LoudnessEntry::Kind;

namespace {

const auto* const qtApplication = test_support::addApplicationEnvironment<QCoreApplication>();

bool waitUntil(const std::function<bool()>& done, int milliseconds = 20000) {
    QDeadlineTimer deadline(milliseconds);
    while (!done() && !deadline.hasExpired()) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return done();
}

std::string readBytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}
void writeBytes(const std::string& path, const std::string& bytes) {
    std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
}

// `seconds` of a stereo sine at `volume` of full scale, encoded by the extension's encoder.
void makeTone(const std::string& path, double hz, double volume, double seconds = 2.0) {
    const std::string wav = path + ".source.wav";
    Shell("sox -R -q -n -r 44100 -c 2 -b 16 '" + wav + "' synth " + std::to_string(seconds) +
          " sine " + std::to_string(hz) + " vol " + std::to_string(volume));
    if (path.ends_with(".mp3"))
        Shell("lame --quiet -t -b 192 '" + wav + "' '" + path + "'");
    else if (path.ends_with(".flac"))
        Shell("flac -s -f -o '" + path + "' '" + wav + "'");
    else if (path.ends_with(".opus"))
        Shell("opusenc --quiet '" + wav + "' '" + path + "'");
    else
        std::filesystem::copy_file(wav, path);
    std::filesystem::remove(wav);
}

// ---- measuring one song

TEST(LoudnessMeasure, TonesTwentyDecibelsApartMeasureSoInEveryFormat) {
    ScratchFolder dir;
    for (const char* extension : {"flac", "mp3", "opus"}) {
        SCOPED_TRACE(extension);
        const std::string loud = dir.file(std::string("loud.") + extension);
        const std::string quiet = dir.file(std::string("quiet.") + extension);
        makeTone(loud, 1000, 0.5);
        makeTone(quiet, 1000, 0.05);
        const auto a = measureSong(loud, {}), b = measureSong(quiet, {});
        ASSERT_TRUE(a && b);
        ASSERT_EQ(a->entry.kind, Kind::Measured);
        ASSERT_EQ(b->entry.kind, Kind::Measured);
        EXPECT_NEAR(b->entry.gainDb - a->entry.gainDb, 20.0, 0.3);
        // A 1 kHz sine at 0.5 of full scale in both channels: a mean square of 1/8 each,
        // -0.691 + 10 lg(2/8) = -6.7 LUFS, and the K filter's +0.7 dB at 1 kHz: -6 LUFS, so
        // 12 dB down to the reference.
        EXPECT_NEAR(a->entry.gainDb, -12.0, 0.5);
        EXPECT_NEAR(a->entry.peak, 0.5, 0.02);
        EXPECT_NEAR(b->entry.peak, 0.05, 0.005);
        EXPECT_NEAR(a->audioSeconds, 2.0, 0.05);
        struct stat st {};
        ASSERT_EQ(::stat(loud.c_str(), &st), 0);
        EXPECT_EQ(a->entry.size, uint64_t(st.st_size));
    }
}

TEST(LoudnessMeasure, SilenceBrokenFilesAndTaggedSongs) {
    ScratchFolder dir;
    const std::string silent = dir.file("silent.wav"), broken = dir.file("broken.mp3"),
                      tagged = dir.file("tagged.flac"), gainOnly = dir.file("gain.flac");
    Shell("sox -q -n -r 44100 -c 2 -b 16 '" + silent + "' trim 0 1");
    writeBytes(broken, std::string(4096, '\x55'));
    makeTone(tagged, 440, 0.5);
    std::filesystem::copy_file(tagged, gainOnly);
    Shell("metaflac '--set-tag=REPLAYGAIN_TRACK_GAIN=-4.00 dB' "
          "'--set-tag=REPLAYGAIN_TRACK_PEAK=0.5' '" +
          tagged + "'");
    Shell("metaflac '--set-tag=REPLAYGAIN_TRACK_GAIN=+4.00 dB' '" + gainOnly + "'");

    EXPECT_EQ(measureSong(silent, {})->entry.kind, Kind::Unmeasurable);
    EXPECT_EQ(measureSong(broken, {})->entry.kind, Kind::Unmeasurable);
    const auto t = measureSong(tagged, {});
    EXPECT_EQ(t->entry.kind, Kind::Tagged);
    EXPECT_EQ(t->audioSeconds, 0.0) << "not decoded";
    // A gain without a peak: decoded, for the peak that limits the gain.
    const auto g = measureSong(gainOnly, {});
    EXPECT_EQ(g->entry.kind, Kind::Measured);
    EXPECT_NEAR(g->entry.peak, 0.5, 0.02);
    EXPECT_FALSE(measureSong(dir.file("gone.mp3"), {}));
    // A pace that gives up gives nothing.
    EXPECT_FALSE(measureSong(gainOnly, [](std::chrono::nanoseconds) { return false; }));
}

// ---- the file

class LoudnessFile : public ::testing::Test {
protected:
    ScratchFolder dir;
    const std::string file = dir.file("loudness");
    const std::string song = dir.file("song.flac");
    void SetUp() override { makeTone(song, 440, 0.25, 0.5); }
    LoudnessEntry entryOfSong(Kind kind = Kind::Measured) {
        const auto identity = songFileIdentity(song);
        return {identity->first, identity->second, kind, -6.5f, 0.25f};
    }
};

TEST_F(LoudnessFile, WhatIsSavedIsReadBackForTheSameFileOnly) {
    {
        LoudnessStore store(file);
        store.load(); // none yet
        store.put(song, entryOfSong());
        store.put(dir.file("silent.wav"), {1, 2, Kind::Unmeasurable, 0, 0});
        ASSERT_TRUE(store.save());
    }
    struct stat st {};
    ASSERT_EQ(::stat(file.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);

    LoudnessStore store(file);
    store.load();
    EXPECT_EQ(store.size(), 2u);
    EXPECT_EQ(store.measured(song), (kestrune::engine::SongLoudness{-6.5, 0.25}));
    // Changed since (another size and time): measured again.
    std::ofstream(song, std::ios::app) << "x";
    EXPECT_FALSE(store.measured(song).gainDb);
    EXPECT_FALSE(store.find(song, entryOfSong().size, entryOfSong().mtimeNs));
}

TEST_F(LoudnessFile, AFileThatBreaksARuleIsIgnored) {
    {
        LoudnessStore store(file);
        store.put(song, entryOfSong());
        ASSERT_TRUE(store.save());
    }
    const std::string good = readBytes(file);
    struct Case {
        const char* what;
        std::function<void()> make;
    };
    const Case cases[] = {
        {"one byte changed",
         [&] {
             std::string b = good;
             b[b.size() / 2] ^= 1;
             writeBytes(file, b);
         }},
        {"cut short", [&] { writeBytes(file, good.substr(0, good.size() - 3)); }},
        {"another version",
         [&] {
             std::string b = good;
             b[8] = 9;
             writeBytes(file, b);
         }},
        {"others may write it",
         [&] {
             writeBytes(file, good);
             ::chmod(file.c_str(), 0666);
         }},
        {"a folder", [&] { std::filesystem::create_directory(file); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::filesystem::remove_all(file);
        c.make();
        LoudnessStore store(file);
        store.load();
        EXPECT_EQ(store.size(), 0u);
    }
    // A count that claims more entries than the bytes hold is refused before anything is
    // reserved for them.
    std::string huge = good;
    for (int i = 0; i < 8; ++i)
        huge[12 + i] = i < 3 ? '\xFF' : 0;
    EXPECT_FALSE(LoudnessStore::parse(huge, nullptr));
}

// A start looks its first song up as soon as the file is read and checked; the table of the
// songs is made after. Nothing of the file is lost in between, and what was put meanwhile wins.
TEST_F(LoudnessFile, SongsAreFoundBeforeTheTableIsMade) {
    const std::string other = dir.file("other.flac");
    makeTone(other, 880, 0.25, 0.5);
    const auto identity = songFileIdentity(other);
    const LoudnessEntry otherEntry{identity->first, identity->second, Kind::Measured, 3.0f, 0.5f};
    {
        LoudnessStore store(file);
        store.put(song, entryOfSong());
        store.put(other, otherEntry);
        ASSERT_TRUE(store.save());
    }
    {
        LoudnessStore store(file);
        store.beginLoad();
        EXPECT_EQ(store.measured(song), (kestrune::engine::SongLoudness{-6.5, 0.25}));
        EXPECT_FALSE(store.measured(dir.file("never measured.flac")).gainDb);
        LoudnessEntry remeasured = otherEntry;
        remeasured.gainDb = -1.0f;
        store.put(other, remeasured);
        store.finishLoad();
        EXPECT_EQ(store.size(), 2u);
        EXPECT_EQ(store.measured(other).gainDb, -1.0);
        EXPECT_EQ(store.measured(song).gainDb, -6.5);
        ASSERT_TRUE(store.save());
    }
    {
        // Written again before the table was made: the file's songs are all kept.
        LoudnessStore store(file);
        store.beginLoad();
        store.put(dir.file("third.flac"), {1, 2, Kind::Unmeasurable, 0, 0});
        ASSERT_TRUE(store.save());
        LoudnessStore again(file);
        again.load();
        EXPECT_EQ(again.size(), 3u);
        EXPECT_EQ(again.measured(other).gainDb, -1.0);
    }
}

// A file whose checksum holds but whose second entry is damaged (a kind no version wrote) is
// refused whole when it is read: its first song is not found before the table is made either.
TEST_F(LoudnessFile, ADamagedEntryUnderAGoodChecksumIsRefusedAtOnce) {
    const std::string other = dir.file("other.flac");
    {
        LoudnessStore store(file);
        store.put(song, entryOfSong());
        store.put(other, entryOfSong());
        ASSERT_TRUE(store.save());
    }
    std::string bytes = readBytes(file);
    const size_t songAt = bytes.find(song);
    const size_t otherAt = bytes.find(other);
    ASSERT_NE(songAt, std::string::npos);
    ASSERT_NE(otherAt, std::string::npos);
    const bool songFirst = songAt < otherAt;
    const std::string& first = songFirst ? song : other;
    const size_t kindAt = std::max(songAt, otherAt) + (songFirst ? other : song).size() + 8 + 8;
    ASSERT_EQ(bytes[kindAt], static_cast<char>(Kind::Measured));
    bytes[kindAt] = 9;
    RunningChecksum sum;
    sum.add(std::string_view(bytes).substr(0, bytes.size() - 8));
    bytes.resize(bytes.size() - 8);
    putLittleEndian64(bytes, sum.value());
    writeBytes(file, bytes);
    EXPECT_FALSE(LoudnessStore::parse(bytes, nullptr));

    LoudnessStore store(file);
    store.beginLoad();
    EXPECT_FALSE(store.find(first, entryOfSong().size, entryOfSong().mtimeNs));
    store.finishLoad();
    EXPECT_EQ(store.size(), 0u);
}

// ---- the background

// Power supplies as the kernel shows them.
void supply(const std::string& root, const std::string& name,
            const std::map<std::string, std::string>& files) {
    std::filesystem::create_directories(root + "/" + name);
    for (const auto& [file, value] : files)
        writeBytes(root + "/" + name + "/" + file, value + "\n");
}

TEST(LoudnessBackground, OnBatteryOnlyWhenDischargingWithoutMains) {
    struct Case {
        const char* what;
        std::map<std::string, std::map<std::string, std::string>> supplies;
        bool battery;
    };
    const Case cases[] = {
        {"a desktop", {{"AC", {{"type", "Mains"}, {"online", "1"}}}}, false},
        {"a laptop on mains",
         {{"AC", {{"type", "Mains"}, {"online", "1"}}},
          {"BAT0", {{"type", "Battery"}, {"status", "Charging"}}}},
         false},
        {"a laptop unplugged",
         {{"AC", {{"type", "Mains"}, {"online", "0"}}},
          {"BAT0", {{"type", "Battery"}, {"status", "Discharging"}}}},
         true},
        {"a battery alone", {{"BAT1", {{"type", "Battery"}, {"status", "Discharging"}}}}, true},
        {"nothing", {}, false},
    };
    for (const Case& c : cases) {
        ScratchFolder dir;
        for (const auto& [name, files] : c.supplies)
            supply(dir.path(), name, files);
        EXPECT_EQ(onBattery(dir.path()), c.battery) << c.what;
    }
    EXPECT_FALSE(onBattery("/nonexistent/power_supply"));
}

class Background : public ::testing::Test {
protected:
    ScratchFolder dir;
    std::vector<std::string> songs(int n, double seconds = 1.0) {
        std::vector<std::string> list;
        for (int i = 0; i < n; ++i) {
            list.push_back(dir.file("song" + std::to_string(i) + ".flac"));
            makeTone(list.back(), 300 + 100 * i, 0.3, seconds);
        }
        return list;
    }
    static bool measured(const BackgroundMeasure& m, const std::string& song) {
        return m.lookup()(song).gainDb.has_value();
    }
};

// The folder goes slowly (a tiny share of a core); a song asked for goes first, at once.
TEST_F(Background, TheSongAskedForIsMeasuredBeforeTheFolder) {
    const std::vector<std::string> list = songs(4, 3.0);
    BackgroundMeasureSetup setup;
    setup.folderShare = 0.01;
    setup.powerSupplies = "";
    setup.startDelay = std::chrono::milliseconds(0);
    BackgroundMeasure measure(dir.file("loudness"), setup);
    measure.setSongs(list);
    measure.measureFirst(list.back());
    ASSERT_TRUE(waitUntil([&] { return measured(measure, list.back()); }));
    EXPECT_FALSE(measured(measure, list.front())) << "the folder's own pace";

    // Without the limit the folder is done soon, and what was measured is in the file.
    setup.folderShare = 1.0;
    {
        BackgroundMeasure fast(dir.file("loudness2"), setup);
        fast.setSongs(list);
        ASSERT_TRUE(
            waitUntil([&] { return fast.progress().idle && fast.progress().measured == 4; }));
    }
    LoudnessStore store(dir.file("loudness2"));
    store.load();
    EXPECT_EQ(store.size(), 4u);
}

// On battery the folder waits; a song asked for is measured all the same.
TEST_F(Background, OnBatteryTheFolderWaits) {
    const std::vector<std::string> list = songs(3);
    supply(dir.file("power"), "BAT0", {{"type", "Battery"}, {"status", "Discharging"}});
    BackgroundMeasureSetup setup;
    setup.folderShare = 1.0;
    setup.powerSupplies = dir.file("power");
    setup.startDelay = std::chrono::milliseconds(0);
    BackgroundMeasure measure(dir.file("loudness"), setup);
    measure.setSongs({list[0], list[1]});
    measure.measureFirst(list[2]);
    ASSERT_TRUE(waitUntil([&] { return measured(measure, list[2]); }));
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    EXPECT_FALSE(measured(measure, list[0]) || measured(measure, list[1]));
}

// Ending while a long song is being measured at a slow pace takes no longer than the limit,
// and what was measured before is kept.
TEST_F(Background, EndsWithinItsLimitAndKeepsWhatItMeasured) {
    const std::vector<std::string> list = songs(1, 1.0);
    const std::vector<std::string> slow = {dir.file("long.flac")};
    makeTone(slow[0], 200, 0.3, 120);
    BackgroundMeasureSetup setup;
    setup.folderShare = 0.01;
    setup.powerSupplies = "";
    setup.stopLimit = std::chrono::milliseconds(1000);
    setup.startDelay = std::chrono::milliseconds(0);
    auto measure = std::make_unique<BackgroundMeasure>(dir.file("loudness"), setup);
    measure->measureFirst(list[0]);
    ASSERT_TRUE(waitUntil([&] { return measured(*measure, list[0]); }));
    measure->setSongs(slow);
    ASSERT_TRUE(waitUntil([&] { return !measure->progress().idle; }));
    const auto start = std::chrono::steady_clock::now();
    measure.reset();
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(1000));
    LoudnessStore store(dir.file("loudness"));
    store.load();
    EXPECT_TRUE(store.measured(list[0]).gainDb);
    EXPECT_FALSE(store.measured(slow[0]).gainDb);
}

// ---- the controller

class LevellingController : public ::testing::Test {
protected:
    void TearDown() override {
        controller.reset();
        ::unsetenv("KESTRUNE_AUDIO");
    }
    void writeOptions(const std::string& level) {
        std::ofstream(dir.file("options.ini"), std::ios::binary)
            << "[Options]\r\n\r\nmp3dir=" << dir.file("songs") << "/\r\next=mp3\r\nskin=\r\n"
            << "IncSubFold=No\r\nNotRepeatSongs=Yes\r\nRunOnStartUp=No\r\n"
            << "AssociateWithFiles=No\r\n"
            << level;
    }
    void create(const std::string& spec, double folderShare) {
        ::setenv("KESTRUNE_AUDIO", spec.c_str(), 1);
        PlayerControllerSetup setup;
        setup.appFolder = dir.path() + "/";
        setup.loudnessMeasure.folderShare = folderShare;
        setup.loudnessMeasure.powerSupplies = "";
        controller = std::make_unique<PlayerController>(std::move(setup));
        controller->Create();
    }
    bool measured(const std::string& song) const {
        const BackgroundMeasure* m = controller->loudnessMeasure();
        return m && m->lookup()(song).gainDb.has_value();
    }

    ScratchFolder dir;
    std::unique_ptr<PlayerController> controller;
};

// The folder is measured at a crawl here, so only the song drawn ahead can be measured by the
// time it plays: each song that follows the first has been, and the song drawn ahead does not
// count as played in the cycle that the state file keeps.
TEST_F(LevellingController, TheSongDrawnAheadIsTheOneThatPlaysNext) {
    std::filesystem::create_directory(dir.file("songs"));
    for (int i = 0; i < 8; ++i)
        makeTone(dir.file("songs/" + std::to_string(i) + ".mp3"), 300 + 50 * i, 0.3, 2.0);
    writeOptions("LevelLoudness=Yes\r\n");
    create("null", 0.0001);
    ASSERT_TRUE(controller->levellingLoudness());
    ASSERT_TRUE(controller->LoadSongs());
    controller->PlayNextSong();
    for (int i = 0; i < 3; ++i) {
        ASSERT_TRUE(waitUntil(
            [&] { return controller->loudnessMeasure()->progress().measured >= 1u + i; }));
        controller->PlayNextSong();
        EXPECT_TRUE(measured(controller->currentSong())) << "song " << i + 2;
    }
    controller->Exit();
    const std::optional<PlayerMemory> memory = readPlayerMemory(dir.file("state"));
    ASSERT_TRUE(memory);
    EXPECT_EQ(memory->played.size(), 4u) << "the four that played, not the one drawn ahead";
}

// Off, nothing is measured and no file is written; on and off again through the switch.
TEST_F(LevellingController, OffRunsNothing) {
    std::filesystem::create_directory(dir.file("songs"));
    makeTone(dir.file("songs/a.mp3"), 440, 0.3, 1.0);
    writeOptions("");
    create("null-fast", 1.0);
    ASSERT_TRUE(controller->LoadSongs());
    controller->PlayNextSong();
    EXPECT_FALSE(controller->levellingLoudness());
    controller->setLevelLoudness(true);
    ASSERT_TRUE(waitUntil([&] { return measured(dir.file("songs/a.mp3")); }));
    controller->setLevelLoudness(false);
    EXPECT_FALSE(controller->loudnessMeasure());
    controller->Exit();
    EXPECT_TRUE(std::filesystem::exists(dir.file("loudness")));
}

// What a user hears: two songs of one tone recorded 20 dB apart, in a first start (nothing
// measured yet). The first plays as it is; from the second song on, every song is at one level.
TEST_F(LevellingController, TwoSongsTwentyDecibelsApartPlayEquallyLoudAfterTheFirst) {
    std::filesystem::create_directory(dir.file("songs"));
    makeTone(dir.file("songs/loud.mp3"), 500, 0.5, 1.5);
    makeTone(dir.file("songs/quiet.mp3"), 1000, 0.05, 1.5);
    writeOptions("LevelLoudness=Yes\r\n");
    const std::string wav = dir.file("heard.wav");
    create("wav:" + wav, 0.15);
    ASSERT_TRUE(controller->LoadSongs());
    int started = 0;
    QObject::connect(&controller->nowPlaying(), &NowPlaying::changed, [&](NowPlaying::Parts parts) {
        if (parts & NowPlaying::Song)
            ++started;
    });
    controller->newSong();
    ASSERT_TRUE(waitUntil([&] { return started == 4; }, 30000));
    controller->Exit();

    // The level of each stretch of the recording by its tone (the median of its windows of
    // 100 ms; a window where one song gives way to the next is neither's).
    const Pcm pcm = readWavFile(wav);
    const size_t window = pcm.rate / 10;
    std::vector<std::pair<int, std::vector<double>>> stretches; // tone, dB of full scale
    for (size_t f = 0; f + window <= pcm.frames(); f += window) {
        double sum = 0;
        int rising = 0;
        for (size_t i = f; i < f + window; ++i) {
            const double s = pcm.samples[i * pcm.channels];
            sum += s * s;
            if (i > f && pcm.samples[(i - 1) * pcm.channels] < 0 && s >= 0)
                ++rising;
        }
        const int tone = std::abs(rising - 50) <= 2 ? 500 : std::abs(rising - 100) <= 2 ? 1000 : 0;
        if (tone == 0)
            continue;
        const double db = 10 * std::log10(sum / double(window) / (32768.0 * 32768.0));
        if (stretches.empty() || stretches.back().first != tone)
            stretches.push_back({tone, {}});
        stretches.back().second.push_back(db);
    }
    const auto level = [&](size_t i) {
        std::vector<double> dbs = stretches[i].second;
        std::nth_element(dbs.begin(), dbs.begin() + long(dbs.size() / 2), dbs.end());
        return dbs[dbs.size() / 2];
    };
    ASSERT_GE(stretches.size(), 3u);
    // The first song as it is: 20 dB apart from the other.
    EXPECT_NEAR(std::fabs(level(0) - level(1)), stretches[0].first == 500 ? 11.7 : 9.0, 1.0);
    for (size_t i = 2; i < stretches.size(); ++i)
        EXPECT_NEAR(level(i), level(1), 1.0) << "song " << i + 1;
    // At the -18 LUFS reference a sine's mean square is about -20.3 (500 Hz) or -21 dB (1 kHz,
    // where the K filter weighs it 0.7 dB more).
    EXPECT_NEAR(level(1), -20.7, 1.0);
}

} // namespace
