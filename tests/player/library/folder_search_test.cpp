#include "player/library/folder_search.h"
#include "support/scratch_folder.h"

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <gtest/gtest.h>
#include <map>
#include <string>
#include <vector>

using test_support::ScratchFolder;

namespace {

TEST(matchesExtension, ComparesTheLastExtensionIgnoringAsciiCase) {
    const struct {
        const char* name;
        const char* ext;
        bool expected;
    } cases[] = {
        {"Song.MP3", "mp3", true},
        {"a.b.mp3", "mp3", true},
        {".mp3", "mp3", true},
        {"song.Mp3", "mP3", true},
        {"mp3", "mp3", false},
        {"song.mp3.bak", "mp3", false},
        {"song.xmp3", "mp3", false},
        {"song.mp3", "mp", false},
        {"song.mp3", ".mp3", false},
        {"song..mp3", ".mp3", false},
        {"song.mp3", "*", true},
        {"no extension", "*", true},
        {"\xe9t\xe9.MP3", "mp3", true},
        {"song.\xc9", "\xe9", false}, // ASCII letters only
        {"song.", "", true},
        {"song", "", false},
        // A list: any of its entries, each by the rules above.
        {"a.FLAC", "mp3;flac;ogg", true},
        {"a.ogg", "mp3;flac;ogg", true},
        {"a.mp3", "mp3;flac;ogg", true},
        {"a.opus", "mp3;flac;ogg", false},
        {"a.flac.txt", "mp3;flac", false},
        {"a.mp3;flac", "mp3;flac", false},
        {"a.wv", "flac;*", true},
        {"a.flac", "mp3; flac", false}, // no trimming: " flac" is its own extension
        {"a.", "mp3;", true},           // an empty entry matches as an empty Ext does
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.name) + " / " + c.ext);
        EXPECT_EQ(matchesExtension(c.name, c.ext), c.expected);
    }
}

// One tree for the searches: songs at the top and deeper down, names that only look like
// songs, hidden and system entries, links to files and folders, a link loop, links into the
// kernel's pseudo file systems.
class FolderSearchTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        tree = new ScratchFolder;
        const ScratchFolder& t = *tree;
        for (const char* name : {"Song.MP3", "a.b.mp3", ".mp3", "mp3", "song.mp3.bak", "notes.txt",
                                 ".hidden.mp3", "\xff\xfe non-UTF-8.mp3"})
            t.File(name, "x");
        t.makeFifo("fifo.mp3");
        t.makeSocket("socket.mp3");
        t.makeSymlink("dangling.mp3", "nowhere.mp3");
        t.makeSymlink("link.mp3", "a.b.mp3");
        t.makeSymlink("fifo-link.mp3", "fifo.mp3");
        t.Folder(".hidden-folder");
        t.File(".hidden-folder/inside.mp3");
        t.Folder("sub/deep");
        t.File("sub/deep/x.mp3");
        t.File("sub/first.mp3");
        t.makeSymlink("sub/loop", "..");
        t.makeSymlink("sub/self", ".");
        t.makeSymlink("linked-folder", "sub/deep");
        t.makeSymlink("proc", "/proc");
        t.makeSymlink("sys", "/sys");
        t.Folder("empty");
        t.Folder("only-sub/inner");
        t.File("only-sub/inner/y.mp3");
        t.Folder("folder.mp3"); // a folder is never a song
    }
    static void TearDownTestSuite() {
        delete tree;
        tree = nullptr;
    }

    static std::string rootFolder() { return tree->path() + "/"; }
    static std::vector<std::string> sortedCopy(std::vector<std::string> v) {
        std::sort(v.begin(), v.end());
        return v;
    }
    // The files the paths lead to, by their real names: a song reached through a link and the
    // same song under its own name count as one.
    static std::vector<std::string> realFiles(const std::vector<std::string>& paths) {
        std::vector<std::string> real;
        for (const std::string& path : paths)
            real.push_back(std::filesystem::canonical(path).string());
        return sortedCopy(real);
    }

    static ScratchFolder* tree;
};
ScratchFolder* FolderSearchTest::tree = nullptr;

TEST_F(FolderSearchTest, FindsWhatMatchesAndNothingHiddenOrSystem) {
    struct Case {
        const char* what;
        std::string folder;
        std::string ext;
        bool recurse;
        std::vector<std::string> expected; // relative to the tree
    };
    // Real names: link.mp3 is a.b.mp3, linked-folder is sub/deep; each is listed once.
    const std::vector<std::string> topSongs = {"Song.MP3", "\xff\xfe non-UTF-8.mp3", "a.b.mp3"};
    const std::vector<std::string> allSongs = {"Song.MP3",       "\xff\xfe non-UTF-8.mp3",
                                               "a.b.mp3",        "only-sub/inner/y.mp3",
                                               "sub/deep/x.mp3", "sub/first.mp3"};
    const Case cases[] = {
        {"top folder only", rootFolder(), "mp3", false, topSongs},
        {"extension in other case", rootFolder(), "MP3", false, topSongs},
        {"without the trailing delimiter", tree->path(), "mp3", false, topSongs},
        {"every depth, links followed, loops cut", rootFolder(), "mp3", true, allSongs},
        {"every file",
         rootFolder(),
         "*",
         false,
         {"Song.MP3", "\xff\xfe non-UTF-8.mp3", "a.b.mp3", "mp3", "notes.txt", "song.mp3.bak"}},
        {"other extension", rootFolder(), "bak", true, {"song.mp3.bak"}},
        {"an extension with its dot", rootFolder(), ".mp3", true, {}},
        {"songs only in subfolders", rootFolder() + "only-sub/", "mp3", false, {}},
        {"songs only in subfolders, recursing",
         rootFolder() + "only-sub/",
         "mp3",
         true,
         {"only-sub/inner/y.mp3"}},
        {"an empty folder", rootFolder() + "empty/", "*", true, {}},
        {"no folder named (never the root)", "", "*", true, {}},
        {"a missing folder", rootFolder() + "missing/", "*", true, {}},
        {"a file as folder", rootFolder() + "Song.MP3/", "*", true, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<std::string> found;
        FindFiles(c.folder, c.ext, c.recurse, found);
        std::vector<std::string> expected;
        for (const std::string& relative : c.expected)
            expected.push_back(rootFolder() + relative);
        EXPECT_EQ(realFiles(found), realFiles(expected));
        EXPECT_EQ(found.size(), expected.size());
        for (const std::string& path : found)
            EXPECT_EQ(path.compare(0, c.folder.size(), c.folder), 0) << path;
        EXPECT_EQ(HasFiles(c.folder, c.ext, c.recurse), !expected.empty());
    }
}

TEST_F(FolderSearchTest, AppendsWithoutClearing) {
    std::vector<std::string> list = {"kept"};
    FindFiles(rootFolder() + "sub/", "mp3", false, list);
    EXPECT_EQ(list, (std::vector<std::string>{"kept", rootFolder() + "sub/first.mp3"}));
    // Songs met twice are dropped from what this call added alone, in order.
    FindFiles(rootFolder(), "mp3", false, list);
    ASSERT_EQ(list.size(), 5u);
    EXPECT_EQ(std::vector<std::string>(list.begin(), list.begin() + 2),
              (std::vector<std::string>{"kept", rootFolder() + "sub/first.mp3"}));
    EXPECT_EQ(realFiles({list.begin() + 2, list.end()}),
              realFiles({rootFolder() + "Song.MP3", rootFolder() + "\xff\xfe non-UTF-8.mp3",
                         rootFolder() + "a.b.mp3"}));
}

// Depth first: the songs below a subfolder stand together, where the subfolder was met.
TEST_F(FolderSearchTest, ASubfoldersSongsStandTogether) {
    std::vector<std::string> found;
    FindFiles(rootFolder(), "*", true, found);
    std::map<std::string, std::vector<size_t>> positions;
    for (size_t i = 0; i < found.size(); ++i) {
        for (size_t slash = found[i].find('/', rootFolder().size()); slash != std::string::npos;
             slash = found[i].find('/', slash + 1))
            positions[found[i].substr(0, slash + 1)].push_back(i);
    }
    ASSERT_FALSE(positions.empty());
    for (const auto& [folder, indices] : positions) {
        SCOPED_TRACE(folder);
        EXPECT_EQ(indices.back() - indices.front() + 1, indices.size());
    }
}

// Levels of folders where each holds two links to the next: a walk that follows every link
// meets the deepest folder 2^levels times. Each folder is walked once, each song listed once,
// also a song that has further hard links and links in other folders.
TEST(FolderSearch, LinkTreesAreWalkedOnceAndSongsListedOnce) {
    ScratchFolder tree;
    constexpr int kLevels = 25;
    for (int level = 0; level < kLevels; ++level) {
        const std::string folder = "level" + std::to_string(level);
        tree.Folder(folder);
        tree.File(folder + "/song" + std::to_string(level) + ".mp3", "x");
        if (level + 1 < kLevels) {
            const std::string next = "../level" + std::to_string(level + 1);
            tree.makeSymlink(folder + "/left", next);
            tree.makeSymlink(folder + "/right", next);
        }
    }
    ASSERT_EQ(::link((tree / "level3/song3.mp3").c_str(), (tree / "level0/hard.mp3").c_str()), 0);
    tree.makeSymlink("level1/soft.mp3", "../level2/song2.mp3");

    const auto start = std::chrono::steady_clock::now();
    std::vector<std::string> found;
    FindFiles(tree / "level0/", "mp3", true, found);
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(2));
    std::vector<std::string> names;
    for (const std::string& path : found)
        names.push_back(std::filesystem::canonical(path).filename().string());
    std::sort(names.begin(), names.end());
    names.erase(std::unique(names.begin(), names.end()), names.end());
    EXPECT_EQ(found.size(), static_cast<size_t>(kLevels));
    EXPECT_EQ(names.size(), found.size()); // no song twice, under any of its names
    EXPECT_TRUE(HasFiles(tree / "level0/", "mp3", true));
}

TEST(FolderSearch, PseudoFileSystemsAreNotSearched) {
    std::vector<std::string> found;
    FindFiles("/proc/self/", "*", true, found);
    EXPECT_TRUE(found.empty());
    EXPECT_FALSE(HasFiles("/sys/", "*", true));
}

// Folders the user may not read are passed over; the rest of the walk goes on. Run as an
// unprivileged user, since root may read them all.
TEST(FolderSearch, FoldersThatCannotBeReadArePassedOver) {
    ScratchFolder tree;
    tree.File("a.mp3");
    tree.Folder("locked");
    tree.File("locked/b.mp3");
    tree.Folder("listing-denied");
    tree.File("listing-denied/c.mp3");
    tree.Folder("z-after");
    tree.File("z-after/d.mp3");
    ::chmod((tree / "locked").c_str(), 0);
    ::chmod((tree / "listing-denied").c_str(), 0311);

    const std::string root = tree.path() + "/";
    const std::string result = test_support::runInChild(
        [&] {
            std::vector<std::string> found;
            FindFiles(root, "mp3", true, found);
            std::sort(found.begin(), found.end());
            std::string text;
            for (const std::string& path : found)
                text += path + "\n";
            text += HasFiles(root + "locked/", "mp3", true) ? "locked: yes\n" : "locked: no\n";
            text +=
                HasFiles(root + "listing-denied/", "mp3", false) ? "denied: yes\n" : "denied: no\n";
            return text;
        },
        true);
    EXPECT_EQ(result,
              root + "a.mp3\n" + root + "z-after/d.mp3\n" + "locked: no\n" + "denied: no\n");
}

} // namespace
