// Folder names with and without their closing "/": the root and an unnamed folder keep their
// meaning, however many slashes a user or an environment variable added. A path's file name:
// what follows its last "/", bytes as they are (":" and "\" are ordinary characters).

#include "player/platform/folder_path.h"

#include <gtest/gtest.h>
#include <string>

namespace {

using kestrune::platform::fileNameOf;
using kestrune::platform::withoutTrailingSlashes;
using kestrune::platform::withTrailingSlash;

struct FolderCase {
    std::string given;
    std::string with;
    std::string without;
};

class FolderPath : public ::testing::TestWithParam<FolderCase> {};

TEST_P(FolderPath, OneClosingSlashOrNone) {
    EXPECT_EQ(withTrailingSlash(GetParam().given), GetParam().with);
    EXPECT_EQ(withoutTrailingSlashes(GetParam().given), GetParam().without);
}

INSTANTIATE_TEST_SUITE_P(Folders, FolderPath,
                         ::testing::Values(FolderCase{"", "", ""}, FolderCase{"/", "/", "/"},
                                           FolderCase{"///", "///", "/"},
                                           FolderCase{"/music", "/music/", "/music"},
                                           FolderCase{"/music/", "/music/", "/music"},
                                           FolderCase{"/music//", "/music//", "/music"},
                                           FolderCase{"music", "music/", "music"},
                                           FolderCase{"/a b/ü/", "/a b/ü/", "/a b/ü"}));

TEST(FileName, IsWhatFollowsTheLastSlash) {
    const struct {
        std::string path;
        std::string name;
    } cases[] = {
        {"/music/a/song.mp3", "song.mp3"},
        {"song.mp3", "song.mp3"},
        {"/music/a/", ""},
        {"/", ""},
        {"", ""},
        {"/music/c:\\d.mp3", "c:\\d.mp3"},
        {"/music/caf\xE9.mp3", "caf\xE9.mp3"},
        {"//two//slashes", "slashes"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(fileNameOf(c.path), c.name) << c.path;
}

} // namespace
