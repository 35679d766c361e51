// What the state file keeps of the no-repeat cycle and the volume: each case is the file at
// start, the libraries built, the songs drawn since and the volume set, and what the file holds
// after the next write. The songs are names only; nothing here reads them.

#include "player/core/cycle_memory.h"
#include "player/core/random_engine.h"
#include "tests/support/scratch_folder.h"

#include <algorithm>
#include <gtest/gtest.h>
#include <sys/stat.h>

using test_support::ScratchFolder;

namespace {

const std::string kMusic = "/music/";
const std::vector<std::string> kNames = {"a.mp3", "b.mp3", "c.mp3", "d.mp3"};
const LibrarySettings kLibrary{kMusic, "mp3", false};

PlayerMemory memory(const LibrarySettings& library, const std::vector<std::string>& played,
                    std::optional<int> volume) {
    PlayerMemory m;
    m.library = library;
    m.volume = volume;
    for (const std::string& name : played)
        m.played.push_back(songKey(name));
    std::sort(m.played.begin(), m.played.end());
    return m;
}

struct KeepCase {
    const char* name;
    std::optional<PlayerMemory> file;          // the state file at start; nothing: none
    std::vector<LibrarySettings> built; // libraries built from kNames in kMusic, in turn
    bool fromIndex = false;                    // kLibrary's songs are drawn from its index
    bool noRepeat = true;
    std::vector<std::string> drawn; // since the last build, or from the index
    std::optional<int> volume;      // set by the user
    PlayerMemory kept;
};

class CycleKept : public ::testing::TestWithParam<KeepCase> {};

TEST_P(CycleKept, ByTheNextWrite) {
    const KeepCase& c = GetParam();
    ScratchFolder folder;
    const std::string state = folder / "state";
    if (c.file) {
        ASSERT_TRUE(writePlayerMemory(state, *c.file));
    }

    std::vector<std::string> songs;
    for (const std::string& name : kNames)
        songs.push_back(kMusic + name);
    const std::vector<std::string> none;
    TRandomEngine random(7);
    random.NoRepeat = c.noRepeat;
    CycleMemory::Current now;
    CycleMemory cycle([&] { return std::optional<CycleMemory::Current>(now); });
    testing::internal::CaptureStderr(); // a missing file is said
    cycle.read(state);
    testing::internal::GetCapturedStderr();

    for (const LibrarySettings& library : c.built) {
        random.Reset();
        random.SetMin(0);
        random.SetMax(static_cast<int32_t>(songs.size()) - 1);
        cycle.restore(library, songs, random);
        now.library = library;
        now.songs = &songs;
        now.random = &random;
    }
    std::vector<uint64_t> drawnFromIndex;
    if (c.fromIndex) {
        now.library = kLibrary;
        now.drawingFromIndex = true;
        now.songs = &none;
        now.random = &random;
        now.drawnFromIndex = &drawnFromIndex;
    }
    for (const std::string& name : c.drawn) {
        if (c.fromIndex)
            drawnFromIndex.push_back(songKey(name));
        else
            random.markPlayed(static_cast<int32_t>(std::find(kNames.begin(), kNames.end(), name) -
                                                   kNames.begin()));
    }
    now.volume = c.volume;
    cycle.writeNow();

    EXPECT_EQ(readPlayerMemory(state), c.kept);
    // Written again with nothing changed: the file stays as it is.
    struct stat before {};
    ASSERT_EQ(::stat(state.c_str(), &before), 0);
    cycle.writeNow();
    struct stat after {};
    ASSERT_EQ(::stat(state.c_str(), &after), 0);
    EXPECT_EQ(after.st_ino, before.st_ino);
}

const LibrarySettings kOtherFolder{"/music/other/", "mp3", false};
const LibrarySettings kOtherExt{kMusic, "mp3;flac", false};
const LibrarySettings kSubfolders{kMusic, "mp3", true};

INSTANTIATE_TEST_SUITE_P(
    Cases, CycleKept,
    ::testing::Values(
        KeepCase{"noFileNothingBuilt", {}, {}, false, true, {}, 55, memory({}, {}, 55)},
        // A start that never found songs (the folder question given up) loses nothing.
        KeepCase{"nothingBuiltKeepsTheLastRun",
                 memory(kLibrary, {"a.mp3", "b.mp3"}, 40),
                 {},
                 false,
                 true,
                 {},
                 {},
                 memory(kLibrary, {"a.mp3", "b.mp3"}, 40)},
        KeepCase{"nothingBuiltWithTheVolumeSet",
                 memory(kLibrary, {"a.mp3"}, 40),
                 {},
                 false,
                 true,
                 {},
                 70,
                 memory(kLibrary, {"a.mp3"}, 70)},
        KeepCase{"theSameLibraryGoesOnWithTheCycle",
                 memory(kLibrary, {"a.mp3", "b.mp3"}, 40),
                 {kLibrary},
                 false,
                 true,
                 {"c.mp3"},
                 {},
                 memory(kLibrary, {"a.mp3", "b.mp3", "c.mp3"}, 40)},
        // Songs of the last run that are gone are not kept.
        KeepCase{"songsGoneSinceAreDropped",
                 memory(kLibrary, {"a.mp3", "gone.mp3"}, 40),
                 {kLibrary},
                 false,
                 true,
                 {},
                 {},
                 memory(kLibrary, {"a.mp3"}, 40)},
        KeepCase{"anotherFolderStartsItsOwn",
                 memory(kOtherFolder, {"a.mp3", "b.mp3"}, 40),
                 {kLibrary},
                 false,
                 true,
                 {"c.mp3"},
                 {},
                 memory(kLibrary, {"c.mp3"}, 40)},
        KeepCase{"anotherExtensionStartsItsOwn",
                 memory(kOtherExt, {"a.mp3", "b.mp3"}, 40),
                 {kLibrary},
                 false,
                 true,
                 {"c.mp3"},
                 {},
                 memory(kLibrary, {"c.mp3"}, 40)},
        KeepCase{"theSubfolderSwitchStartsItsOwn",
                 memory(kLibrary, {"a.mp3", "b.mp3"}, 40),
                 {kSubfolders},
                 false,
                 true,
                 {"c.mp3"},
                 {},
                 memory(kSubfolders, {"c.mp3"}, 40)},
        // Only the first library carries the last run's cycle.
        KeepCase{"aLibraryBuiltAgainStartsItsOwn",
                 memory(kLibrary, {"a.mp3", "b.mp3"}, 40),
                 {kOtherExt, kLibrary},
                 false,
                 true,
                 {"c.mp3"},
                 {},
                 memory(kLibrary, {"c.mp3"}, 40)},
        KeepCase{"withRepeatsNothingIsKept",
                 memory(kLibrary, {"a.mp3", "b.mp3"}, 40),
                 {kLibrary},
                 false,
                 false,
                 {"c.mp3"},
                 30,
                 memory(kLibrary, {}, 30)},
        // While the index is drawn from: the last run's cycle and the songs drawn since.
        KeepCase{"fromTheIndex",
                 memory(kLibrary, {"a.mp3", "b.mp3"}, 40),
                 {},
                 true,
                 true,
                 {"c.mp3", "a.mp3"},
                 {},
                 memory(kLibrary, {"a.mp3", "b.mp3", "c.mp3"}, 40)}),
    [](const auto& info) { return std::string(info.param.name); });

} // namespace
