// The index of the last walk of the song folder: its file, and the controller starting from
// it while the folder is walked again behind it (the fake engine stands for the sound).

#include "player/library/byte_fields.h"
#include "player/library/folder_search.h"
#include "player/library/library_cache.h"
#include "player/core/player_controller.h"
#include "player/platform/folder_path.h"
#include "support/application_environment.h"
#include "tests/support/event_loop.h"
#include "tests/support/fake_engine.h"
#include "tests/support/scratch_folder.h"

#include <QCoreApplication>
#include <QSignalSpy>
#include <algorithm>
#include <chrono>
#include <fstream>
#include <future>
#include <gtest/gtest.h>
#include <iterator>
#include <map>
#include <set>
#include <unistd.h>

using kestrune::platform::withTrailingSlash;
using test_support::ScratchFolder;

namespace {

const auto* const qtApplication = test_support::addApplicationEnvironment<QCoreApplication>();

using test_support::runUntil;

std::string readAll(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

TEST(LibraryIndexFile, GivesBackEachSongAndRefusesWhatItWasNotMadeFor) {
    ScratchFolder folder;
    folder.File("options.ini");
    ::chmod((folder / "options.ini").c_str(), 0600);
    const LibraryCache::Settings settings{"/music/", "mp3", true};
    const std::vector<std::string> songs = {"/music/a.mp3", "/music/sub/b\xff.mp3",
                                            "/music/c d.mp3"};
    const std::string path = folder / "library";
    ASSERT_TRUE(writeLibraryCache(path, settings, songs));
    struct stat st {};
    ASSERT_EQ(::stat(path.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);

    std::unique_ptr<LibraryCache> cache = LibraryCache::Open(path, settings);
    ASSERT_TRUE(cache);
    ASSERT_EQ(cache->size(), 3u);
    EXPECT_EQ(cache->relativePath(0), "a.mp3");
    EXPECT_EQ(cache->relativePath(1), "sub/b\xff.mp3");
    EXPECT_EQ(cache->relativePath(2), "c d.mp3");
    EXPECT_EQ(cache->relativePath(3), "");

    // Another folder, extension or subfolder switch: not this library's index, silently.
    testing::internal::CaptureStderr();
    EXPECT_FALSE(LibraryCache::Open(path, {"/music", "mp3", true}));
    EXPECT_FALSE(LibraryCache::Open(path, {"/music/", "MP3", true}));
    EXPECT_FALSE(LibraryCache::Open(path, {"/music/", "mp3", false}));
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");

    // Damaged files: refused with one line each, never read past their end.
    const std::string bytes = readAll(path);
    std::string newer = bytes;
    newer[8] = 3;
    std::string damagedHeader = bytes;
    damagedHeader[31] ^= 1; // the number of songs
    const std::vector<std::string> damaged = {
        "", "garbage", bytes.substr(0, bytes.size() - 1), bytes + "x", newer, damagedHeader};
    for (const std::string& contents : damaged) {
        folder.File("damaged", contents);
        testing::internal::CaptureStderr();
        EXPECT_FALSE(LibraryCache::Open(folder / "damaged", settings)) << contents.size();
        const std::string said = testing::internal::GetCapturedStderr();
        EXPECT_EQ(std::count(said.begin(), said.end(), '\n'), 1) << contents.size() << said;
    }
    folder.makeFifo("fifo");
    testing::internal::CaptureStderr();
    EXPECT_FALSE(LibraryCache::Open(folder / "fifo", settings));
    testing::internal::GetCapturedStderr();
}

TEST(LibraryIndexFile, DrawsOnlySongsThatAreStillThere) {
    ScratchFolder folder;
    folder.Folder("music");
    std::vector<std::string> songs;
    for (int i = 0; i < 200; ++i) {
        const std::string name = "song" + std::to_string(i) + ".mp3";
        songs.push_back(folder / "music/" + name);
        if (i == 77) // the one song left
            folder.File("music/" + name);
    }
    const LibraryCache::Settings settings{folder / "music", "mp3", false};
    ASSERT_TRUE(writeLibraryCache(folder / "library", settings, songs));
    std::unique_ptr<LibraryCache> cache = LibraryCache::Open(folder / "library", settings);
    ASSERT_TRUE(cache);
    for (int i = 0; i < 5; ++i)
        EXPECT_EQ(cache->Draw([](std::string_view) { return true; }), songs[77]);
    EXPECT_EQ(cache->Draw([](std::string_view relative) { return relative != "song77.mp3"; }), "");
}

// Entries that would leave the song folder, or name no song of the library, are never drawn,
// even where a file of that name exists: the index is outside input like any other file.
TEST(LibraryIndexFile, RefusesEntriesOutsideTheLibrary) {
    ScratchFolder folder;
    folder.Folder("home/music/sub");
    folder.Folder("home/outside");
    folder.File("home/music/good.mp3");
    folder.File("home/music/sub/deep.mp3");
    folder.File("home/music/notes.txt");
    folder.File("home/outside/secret.mp3");
    folder.File("passwd");
    const std::string music = folder / "home/music/";
    const std::string up = "../../"; // from the song folder to the scratch folder
    const struct {
        std::string relative;
        bool inSubfolders; // the library's subfolder switch
        bool taken;
    } cases[] = {
        {"good.mp3", false, true},
        {"sub/deep.mp3", true, true},
        {"sub/deep.mp3", false, false}, // a library without subfolders
        {"../outside/secret.mp3", true, false},
        {up + "passwd", true, false},
        {"sub/../../outside/secret.mp3", true, false},
        {"sub/./deep.mp3", true, false},
        {"./good.mp3", true, false},
        {"sub//deep.mp3", true, false},
        {folder / "home/outside/secret.mp3", true, false}, // absolute: "/" after the folder
        {"notes.txt", true, false},
        {"..", true, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.relative);
        const LibraryCache::Settings settings{music, "mp3", c.inSubfolders};
        ASSERT_TRUE(writeLibraryCache(folder / "library", settings, {music + c.relative}));
        std::unique_ptr<LibraryCache> cache = LibraryCache::Open(folder / "library", settings);
        ASSERT_TRUE(cache);
        EXPECT_EQ(cache->relativePath(0), c.taken ? c.relative : "");
        EXPECT_EQ(cache->Draw([](std::string_view) { return true; }),
                  c.taken ? music + c.relative : "");
    }
}

// An index of songs many songs and pathBytes bytes of paths with a header that holds for
// the settings, and nothing but zeros after it (a sparse file).
void writeHollowIndex(const std::string& path, const LibraryCache::Settings& settings,
                      uint64_t songs, uint64_t pathBytes) {
    const std::string name = "song.mp3";
    ASSERT_TRUE(writeLibraryCache(path, settings, {withTrailingSlash(settings.mp3dir) + name}));
    const std::string whole = readAll(path);
    // The header: the settings, then the number of songs, the paths' size and its checksum;
    // after it one song's two offsets, its name and the file's checksum.
    const size_t headerSize = whole.size() - 8 * 2 - name.size() - 8;
    std::string header = whole.substr(0, headerSize - 24);
    putLittleEndian64(header, songs);
    putLittleEndian64(header, pathBytes);
    putLittleEndian64(header, fnv1a(header));
    std::ofstream(path, std::ios::binary | std::ios::trunc) << header;
    const uint64_t size = headerSize + 8 * (songs + 1) + pathBytes + 8;
    ASSERT_EQ(::truncate(path.c_str(), static_cast<off_t>(size)), 0);
}

// A huge index (here sparse: zeros after a header that holds) is refused before a song is
// drawn, in bounded time, and the start walks the folder as without an index.
TEST(LibraryIndexFile, RefusesAHugeOrHollowIndexAtOnce) {
    ScratchFolder folder;
    const LibraryCache::Settings settings{folder.path() + "/", "mp3", false};
    const auto hollow = [&](uint64_t songs, uint64_t pathBytes) {
        writeHollowIndex(folder / "hollow", settings, songs, pathBytes);
    };
    const struct {
        const char* what;
        uint64_t songs, pathBytes;
    } cases[] = {
        {"100 MB, a million songs", 1'000'000, 92'000'000},
        {"1 GB, ten million songs", 10'000'000, 920'000'000},
        {"8 GB, within the song count", 3'000'000, 8'000'000'000},
        {"the largest count with a byte a path", LibraryCache::kMaxSongs, LibraryCache::kMaxSongs},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        hollow(c.songs, c.pathBytes);
        const auto started = std::chrono::steady_clock::now();
        testing::internal::CaptureStderr();
        EXPECT_FALSE(LibraryCache::Open(folder / "hollow", settings));
        const std::string said = testing::internal::GetCapturedStderr();
        EXPECT_EQ(std::count(said.begin(), said.end(), '\n'), 1) << said;
        EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(5));
    }
}

// Near the end of a cycle carried over from the last run most entries are played: the song
// drawn is any of those left alike, wherever they stand in the index, and one that is gone
// from the disk is never drawn. Three songs left at uneven places among 1000 (a scan from a
// random place would draw the one after the longest run of played songs most of the time).
TEST(LibraryIndexFile, DrawsEachSongLeftAlike) {
    ScratchFolder folder;
    folder.Folder("music");
    std::vector<std::string> songs;
    const std::set<int> left = {10, 11, 600};
    const int gone = 300; // not played, but deleted
    for (int i = 0; i < 1000; ++i) {
        const std::string name = "song" + std::to_string(i) + ".mp3";
        songs.push_back(folder / "music/" + name);
        if (i != gone)
            folder.File("music/" + name);
    }
    const LibraryCache::Settings settings{folder / "music", "mp3", false};
    ASSERT_TRUE(writeLibraryCache(folder / "library", settings, songs));
    std::unique_ptr<LibraryCache> cache = LibraryCache::Open(folder / "library", settings);
    ASSERT_TRUE(cache);
    cache->seed(20270102);
    const auto unplayed = [&](std::string_view relative) {
        const int i = std::stoi(std::string(relative.substr(4)));
        return left.count(i) != 0 || i == gone;
    };
    std::map<std::string, long> drawn;
    const int draws = 9000;
    for (int i = 0; i < draws; ++i)
        ++drawn[cache->Draw(unplayed)];
    ASSERT_EQ(drawn.size(), 3u) << "only the songs left, and on disk";
    double chiSquare = 0;
    for (int i : left) {
        const double count = static_cast<double>(drawn[songs[static_cast<size_t>(i)]]);
        chiSquare += (count - draws / 3.0) * (count - draws / 3.0) / (draws / 3.0);
    }
    EXPECT_LT(chiSquare, 27.63) << "p = 1e-6 for two degrees of freedom; counts "
                                << drawn[songs[10]] << " " << drawn[songs[11]] << " "
                                << drawn[songs[600]];
}

// The controller over a song folder of its own, with a walk that waits until the test lets
// it go on.
class ControllerFromIndex : public ::testing::Test {
protected:
    void SetUp() override {
        folder.Folder("music");
        for (const char* song : {"a.mp3", "b.mp3", "c.mp3", "d.mp3", "e.mp3", "f.mp3"})
            folder.File(std::string("music/") + song);
        folder.File("options.ini",
                    "[Options]\r\nmp3dir=" + music + "\r\next=mp3\r\nNotRepeatSongs=Yes\r\n");
    }
    void TearDown() override {
        release(); // a walk still waiting ends
        controller.reset();
    }

    void start() {
        record = std::make_shared<kestrune_test::EngineRecord>();
        PlayerControllerSetup setup;
        setup.appFolder = folder.path() + "/";
        setup.engineFactory = kestrune_test::fakeEngineFactory(record);
        setup.findFiles = [gate = gate, walks = walks](const std::string& f, const std::string& e,
                                                       bool r, std::vector<std::string>& list) {
            ++*walks;
            gate.wait_for(std::chrono::seconds(60));
            FindFiles(f, e, r, list);
        };
        controller = std::make_unique<PlayerController>(std::move(setup));
        testing::internal::CaptureStderr();
        controller->Create();
        testing::internal::GetCapturedStderr();
    }
    void release() {
        if (!released) {
            released = true;
            open.set_value();
        }
    }
    std::string current() const { return controller->currentSong().substr(music.size()); }
    std::set<std::string> opened() const {
        std::set<std::string> names;
        for (const std::string& call : record->calls)
            if (call.rfind("InputOpen ", 0) == 0)
                names.insert(call.substr(10 + music.size()));
        return names;
    }

    ScratchFolder folder;
    const std::string music = folder / "music/";
    std::promise<void> open;
    std::shared_future<void> gate = open.get_future().share();
    bool released = false;
    std::shared_ptr<int> walks = std::make_shared<int>(0);
    std::shared_ptr<kestrune_test::EngineRecord> record;
    std::unique_ptr<PlayerController> controller;
};

TEST_F(ControllerFromIndex, StartsFromTheIndexAndTakesTheFreshListWithoutStoppingTheSong) {
    // The first start walks at once, and writes the index once the loop runs.
    release();
    start();
    ASSERT_TRUE(controller->LoadSongs());
    EXPECT_EQ(controller->songList()->size(), 6u);
    ASSERT_TRUE(runUntil([&] {
        return LibraryCache::Open(folder / "library", {music, "mp3", false}) != nullptr;
    }));
    controller->Exit();

    // Before the next start a song is added and a song of the index is deleted.
    folder.File("music/new.mp3");
    ::unlink((folder / "music/a.mp3").c_str());
    open = std::promise<void>();
    gate = open.get_future().share();
    released = false;
    *walks = 0;
    start();
    QSignalSpy refreshed(controller.get(), &PlayerController::libraryRefreshed);
    ASSERT_TRUE(controller->LoadSongs());
    EXPECT_TRUE(controller->songList()->empty()) << "the folder was walked before the start";

    // While the walk runs: the songs of the index that are still there, each once.
    std::set<std::string> drawn;
    for (int i = 0; i < 5; ++i) {
        controller->newSong();
        drawn.insert(current());
    }
    EXPECT_EQ(drawn, (std::set<std::string>{"b.mp3", "c.mp3", "d.mp3", "e.mp3", "f.mp3"}));
    EXPECT_EQ(opened(), drawn) << "a deleted song was tried";

    // The walk ends: the fresh list replaces the index and the song plays on.
    const std::string playing = current();
    record->calls.clear();
    release();
    ASSERT_TRUE(runUntil([&] { return !refreshed.isEmpty(); }));
    EXPECT_EQ(*walks, 1);
    EXPECT_EQ(controller->songList()->size(), 6u);
    EXPECT_TRUE(record->calls.empty()) << record->calls.front();
    EXPECT_EQ(current(), playing);

    // The cycle carries over: the added song is the one left.
    controller->newSong();
    EXPECT_EQ(current(), "new.mp3");
    controller->newSong(); // a new cycle
    EXPECT_NE(current(), "a.mp3");
    controller->Exit();
}

TEST_F(ControllerFromIndex, AHugeHollowIndexIsIgnoredAndTheFolderWalkedAtOnce) {
    writeHollowIndex(folder / "library", {music, "mp3", false}, 1'000'000, 92'000'000);
    release();
    start();
    const auto started = std::chrono::steady_clock::now();
    testing::internal::CaptureStderr();
    ASSERT_TRUE(controller->LoadSongs());
    controller->newSong();
    const std::string said = testing::internal::GetCapturedStderr();
    EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(5));
    EXPECT_NE(said.find("library: damaged; walking the song folder first"), std::string::npos)
        << said;
    EXPECT_EQ(controller->songList()->size(), 6u) << "the index was drawn from";
    EXPECT_EQ(opened(), std::set<std::string>{current()});
    controller->Exit();
}

// A draw reads a bounded part of a large index: over an index whose songs are all gone it
// gives up, and that is not taken for the end of the cycle, which the walk then carries on.
TEST_F(ControllerFromIndex, ADrawOverALargeIndexOfGoneSongsKeepsTheCycle) {
    std::vector<std::string> gone;
    for (uint64_t i = 0; i < LibraryCache::kMaxDrawEntries + 50'000; ++i)
        gone.push_back(music + "gone " + std::to_string(i) + ".mp3");
    ASSERT_TRUE(writeLibraryCache(folder / "library", {music, "mp3", false}, gone));
    PlayerMemory memory;
    memory.library.mp3dir = music;
    memory.library.ext = "mp3";
    for (const char* song : {"a.mp3", "b.mp3", "c.mp3"})
        memory.played.push_back(songKey(song));
    std::sort(memory.played.begin(), memory.played.end());
    folder.File("state", serializePlayerMemory(memory));

    start();
    QSignalSpy refreshed(controller.get(), &PlayerController::libraryRefreshed);
    ASSERT_TRUE(controller->LoadSongs());
    EXPECT_TRUE(controller->songList()->empty()) << "the index was not used";
    controller->newSong();
    EXPECT_EQ(controller->currentSong(), "");
    release();
    ASSERT_TRUE(runUntil([&] { return !refreshed.isEmpty(); }));
    // The walk's list starts the song the draw could not give: one not yet played.
    const std::string current = controller->currentSong();
    ASSERT_FALSE(current.empty());
    const uint64_t currentKey = songKey(std::string_view(current).substr(music.size()));
    EXPECT_FALSE(std::binary_search(memory.played.begin(), memory.played.end(), currentKey))
        << current << " was played in this cycle already";
    controller->Exit();
    const std::optional<PlayerMemory> saved = readPlayerMemory(folder / "state");
    ASSERT_TRUE(saved);
    std::vector<uint64_t> expected = memory.played;
    expected.push_back(currentKey);
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(saved->played, expected) << "the cycle was taken for done";
}

// The index names only songs that are gone (renamed, another disk mounted there) while the
// folder holds others: nothing can be drawn from it, and the walk's list starts a song.
TEST_F(ControllerFromIndex, AStaleIndexLeavesTheFirstSongToTheWalk) {
    release();
    start();
    ASSERT_TRUE(controller->LoadSongs());
    ASSERT_TRUE(runUntil([&] {
        return LibraryCache::Open(folder / "library", {music, "mp3", false}) != nullptr;
    }));
    controller->Exit();
    for (const char* song : {"a.mp3", "b.mp3", "c.mp3", "d.mp3", "e.mp3", "f.mp3"})
        ::unlink((folder / "music/" + song).c_str());
    folder.File("music/g.mp3");
    folder.File("music/h.mp3");

    open = std::promise<void>();
    gate = open.get_future().share();
    released = false;
    start();
    ASSERT_TRUE(controller->LoadSongs());
    controller->newSong();
    EXPECT_TRUE(opened().empty()) << "a song of the index was tried";
    EXPECT_TRUE(controller->currentSong().empty());
    release();
    ASSERT_TRUE(runUntil([&] { return !opened().empty(); }));
    EXPECT_EQ(controller->songList()->size(), 2u);
    const std::set<std::string> inFolder = {"g.mp3", "h.mp3"};
    EXPECT_EQ(opened().size(), 1u);
    EXPECT_TRUE(inFolder.count(current())) << current();
    EXPECT_EQ(record->calls.back(), "Play");
    controller->Exit();
}

// Drawn from the index, each no-repeat cycle is a permutation too, and the next one does not
// begin with the song that ended it (over 30 cycle ends of six songs: odds of (5/6)^30 that a
// draw ignoring the rule never shows it).
TEST_F(ControllerFromIndex, ACycleDrawnFromTheIndexDoesNotBeginWithTheSongThatEndedTheLast) {
    release();
    start();
    ASSERT_TRUE(controller->LoadSongs());
    ASSERT_TRUE(runUntil([&] {
        return LibraryCache::Open(folder / "library", {music, "mp3", false}) != nullptr;
    }));
    controller->Exit();

    open = std::promise<void>();
    gate = open.get_future().share();
    released = false;
    start();
    ASSERT_TRUE(controller->LoadSongs());
    ASSERT_TRUE(controller->songList()->empty()) << "drawing from the index";
    std::vector<std::string> drawn;
    for (int i = 0; i < 6 * 31; ++i) {
        controller->newSong();
        drawn.push_back(current());
    }
    const std::set<std::string> all = {"a.mp3", "b.mp3", "c.mp3", "d.mp3", "e.mp3", "f.mp3"};
    for (size_t c = 0; c < drawn.size(); c += 6) {
        EXPECT_EQ(std::set<std::string>(drawn.begin() + c, drawn.begin() + c + 6), all)
            << "cycle " << c / 6;
        if (c > 0) {
            EXPECT_NE(drawn[c], drawn[c - 1]) << "cycle " << c / 6;
        }
    }
    controller->Exit();
}

TEST_F(ControllerFromIndex, AnEmptiedFolderIsReportedAsBeforeWhateverTheIndexHolds) {
    release();
    start();
    ASSERT_TRUE(controller->LoadSongs());
    ASSERT_TRUE(runUntil([&] {
        return LibraryCache::Open(folder / "library", {music, "mp3", false}) != nullptr;
    }));
    controller->Exit();
    for (const char* song : {"a.mp3", "b.mp3", "c.mp3", "d.mp3", "e.mp3", "f.mp3"})
        ::unlink((folder / "music/" + song).c_str());

    start();
    QSignalSpy empty(controller.get(), &PlayerController::libraryEmpty);
    EXPECT_FALSE(controller->LoadSongs());
    EXPECT_EQ(empty.size(), 1);
    controller->Exit();
}

} // namespace
