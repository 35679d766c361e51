// Folder names with and without their closing "/": the root and an unnamed folder keep their
// meaning, however many slashes a user or an environment variable added.

#include "player/platform/folder_path.h"

#include <gtest/gtest.h>
#include <string>

namespace {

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

} // namespace
