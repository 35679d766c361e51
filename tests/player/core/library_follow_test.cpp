// The library follows the song folder while the player runs: songs added join the cycle, songs
// removed leave it, a folder that goes away makes the player wait, and a first start without
// an index draws while the walk goes on (the fake engine stands for the sound).

#include "player/core/player_controller.h"
#include "player/core/random_engine.h"
#include "player/engine/engine.h"
#include "player/library/folder_search.h"
#include "player/library/library_cache.h"
#include "player/library/song_library.h"
#include "support/application_environment.h"
#include "tests/support/fake_engine.h"
#include "tests/support/scratch_folder.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QElapsedTimer>
#include <QSignalSpy>
#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <deque>
#include <fstream>
#include <gtest/gtest.h>
#include <iostream>
#include <iterator>
#include <map>
#include <mutex>
#include <set>
#include <thread>
#include <unistd.h>

using test_support::ScratchFolder;

namespace {

const auto* const qtApplication = test_support::addApplicationEnvironment<QCoreApplication>();

bool runUntil(const std::function<bool()>& done, int milliseconds = 20000) {
    QDeadlineTimer deadline(milliseconds);
    while (!done() && !deadline.hasExpired())
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    return done();
}

void runFor(int milliseconds) {
    runUntil([] { return false; }, milliseconds);
}

std::string readAll(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

std::set<std::string> asSet(const std::vector<std::string>& songs) {
    return {songs.begin(), songs.end()};
}

// The controller over a song folder of its own (subfolders count, no repeats), started
// without an index.
class FollowingFolder : public ::testing::Test {
protected:
    void SetUp() override {
        folder.Folder("music");
        for (const char* song : {"a.mp3", "b.mp3", "c.mp3", "d.mp3", "e.mp3", "f.mp3"})
            folder.File(std::string("music/") + song);
        folder.File("options.ini", "[Options]\r\nmp3dir=" + music +
                                       "\r\next=mp3\r\nIncSubFold=Yes\r\nNotRepeatSongs=Yes\r\n");
    }

    void start(SongLibrary::Setup library = {}) {
        PlayerControllerSetup setup;
        setup.appFolder = folder.path() + "/";
        setup.engineFactory = kestrune_test::fakeEngineFactory(record);
        setup.library = std::move(library);
        controller = std::make_unique<PlayerController>(std::move(setup));
        testing::internal::CaptureStderr();
        controller->Create();
        testing::internal::GetCapturedStderr();
        ASSERT_TRUE(controller->LoadSongs());
    }

    // A new song, heard: it counts as played in the cycle.
    std::string playOne() {
        controller->newSong();
        heard();
        return relative(controller->currentSong());
    }
    void report(kestrune::engine::Notification::Kind kind, int state = 0) {
        kestrune::engine::Notification n;
        n.kind = kind;
        n.serial = record->lastSerial;
        n.state = state;
        n.message = "cannot be read";
        controller->audioPlayer()->handleNotification(n);
    }
    void heard() { report(kestrune::engine::Notification::Kind::SoundStarted); }
    void endOfSong() { report(kestrune::engine::Notification::Kind::PlayerState, 3); }
    void broken() { report(kestrune::engine::Notification::Kind::InputError); }

    std::string relative(const std::string& path) const {
        return path.rfind(music, 0) == 0 ? path.substr(music.size()) : path;
    }
    std::vector<std::string> opened() const {
        std::vector<std::string> names;
        for (const std::string& call : record->calls)
            if (call.rfind("InputOpen ", 0) == 0)
                names.push_back(relative(call.substr(10)));
        return names;
    }
    std::set<std::string> freshWalk() const {
        std::vector<std::string> found;
        FindFiles(music, "mp3", true, found);
        return asSet(found);
    }
    std::set<std::string> indexed() const {
        std::set<std::string> songs;
        const std::unique_ptr<LibraryCache> index =
            LibraryCache::Open(folder / "library", {music, "mp3", true});
        for (uint64_t i = 0; index && i < index->size(); ++i)
            songs.insert(music + index->relativePath(i));
        return songs;
    }
    // Waits until the library holds what a fresh walk finds.
    bool settled() {
        return runUntil([&] { return asSet(*controller->songList()) == freshWalk(); });
    }

    ScratchFolder folder;
    const std::string music = folder / "music/";
    std::shared_ptr<kestrune_test::EngineRecord> record =
        std::make_shared<kestrune_test::EngineRecord>();
    std::unique_ptr<PlayerController> controller;
};

TEST_F(FollowingFolder, SongsAddedJoinTheCycleUnplayedAndSongsRemovedLeaveIt) {
    start();
    QSignalSpy changed(controller.get(), &PlayerController::libraryChanged);
    std::vector<std::string> played;
    for (int i = 0; i < 3; ++i)
        played.push_back(playOne());
    std::vector<std::string> unplayed;
    for (const std::string& song : *controller->songList())
        if (std::find(played.begin(), played.end(), relative(song)) == played.end())
            unplayed.push_back(relative(song));
    ASSERT_EQ(unplayed.size(), 3u);

    // One of each: a played song and an unplayed one deleted, an unplayed one renamed, an
    // album copied into a new subfolder.
    ::unlink((music + played[0]).c_str());
    ::unlink((music + unplayed[0]).c_str());
    ::rename((music + unplayed[1]).c_str(), (music + "renamed.mp3").c_str());
    folder.Folder("music/new album");
    folder.File("music/new album/one.mp3");
    folder.File("music/new album/two.mp3");
    ASSERT_TRUE(settled());
    runFor(3 * SongLibrary::kQuiet.count());
    EXPECT_EQ(changed.count(), 1) << "the changes were not gathered into one";
    EXPECT_EQ(indexed(), freshWalk()) << "the index was not written after the change";

    // The rest of the cycle is the songs not played yet, the new ones among them; the played
    // song still there is not drawn again, and no deleted song is tried.
    record->calls.clear();
    std::set<std::string> rest;
    for (int i = 0; i < 4; ++i)
        rest.insert(playOne());
    EXPECT_EQ(rest, (std::set<std::string>{unplayed[2], "renamed.mp3", "new album/one.mp3",
                                           "new album/two.mp3"}));
    const std::vector<std::string> tried = opened();
    EXPECT_EQ(std::count(tried.begin(), tried.end(), played[0]), 0);
    EXPECT_EQ(std::count(tried.begin(), tried.end(), unplayed[0]), 0);
}

TEST_F(FollowingFolder, ASubfolderMadeLaterIsWatchedToo) {
    start();
    folder.Folder("music/later");
    folder.File("music/later/x.mp3");
    ASSERT_TRUE(settled());
    folder.Folder("music/later/deeper");
    folder.File("music/later/deeper/y.mp3");
    ASSERT_TRUE(settled()) << "a new subfolder was not watched";
    // Both new folders are watched now: a song copied into the deeper one joins.
    folder.File("music/later/deeper/song.mp3");
    ASSERT_TRUE(settled()) << "a subfolder of a new subfolder was not watched";
    EXPECT_EQ(controller->songList()->size(), 9u);
}

TEST_F(FollowingFolder, AFolderThatGoesAwayMakesThePlayerWaitAndItPlaysOnWhenItIsBack) {
    start();
    QSignalSpy waiting(controller.get(), &PlayerController::waitingForSongFolder);
    std::set<std::string> played;
    for (int i = 0; i < 2; ++i)
        played.insert(playOne());
    ASSERT_TRUE(
        runUntil([&] { return !controller->stateWritePending() && indexed() == freshWalk(); }));
    const std::string state = readAll(folder / "state");
    const std::string index = readAll(folder / "library");

    // The drive goes away while the song plays: it ends, and nothing else is drawn.
    ASSERT_EQ(::rename(music.c_str(), (folder / "away").c_str()), 0);
    record->calls.clear();
    endOfSong();
    EXPECT_TRUE(controller->waitingForFolder());
    ASSERT_EQ(waiting.count(), 1);
    EXPECT_TRUE(waiting.at(0).at(0).toBool());
    controller->newSong(); // the user asks for another: still nothing to draw from
    broken();              // a late report of the song that was open: no failure counted
    runFor(2 * static_cast<int>(SongLibrary::kLookForFolder.count()));
    EXPECT_EQ(opened(), std::vector<std::string>{});
    EXPECT_FALSE(controller->givenUp());
    EXPECT_EQ(controller->songList()->size(), 6u) << "the songs left with the folder";
    EXPECT_EQ(readAll(folder / "state"), state);
    EXPECT_EQ(readAll(folder / "library"), index);

    // Back: it plays on by itself, from the same cycle.
    ASSERT_EQ(::rename((folder / "away").c_str(), music.c_str()), 0);
    ASSERT_TRUE(runUntil([&] { return !controller->waitingForFolder(); }));
    ASSERT_EQ(opened().size(), 1u);
    EXPECT_FALSE(waiting.last().at(0).toBool());
    heard();
    std::set<std::string> rest{relative(controller->currentSong())};
    for (int i = 0; i < 3; ++i)
        rest.insert(playOne());
    for (const std::string& song : played)
        EXPECT_EQ(rest.count(song), 0u) << song << " was heard again before the cycle ended";
    EXPECT_EQ(rest.size(), 4u);
}

TEST_F(FollowingFolder, AnEmptiedFolderPlaysOnWithTheFirstSongThatJoins) {
    start();
    playOne();
    for (const std::string& song : std::vector<std::string>(*controller->songList()))
        ::unlink(song.c_str());
    ASSERT_TRUE(runUntil([&] { return controller->songList()->empty(); }));
    record->calls.clear();
    endOfSong();
    EXPECT_EQ(opened(), std::vector<std::string>{});
    EXPECT_FALSE(controller->waitingForFolder()) << "an empty folder is there";
    folder.File("music/back.mp3");
    ASSERT_TRUE(runUntil([&] { return !opened().empty(); }));
    EXPECT_EQ(opened(), std::vector<std::string>{"back.mp3"});
}

TEST_F(FollowingFolder, WhereNotEveryFolderCanBeWatchedItIsWalkedAgainAndThatIsSaidOnce) {
    folder.Folder("music/sub");
    SongLibrary::Setup library;
    library.watchLimit = 1;
    library.walkInterval = std::chrono::milliseconds(100);
    PlayerControllerSetup setup;
    setup.appFolder = folder.path() + "/";
    setup.engineFactory = kestrune_test::fakeEngineFactory(record);
    setup.library = library;
    controller = std::make_unique<PlayerController>(std::move(setup));
    testing::internal::CaptureStderr();
    controller->Create();
    ASSERT_TRUE(controller->LoadSongs());
    folder.File("music/sub/joins.mp3");
    ASSERT_TRUE(settled());
    ::unlink((music + "a.mp3").c_str());
    ASSERT_TRUE(settled());
    runFor(500); // a few walks more
    const std::string said = testing::internal::GetCapturedStderr();
    size_t lines = 0;
    for (size_t at = said.find("is not watched"); at != std::string::npos;
         at = said.find("is not watched", at + 1))
        ++lines;
    EXPECT_EQ(lines, 1u) << said;
    EXPECT_NE(said.find("more folders than may be watched"), std::string::npos) << said;
}

// A first start without an index whose walk is held after a few songs: the first songs are
// drawn among those, and the walk's list then takes over with the cycle carried on.
TEST_F(FollowingFolder, AFirstStartDrawsAmongTheSongsFoundWhileTheWalkGoesOn) {
    for (int i = 0; i < 20; ++i)
        folder.File("music/more " + std::to_string(i) + ".mp3");
    struct Gate {
        std::mutex mutex;
        std::condition_variable opened;
        bool open = false;
        std::vector<std::string> found;
    };
    auto gate = std::make_shared<Gate>();
    SongLibrary::Setup library;
    library.onFirstWalkSong = [gate](size_t found) {
        if (found == 3) {
            std::unique_lock lock(gate->mutex);
            gate->opened.wait_for(lock, std::chrono::seconds(60), [&] { return gate->open; });
        }
    };
    start(library);
    QSignalSpy refreshed(controller.get(), &PlayerController::libraryRefreshed);
    EXPECT_TRUE(controller->songList()->empty()) << "the walk was not held";
    std::set<std::string> drawn;
    for (int i = 0; i < 3; ++i)
        drawn.insert(playOne());
    EXPECT_EQ(drawn.size(), 3u) << "a song was drawn twice in one cycle";
    record->calls.clear();
    controller->newSong(); // the three found have played: the walk gives the next one
    EXPECT_EQ(opened(), std::vector<std::string>{});
    {
        const std::lock_guard lock(gate->mutex);
        gate->open = true;
    }
    gate->opened.notify_all();
    ASSERT_TRUE(runUntil([&] { return !refreshed.isEmpty(); }));
    EXPECT_EQ(asSet(*controller->songList()), freshWalk());
    ASSERT_EQ(opened().size(), 1u);
    heard();
    // The rest of the cycle: every other song once.
    std::set<std::string> rest{relative(controller->currentSong())};
    for (int i = 0; i < 22; ++i)
        rest.insert(playOne());
    EXPECT_EQ(rest.size(), 23u);
    for (const std::string& song : drawn)
        EXPECT_EQ(rest.count(song), 0u) << song;
    EXPECT_EQ(indexed(), freshWalk());
}

// The library on its own, its tasks run by hand: the first draw of a held first walk is
// uniform among the songs found by then.
TEST(SongLibraryFirstDraw, IsUniformAmongTheSongsFoundSoFar) {
    ScratchFolder folder;
    folder.Folder("music");
    for (int i = 0; i < 40; ++i)
        folder.File("music/" + std::to_string(i) + ".mp3");
    const std::string music = folder / "music/";
    std::map<std::string, int> counts;
    std::set<std::string> foundFirst;
    constexpr int kRuns = 200;
    constexpr size_t kHeldAt = 4;
    for (int run = 0; run < kRuns; ++run) {
        auto tasks = std::make_shared<std::pair<std::mutex, std::deque<std::function<void()>>>>();
        auto open = std::make_shared<std::pair<std::mutex, std::condition_variable>>();
        auto released = std::make_shared<bool>(false);
        SongLibrary::Setup setup;
        // An index of its own for each start: the walk of an earlier one, let go of, may
        // still write its own.
        setup.indexFile = folder / ("library" + std::to_string(run));
        setup.post = [tasks](std::function<void()> task) {
            const std::lock_guard lock(tasks->first);
            tasks->second.push_back(std::move(task));
        };
        setup.onFirstWalkSong = [open, released](size_t found) {
            if (found != kHeldAt)
                return;
            std::unique_lock lock(open->first);
            open->second.wait_for(lock, std::chrono::seconds(60), [&] { return *released; });
        };
        {
            SongLibrary library(setup);
            ASSERT_EQ(library.build({music, "mp3", false}, true), SongLibrary::Built::Walking);
            // The start draws after a few milliseconds, among what the walk has found by then;
            // on a busy machine that may be fewer than the songs it is held at.
            const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
            while (library.size() < kHeldAt && std::chrono::steady_clock::now() < deadline)
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
            ASSERT_EQ(library.size(), kHeldAt);
            const SongLibrary::IndexDraw draw = library.drawFromIndex(true, {}, "");
            ++counts[draw.path];
            {
                const std::lock_guard lock(open->first);
                *released = true;
            }
            open->second.notify_all();
        } // gone: the walk's result reaches nothing
    }
    ASSERT_EQ(counts.size(), kHeldAt) << "drew beyond the songs found";
    for (const auto& [song, count] : counts) {
        // 50 expected of each; 25 is four standard deviations below.
        EXPECT_GT(count, 25) << song;
        EXPECT_EQ(song.rfind(music, 0), 0u) << song;
    }
}

// Bad input while the player runs: a symlink loop, a locked folder, the longest names, and a
// flood of files created and deleted (KESTRUNE_FLOOD_FILES at a time, 200 unless set, for
// KESTRUNE_FLOOD_SECONDS, 3 unless set). The UI thread keeps answering, and the list ends equal
// to a fresh walk.
TEST_F(FollowingFolder, AFloodOfChangesEndsInTheListOfAFreshWalk) {
    folder.Folder("music/loop");
    folder.makeSymlink("music/loop/back", "..");
    folder.Folder("music/locked", 0);
    const std::string longName = std::string(251, 'n') + ".mp3";
    folder.File("music/" + longName);
    folder.Folder("music/flood");
    start();
    const char* asked = std::getenv("KESTRUNE_FLOOD_SECONDS");
    const int seconds = asked ? std::max(1, std::atoi(asked)) : 3;
    const char* files = std::getenv("KESTRUNE_FLOOD_FILES");
    const int batch = files ? std::max(1, std::atoi(files)) : 200;
    QElapsedTimer flood;
    flood.start();
    qint64 longestPause = 0;
    int round = 0;
    while (flood.elapsed() < seconds * 1000) {
        for (int i = 0; i < batch; ++i)
            folder.File("music/flood/" + std::to_string(round) + "-" + std::to_string(i) + ".mp3");
        if (round > 0)
            for (int i = 0; i < batch; ++i)
                ::unlink((music + "flood/" + std::to_string(round - 1) + "-" + std::to_string(i) +
                          ".mp3")
                             .c_str());
        ++round;
        QElapsedTimer pause;
        pause.start();
        QCoreApplication::processEvents(QEventLoop::AllEvents);
        longestPause = std::max(longestPause, pause.elapsed());
        controller->newSong(); // and the player plays on
    }
    ASSERT_TRUE(settled());
    EXPECT_LT(longestPause, 500) << "the UI thread was held";
    EXPECT_EQ(controller->songList()->size(), 6u + 1u + static_cast<size_t>(batch));
    std::ifstream status("/proc/self/status");
    for (std::string line; std::getline(status, line);)
        if (line.rfind("VmHWM", 0) == 0 || line.rfind("VmRSS", 0) == 0)
            std::cout << round << " rounds of " << batch << " files, the UI thread held "
                      << longestPause << " ms at most: " << line << "\n";
    EXPECT_TRUE(std::count(controller->songList()->begin(), controller->songList()->end(),
                           music + longName));
    EXPECT_FALSE(controller->givenUp());
}

} // namespace
