// What the player remembers between runs (the state file beside options.ini): the file's own
// rules, then the controller started over a state file of each kind, drawing songs from a
// library on disk (the fake engine stands for the sound; the real program's sound across a
// restart is tested end to end).

#include "player/library/library_cache.h"
#include "player/core/player_controller.h"
#include "player/core/player_memory.h"
#include "player/core/random_engine.h"
#include "support/application_environment.h"
#include "tests/support/fake_engine.h"
#include "tests/support/scratch_folder.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QSignalSpy>
#include <algorithm>
#include <fcntl.h>
#include <fstream>
#include <functional>
#include <gtest/gtest.h>
#include <iterator>
#include <set>
#include <sys/inotify.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

using test_support::ScratchFolder;

namespace {

const auto* const qtApplication = test_support::addApplicationEnvironment<QCoreApplication>();

std::string readAll(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

std::vector<uint64_t> keysOf(std::vector<std::string> names) {
    std::vector<uint64_t> keys;
    for (const std::string& name : names)
        keys.push_back(songKey(name));
    std::sort(keys.begin(), keys.end());
    return keys;
}

mode_t modeOf(const std::string& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 ? (st.st_mode & 07777) : 0;
}

PlayerMemory sample() {
    PlayerMemory memory;
    memory.library.mp3dir = "/music/\xe9t\xe9\n";
    memory.library.ext = "mp3";
    memory.library.IncSubFold = true;
    memory.volume = 37;
    memory.played = keysOf({"a.mp3", "sub/b.mp3", "c\xff.mp3"});
    return memory;
}

TEST(StateFile, ReadsBackWhatWasWrittenAndRefusesEveryDamagedCopy) {
    const std::string bytes = serializePlayerMemory(sample());
    std::string why;
    const std::optional<PlayerMemory> back = parsePlayerMemory(bytes, &why);
    ASSERT_TRUE(back) << why;
    EXPECT_EQ(*back, sample());

    // Every shorter copy, and every copy with one byte changed, is refused.
    for (size_t length = 0; length < bytes.size(); ++length)
        EXPECT_FALSE(parsePlayerMemory(bytes.substr(0, length), nullptr)) << length;
    for (size_t at = 0; at < bytes.size(); ++at) {
        std::string damaged = bytes;
        damaged[at] = static_cast<char>(damaged[at] ^ 0x20);
        EXPECT_FALSE(parsePlayerMemory(damaged, nullptr)) << at;
    }
    EXPECT_FALSE(parsePlayerMemory(bytes + "x", nullptr));

    std::string newer = bytes;
    newer[8] = 2; // the version follows the eight bytes of the file's name
    EXPECT_FALSE(parsePlayerMemory(newer, &why));
    EXPECT_EQ(why, "written by a newer version");

    PlayerMemory noVolume = sample();
    noVolume.volume.reset();
    EXPECT_EQ(parsePlayerMemory(serializePlayerMemory(noVolume), nullptr), noVolume);
}

TEST(StateFile, AMillionSongsMakeAFileOfAFewMegabytes) {
    PlayerMemory memory = sample();
    memory.played.clear();
    for (int i = 0; i < 1'000'000; ++i)
        memory.played.push_back(songKey("Artist " + std::to_string(i % 977) + "/Album/" +
                                        std::to_string(i) + " - a song of some length.mp3"));
    std::sort(memory.played.begin(), memory.played.end());
    const size_t unique =
        std::unique(memory.played.begin(), memory.played.end()) - memory.played.begin();
    EXPECT_EQ(unique, 1'000'000u) << "two songs of the library share a key";
    EXPECT_LE(serializePlayerMemory(memory).size(), 8'100'000u);
}

TEST(StateFile, ReadingNeverBlocksOnAnOddFileAndWritingIsPrivateAndAtomic) {
    ScratchFolder folder;
    folder.makeFifo("fifo");
    testing::internal::CaptureStderr();
    EXPECT_FALSE(readPlayerMemory(folder / "fifo"));
    EXPECT_FALSE(readPlayerMemory(folder / "missing"));
    const std::string said = testing::internal::GetCapturedStderr();
    EXPECT_EQ(std::count(said.begin(), said.end(), '\n'), 2) << said;

    // The state file is private (0600) whatever the umask and the options file's mode, also
    // one that was left open to others.
    folder.File("options.ini", "[Options]\r\n");
    ::chmod((folder / "options.ini").c_str(), 0644);
    const mode_t oldMask = ::umask(0);
    for (const bool existed : {false, true}) {
        SCOPED_TRACE(existed ? "existed, 0666" : "new");
        ::unlink((folder / "state").c_str());
        if (existed) {
            folder.File("state", "old");
            ::chmod((folder / "state").c_str(), 0666);
        }
        ASSERT_TRUE(writePlayerMemory(folder / "state", sample()));
        EXPECT_EQ(modeOf(folder / "state"), 0600u);
        EXPECT_EQ(readPlayerMemory(folder / "state"), sample());
    }
    ::umask(oldMask);
    EXPECT_EQ(readAll(folder / "options.ini"), "[Options]\r\n");
    EXPECT_EQ(folder.Names(), (std::vector<std::string>{"fifo", "options.ini", "state"}));
}

// A small file system, filled to the brim: no write fits. Needs root (mount).
class FullDisk {
public:
    FullDisk() {
        if (::geteuid() != 0 ||
            ::mount("tmpfs", folder.path().c_str(), "tmpfs", 0, "size=64k,mode=0755") != 0)
            return;
        mounted = true;
        fill();
    }
    ~FullDisk() {
        if (mounted)
            ::umount2(folder.path().c_str(), MNT_DETACH);
    }
    bool ready() const { return mounted; }
    void fill() const {
        const int fd = ::open((folder / "filler").c_str(), O_WRONLY | O_CREAT | O_APPEND, 0600);
        const std::string block(4096, 'x');
        while (::write(fd, block.data(), block.size()) > 0) {
        }
        ::close(fd);
    }
    void makeRoom() const { ::unlink((folder / "filler").c_str()); }
    ScratchFolder folder;

private:
    bool mounted = false;
};

// A write that fails (the disk is full) leaves the file as it was: none when there was none
// (not an empty one, which would be refused at every later start), the old one otherwise.
TEST(StateFile, AFailedWriteLeavesTheOldFile) {
    FullDisk disk;
    if (!disk.ready())
        GTEST_SKIP() << "needs root, to mount a small tmpfs";
    const std::string state = disk.folder / "state";
    testing::internal::CaptureStderr();
    EXPECT_FALSE(writePlayerMemory(state, sample()));
    const std::string said = testing::internal::GetCapturedStderr();
    EXPECT_NE(said.find("No space left"), std::string::npos) << said;
    EXPECT_EQ(disk.folder.Names(), std::vector<std::string>{"filler"}) << "a file was left";

    disk.makeRoom();
    ASSERT_TRUE(writePlayerMemory(state, sample()));
    disk.fill();
    PlayerMemory other = sample();
    other.volume = 80;
    testing::internal::CaptureStderr();
    EXPECT_FALSE(writePlayerMemory(state, other));
    testing::internal::GetCapturedStderr();
    EXPECT_EQ(readPlayerMemory(state), sample());
    EXPECT_EQ(disk.folder.Names(), (std::vector<std::string>{"filler", "state"}));
}

// Another user's state file, or one others may write, says nothing about this user's cycle:
// it is ignored with one line on stderr. Needs root, to give files away.
TEST(StateFile, AFileOfAnotherUserOrOpenToOthersIsIgnored) {
    if (::geteuid() != 0)
        GTEST_SKIP() << "needs root, to give files to another user";
    constexpr uid_t kOther = 65534;
    const struct {
        const char* what;
        std::function<void(const ScratchFolder&)> make; // "good" is a valid file of ours
        const char* reason;                             // "" : read
    } cases[] = {
        {"ours", [](const ScratchFolder&) {}, ""},
        {"ours, readable by all",
         [](const ScratchFolder& f) { ::chmod((f / "good").c_str(), 0644); }, ""},
        {"another user's",
         [](const ScratchFolder& f) { ASSERT_EQ(::chown((f / "good").c_str(), kOther, 0), 0); },
         "belongs to another user"},
        {"writable by all", [](const ScratchFolder& f) { ::chmod((f / "good").c_str(), 0666); },
         "other users may write it"},
        {"writable by a group of others",
         [](const ScratchFolder& f) {
             ASSERT_EQ(::chown((f / "good").c_str(), 0, kOther), 0);
             ::chmod((f / "good").c_str(), 0660);
         },
         "other users may write it"},
        {"another user's link to our file",
         [](const ScratchFolder& f) {
             ::rename((f / "good").c_str(), (f / "mine").c_str());
             f.makeSymlink("good", "mine");
             ASSERT_EQ(::lchown((f / "good").c_str(), kOther, kOther), 0);
         },
         "a link of another user"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        ScratchFolder folder;
        ASSERT_TRUE(writePlayerMemory(folder / "good", sample()));
        c.make(folder);
        testing::internal::CaptureStderr();
        const std::optional<PlayerMemory> read = readPlayerMemory(folder / "good");
        const std::string said = testing::internal::GetCapturedStderr();
        if (*c.reason == '\0') {
            EXPECT_EQ(read, sample());
            EXPECT_EQ(said, "");
        } else {
            EXPECT_FALSE(read);
            EXPECT_NE(said.find(c.reason), std::string::npos) << said;
            EXPECT_EQ(std::count(said.begin(), said.end(), '\n'), 1) << said;
        }
    }
}

// ---- the controller over a state file

// How a state file was left before the start.
struct StateCase {
    const char* name;
    // The state file's bytes, given the song folder; nullopt: no file.
    std::function<std::optional<std::string>(const std::string& music)> file;
    // The songs on disk.
    std::vector<std::string> library;
    // The songs the first draws must be (in any order) before any other comes.
    std::set<std::string> drawnFirst;
    bool complaint; // one line on stderr
};

std::string remembering(const std::string& mp3dir, std::vector<std::string> played,
                        std::string ext = "mp3") {
    PlayerMemory memory;
    memory.library.mp3dir = mp3dir;
    memory.library.ext = ext;
    memory.volume = 64;
    memory.played = keysOf(std::move(played));
    return serializePlayerMemory(memory);
}

const std::vector<std::string> kSix = {"a.mp3", "b.mp3", "c.mp3", "d.mp3", "e.mp3", "f.mp3"};
const std::set<std::string> kAllSix(kSix.begin(), kSix.end());
const std::set<std::string> kUnheard = {"d.mp3", "e.mp3", "f.mp3"};

class ControllerOverStateFile : public ::testing::TestWithParam<StateCase> {};

TEST_P(ControllerOverStateFile, DrawsTheSongsTheCycleHasLeft) {
    const StateCase& c = GetParam();
    ScratchFolder folder;
    folder.Folder("music");
    const std::string music = folder / "music/";
    for (const std::string& song : c.library)
        folder.File("music/" + song);
    const std::string options = "[Options]\r\n\r\nmp3dir=" + music +
                                "\r\next=mp3\r\nskin=\r\nIncSubFold=No\r\nNotRepeatSongs=Yes\r\n"
                                "RunOnStartUp=No\r\nAssociateWithFiles=No\r\n";
    folder.File("options.ini", options);
    if (const std::optional<std::string> bytes = c.file(music))
        folder.File("state", *bytes);

    auto record = std::make_shared<kestrune_test::EngineRecord>();
    PlayerControllerSetup setup;
    setup.appFolder = folder.path() + "/";
    setup.engineFactory = kestrune_test::fakeEngineFactory(record);
    PlayerController controller(std::move(setup));
    testing::internal::CaptureStderr();
    controller.Create();
    const std::string said = testing::internal::GetCapturedStderr();
    EXPECT_EQ(std::count(said.begin(), said.end(), '\n'), c.complaint ? 1 : 0) << said;
    ASSERT_TRUE(controller.LoadSongs());

    // The first draws are the songs the case names, then any. After the first one the file
    // holds it and the remembered songs that are still there (those the case does not draw).
    std::set<std::string> drawn;
    for (size_t i = 0; i < c.drawnFirst.size(); ++i) {
        controller.newSong();
        drawn.insert(controller.currentSong().substr(music.size()));
        if (i > 0)
            continue;
        std::vector<std::string> played = {*drawn.begin()};
        for (const std::string& song : c.library)
            if (!c.drawnFirst.count(song))
                played.push_back(song);
        const std::optional<PlayerMemory> saved = readPlayerMemory(folder / "state");
        ASSERT_TRUE(saved);
        EXPECT_EQ(saved->played, keysOf(played));
        EXPECT_EQ(saved->library.mp3dir, music);
    }
    EXPECT_EQ(drawn, c.drawnFirst);
    controller.Exit();
    EXPECT_EQ(readAll(folder / "options.ini"), options) << "the options file was touched";
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ControllerOverStateFile,
    ::testing::Values(
        StateCase{"missing", [](auto&) { return std::nullopt; }, kSix, kAllSix, true},
        StateCase{"empty", [](auto&) { return std::string(); }, kSix, kAllSix, true},
        StateCase{"garbage", [](auto&) { return std::string(300, '\x7f'); }, kSix, kAllSix, true},
        StateCase{"truncated",
                  [](const std::string& music) {
                      const std::string whole = remembering(music, {"a.mp3", "b.mp3", "c.mp3"});
                      return whole.substr(0, whole.size() - 9);
                  },
                  kSix, kAllSix, true},
        StateCase{"newer",
                  [](const std::string& music) {
                      std::string whole = remembering(music, {"a.mp3", "b.mp3", "c.mp3"});
                      whole[8] = 9;
                      return whole;
                  },
                  kSix, kAllSix, true},
        StateCase{"remembered",
                  [](const std::string& music) {
                      return remembering(music, {"a.mp3", "b.mp3", "c.mp3"});
                  },
                  kSix, kUnheard, false},
        // One remembered song is gone, a new one has come: it joins the songs left.
        StateCase{"songsRemovedAndAdded",
                  [](const std::string& music) {
                      return remembering(music, {"a.mp3", "b.mp3", "c.mp3", "gone.mp3"});
                  },
                  {"a.mp3", "b.mp3", "c.mp3", "d.mp3", "e.mp3", "new.mp3"},
                  {"d.mp3", "e.mp3", "new.mp3"},
                  false},
        StateCase{"folderChanged",
                  [](const std::string& music) {
                      return remembering(music + "other/", {"a.mp3", "b.mp3", "c.mp3"});
                  },
                  kSix, kAllSix, false},
        StateCase{"extensionChanged",
                  [](const std::string& music) {
                      return remembering(music, {"a.mp3", "b.mp3", "c.mp3"}, "*");
                  },
                  kSix, kAllSix, false},
        // Every song heard: a new cycle.
        StateCase{
            "cycleComplete",
            [](const std::string& music) {
                return remembering(music, {"a.mp3", "b.mp3", "c.mp3", "d.mp3", "e.mp3", "f.mp3"});
            },
            kSix, kAllSix, false}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(ControllerVolumeMemory, TheLevelSetLastIsTheLevelAtTheNextStart) {
    ScratchFolder folder;
    folder.File("options.ini", "[Options]\r\nmp3dir=\r\n");
    const auto start = [&](std::shared_ptr<kestrune_test::EngineRecord> record) {
        PlayerControllerSetup setup;
        setup.appFolder = folder.path() + "/";
        setup.engineFactory = kestrune_test::fakeEngineFactory(record);
        auto controller = std::make_unique<PlayerController>(std::move(setup));
        testing::internal::CaptureStderr();
        controller->Create();
        testing::internal::GetCapturedStderr();
        return controller;
    };
    const auto lastVolumeCall = [](const kestrune_test::EngineRecord& record) {
        std::string last;
        for (const std::string& call : record.calls)
            if (call.rfind("SetOutputVolume", 0) == 0)
                last = call;
        return last;
    };

    // No state file: 100.
    auto first = std::make_shared<kestrune_test::EngineRecord>();
    auto controller = start(first);
    EXPECT_EQ(lastVolumeCall(*first), "") << "the engine starts at 100 by itself";

    controller->SetVolume(50);
    controller->Exit();

    auto second = std::make_shared<kestrune_test::EngineRecord>();
    controller = start(second);
    EXPECT_EQ(lastVolumeCall(*second), "SetOutputVolume -1 50 -1");
    controller->sessionEnd();

    // A damaged file: 100 again.
    std::string bytes = readAll(folder / "state");
    bytes[12] = static_cast<char>(101);
    folder.File("state", bytes);
    auto third = std::make_shared<kestrune_test::EngineRecord>();
    controller = start(third);
    EXPECT_EQ(lastVolumeCall(*third), "") << "the engine starts at 100 by itself";
    controller->Exit();
}

} // namespace

namespace {

// The controller over a library of six (empty) songs on the fake engine, with no-repeat on.
class ControllerHistory : public ::testing::Test {
protected:
    void SetUp() override {
        folder.Folder("music");
        for (const std::string& song : kSix)
            folder.File("music/" + song);
        folder.File("options.ini",
                    "[Options]\r\nmp3dir=" + music + "\r\next=mp3\r\nNotRepeatSongs=Yes\r\n");
        PlayerControllerSetup setup;
        setup.appFolder = folder.path() + "/";
        setup.engineFactory = kestrune_test::fakeEngineFactory(record);
        controller = std::make_unique<PlayerController>(std::move(setup));
        testing::internal::CaptureStderr();
        controller->Create();
        testing::internal::GetCapturedStderr();
        ASSERT_TRUE(controller->LoadSongs());
    }

    std::string current() const { return controller->currentSong().substr(music.size()); }
    // The song the engine was told to open last.
    std::string opened() const {
        for (auto it = record->calls.rbegin(); it != record->calls.rend(); ++it)
            if (it->rfind("InputOpen ", 0) == 0)
                return it->substr(10 + music.size());
        return {};
    }
    // What the state file holds once the write put off (if any) has been made.
    size_t playedInCycle() const {
        QDeadlineTimer deadline(5000);
        while (controller->stateWritePending() && !deadline.hasExpired())
            QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        const std::optional<PlayerMemory> saved = readPlayerMemory(folder / "state");
        return saved ? saved->played.size() : 0;
    }
    void report(kestrune::engine::Notification::Kind kind, int state = 0) {
        kestrune::engine::Notification n;
        n.kind = kind;
        n.serial = record->lastSerial;
        n.state = state;
        n.message = "not an audio file";
        controller->audioPlayer()->handleNotification(n);
    }
    void endOfSong() { report(kestrune::engine::Notification::Kind::PlayerState, 3); }
    // The song opened last is heard: its first sound was written.
    void heard() { report(kestrune::engine::Notification::Kind::SoundStarted); }
    // The song opened last cannot be played (the controller goes on with another).
    void broken() { report(kestrune::engine::Notification::Kind::InputError); }

    ScratchFolder folder;
    const std::string music = folder / "music/";
    std::shared_ptr<kestrune_test::EngineRecord> record =
        std::make_shared<kestrune_test::EngineRecord>();
    std::unique_ptr<PlayerController> controller;
};

TEST_F(ControllerHistory, PreviousGoesBackAndNextWalksForwardBeforeDrawing) {
    QSignalSpy canGoBack(controller.get(), &PlayerController::canGoPreviousChanged);
    EXPECT_FALSE(controller->canGoPrevious());
    controller->Previous(); // nothing before the first song
    EXPECT_TRUE(controller->currentSong().empty());

    std::vector<std::string> drawn;
    for (int i = 0; i < 3; ++i) {
        controller->Next();
        heard();
        drawn.push_back(current());
    }
    EXPECT_EQ(opened(), drawn[2]);
    EXPECT_TRUE(controller->canGoPrevious());
    ASSERT_EQ(canGoBack.size(), 1);
    EXPECT_TRUE(canGoBack.last().at(0).toBool());

    controller->Previous();
    EXPECT_EQ(current(), drawn[1]);
    EXPECT_EQ(opened(), drawn[1]);
    controller->Previous();
    EXPECT_EQ(opened(), drawn[0]);
    EXPECT_FALSE(controller->canGoPrevious());
    EXPECT_FALSE(canGoBack.last().at(0).toBool());
    controller->Previous();
    EXPECT_EQ(current(), drawn[0]);
    EXPECT_EQ(playedInCycle(), 3u) << "going back is no new play";

    // Forward through the same songs, by Next and by a song's end; then a new draw.
    controller->Next();
    EXPECT_EQ(opened(), drawn[1]);
    endOfSong();
    EXPECT_EQ(opened(), drawn[2]);
    EXPECT_EQ(playedInCycle(), 3u);
    controller->Next();
    heard();
    const std::string fourth = current();
    EXPECT_EQ(std::count(drawn.begin(), drawn.end(), fourth), 0) << fourth;
    EXPECT_EQ(playedInCycle(), 4u);
    controller->Previous();
    EXPECT_EQ(current(), drawn[2]);
}

TEST_F(ControllerHistory, KeepsTheLastFiveHundredSongs) {
    for (size_t i = 0; i < PlayerController::MaxHistory + 20; ++i) {
        controller->newSong();
        heard();
    }
    size_t back = 0;
    while (controller->canGoPrevious()) {
        controller->Previous();
        ++back;
    }
    EXPECT_EQ(back, PlayerController::MaxHistory - 1);
}

// A program folder that others may write (mode 1777, as a shared copy of the program): another
// user's files there are not this user's state nor index. Their "state", a link to this user's
// notes, is never written through; their "library" is not drawn from (the folder is walked).
TEST(ControllerSharedFolder, IgnoresAndNeverWritesThroughAnotherUsersFiles) {
    if (::geteuid() != 0)
        GTEST_SKIP() << "needs root, to give files to another user";
    constexpr uid_t kOther = 65534;
    ScratchFolder folder;
    ::chmod(folder.path().c_str(), 01777);
    folder.Folder("music");
    const std::string music = folder / "music/";
    for (const std::string& song : kSix)
        folder.File("music/" + song);
    folder.File("options.ini",
                "[Options]\r\nmp3dir=" + music + "\r\next=mp3\r\nNotRepeatSongs=Yes\r\n");
    folder.File("notes", "my notes\n");
    folder.makeSymlink("state", folder / "notes");
    ASSERT_EQ(::lchown((folder / "state").c_str(), kOther, kOther), 0);
    ASSERT_TRUE(writeLibraryCache(folder / "library", {music, "mp3", false}, {music + "b.mp3"}));
    ASSERT_EQ(::chown((folder / "library").c_str(), kOther, kOther), 0);
    const std::string library = readAll(folder / "library");

    auto record = std::make_shared<kestrune_test::EngineRecord>();
    PlayerControllerSetup setup;
    setup.appFolder = folder.path() + "/";
    setup.engineFactory = kestrune_test::fakeEngineFactory(record);
    PlayerController controller(std::move(setup));
    testing::internal::CaptureStderr();
    controller.Create();
    ASSERT_TRUE(controller.LoadSongs());
    EXPECT_EQ(controller.songList()->size(), 6u) << "the other user's index was drawn from";
    for (int i = 0; i < 3; ++i)
        controller.newSong();
    controller.Exit();
    const std::string said = testing::internal::GetCapturedStderr();
    EXPECT_NE(said.find(folder / "state" + ": a link of another user"), std::string::npos) << said;
    EXPECT_NE(said.find(folder / "library" + ": it belongs to another user"), std::string::npos)
        << said;
    EXPECT_NE(said.find("cannot save the player's state"), std::string::npos) << said;
    EXPECT_EQ(readAll(folder / "notes"), "my notes\n");
    EXPECT_EQ(readAll(folder / "library"), library);
    struct stat st {};
    ASSERT_EQ(::lstat((folder / "state").c_str(), &st), 0);
    EXPECT_TRUE(S_ISLNK(st.st_mode));
}

// Song changes in quick succession (a flood of New Song clicks) write the state file at most
// once a second, not once a song; what the last change left is written once that second has
// passed, and at Exit nothing is lost.
TEST(ControllerStateWrites, AFloodOfSongChangesWritesTheStateOnceASecond) {
    ScratchFolder folder;
    folder.Folder("music");
    const std::string music = folder / "music/";
    for (int i = 0; i < 50; ++i)
        folder.File("music/song" + std::to_string(i) + ".mp3");
    folder.File("options.ini",
                "[Options]\r\nmp3dir=" + music + "\r\next=mp3\r\nNotRepeatSongs=Yes\r\n");
    auto record = std::make_shared<kestrune_test::EngineRecord>();
    PlayerControllerSetup setup;
    setup.appFolder = folder.path() + "/";
    setup.engineFactory = kestrune_test::fakeEngineFactory(record);
    PlayerController controller(std::move(setup));
    testing::internal::CaptureStderr();
    controller.Create();
    testing::internal::GetCapturedStderr();
    ASSERT_TRUE(controller.LoadSongs());

    // Each write renames a new file onto "state".
    const int watch = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    ASSERT_GE(watch, 0);
    ASSERT_GE(::inotify_add_watch(watch, folder.path().c_str(), IN_MOVED_TO), 0);
    const auto writes = [watch] {
        int count = 0;
        alignas(inotify_event) char buffer[64 * 1024];
        for (ssize_t n; (n = ::read(watch, buffer, sizeof buffer)) > 0;)
            for (char* at = buffer; at < buffer + n;) {
                const auto* event = reinterpret_cast<const inotify_event*>(at);
                if (event->len > 0 && std::string(event->name) == "state")
                    ++count;
                at += sizeof(inotify_event) + event->len;
            }
        return count;
    };
    const auto playedSaved = [&] {
        const std::optional<PlayerMemory> saved = readPlayerMemory(folder / "state");
        return saved ? saved->played.size() : size_t{0};
    };

    for (int i = 0; i < 40; ++i)
        controller.newSong();
    EXPECT_EQ(writes(), 1) << "the first change is written at once, the others wait";
    EXPECT_EQ(playedSaved(), 1u);
    EXPECT_TRUE(controller.stateWritePending());
    QDeadlineTimer deadline(5000);
    while (controller.stateWritePending() && !deadline.hasExpired())
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    EXPECT_EQ(writes(), 1) << "the put-off write";
    EXPECT_EQ(playedSaved(), 40u);

    for (int i = 0; i < 5; ++i)
        controller.newSong();
    controller.Exit();
    EXPECT_LE(writes(), 2);
    EXPECT_EQ(playedSaved(), 45u) << "songs played just before the end were lost";

    // The session's end (also SIGTERM's road) loses nothing either.
    PlayerControllerSetup again;
    again.appFolder = folder.path() + "/";
    again.engineFactory = kestrune_test::fakeEngineFactory(record);
    PlayerController next(std::move(again));
    testing::internal::CaptureStderr();
    next.Create();
    testing::internal::GetCapturedStderr();
    ASSERT_TRUE(next.LoadSongs());
    for (int i = 0; i < 3; ++i)
        next.newSong();
    EXPECT_TRUE(next.stateWritePending());
    next.sessionEnd();
    EXPECT_EQ(playedSaved(), 48u) << "songs played just before the session's end were lost";
    ::close(watch);
}

// Songs that could not be played never enter the history: Previous and Next walk exactly the
// songs heard, and a song gone from the disk since it was heard leaves it when it fails.
TEST_F(ControllerHistory, PreviousAndNextWalkOnlyWhatWasHeard) {
    // Two of the six cannot be played: each time one is drawn it fails and another is drawn
    // for it, until a good one plays.
    const std::set<std::string> brokenSongs = {"b.mp3", "e.mp3"};
    const auto play = [&] {
        while (brokenSongs.count(current()))
            broken();
        heard();
    };
    std::vector<std::string> heardSongs;
    for (int i = 0; i < 9; ++i) {
        controller->Next();
        play();
        heardSongs.push_back(current());
    }
    std::vector<std::string> back;
    while (controller->canGoPrevious()) {
        controller->Previous();
        heard();
        back.push_back(current());
        EXPECT_EQ(opened(), current());
    }
    EXPECT_EQ(back, std::vector<std::string>(heardSongs.rbegin() + 1, heardSongs.rend()));
    std::vector<std::string> forward;
    for (size_t i = 1; i < heardSongs.size(); ++i) {
        controller->Next();
        forward.push_back(current());
    }
    EXPECT_EQ(forward, std::vector<std::string>(heardSongs.begin() + 1, heardSongs.end()));

    // A chosen file that cannot be played, then the song drawn for it is heard: the first
    // Previous plays the song heard before, not the file.
    controller->PlayFile(folder / "bad.mp3");
    broken();
    play();
    const std::string drawnForIt = current();
    controller->Previous();
    EXPECT_EQ(current(), heardSongs.back());
    controller->Next();
    EXPECT_EQ(current(), drawnForIt);

    // Previous before the song drawn is heard goes back to the one heard last.
    controller->Next();
    EXPECT_NE(current(), drawnForIt);
    controller->Previous();
    EXPECT_EQ(current(), drawnForIt);

    // A new song heard after going back follows the song it cut short, in place of the songs
    // gone back over.
    controller->Previous();
    const std::string cut = current();
    controller->newSong();
    play();
    const std::string fresh = current();
    controller->Previous();
    EXPECT_EQ(current(), cut);
    controller->Next();
    EXPECT_EQ(current(), fresh);

    // A song heard before and deleted since fails when played again: it leaves the history
    // (every place of it there), and going back never meets it again.
    controller->Previous();
    const std::string deleted = current();
    heard();
    ASSERT_EQ(::unlink((music + deleted).c_str()), 0);
    controller->Next();
    controller->Previous();
    ASSERT_EQ(current(), deleted);
    broken(); // a new song is drawn for it
    while (current() == deleted || brokenSongs.count(current()))
        broken(); // the library still names it
    heard();
    for (int i = 0; i < 20 && controller->canGoPrevious(); ++i) {
        controller->Previous();
        EXPECT_NE(current(), deleted);
    }

    // A song that fails after its sound began (a read error on the way) was heard: it stays.
    controller->newSong();
    play();
    const std::string cutShort = current();
    broken();
    play();
    controller->Previous();
    EXPECT_EQ(current(), cutShort);
}

// With broken files among the songs, the song heard last before a cycle ends is not heard
// again first where the next begins, even when the draws between them could not be played;
// every cycle still draws each song once.
TEST_F(ControllerHistory, NoSongIsHeardTwiceInARowAcrossBrokenFilesAtACycleEnd) {
    const std::set<std::string> brokenSongs = {"b.mp3", "e.mp3", "f.mp3"};
    std::vector<std::string> heardSongs;
    std::vector<std::string> drawn;
    QObject::connect(&controller->nowPlaying(), &NowPlaying::changed, [&](NowPlaying::Parts parts) {
        if (parts & NowPlaying::Song)
            drawn.push_back(current());
    });
    for (int i = 0; i < 400; ++i) {
        controller->newSong();
        while (brokenSongs.count(current()))
            broken();
        heard();
        heardSongs.push_back(current());
    }
    for (size_t i = 1; i < heardSongs.size(); ++i)
        ASSERT_NE(heardSongs[i], heardSongs[i - 1]) << "heard " << i;
    for (size_t c = 0; c + 6 <= drawn.size(); c += 6)
        ASSERT_EQ(std::set<std::string>(drawn.begin() + c, drawn.begin() + c + 6), kAllSix)
            << "cycle " << c / 6;
}

} // namespace
