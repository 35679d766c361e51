// Where the program finds its folder and its options file, and the hand-over's absolute path.

#include "core/app_paths.h"

#include <cstdlib>
#include <filesystem>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

namespace fs = std::filesystem;

// Compares the path functions' plain strings with paths built from the real file system, working
// folder and environment. The options test changes process-wide variables, so its steps depend on
// their order: XDG_CONFIG_HOME is tried first, then removed so that HOME decides.
TEST(AppPathsTest, TheProgramFolderIsTheFolderOfTheRunningFile) {
    const std::string folder = ProgramFolder();
    ASSERT_FALSE(folder.empty());
    EXPECT_EQ(folder.back(), '/');
    EXPECT_EQ(fs::canonical("/proc/self/exe").parent_path().string() + "/", folder);
}

TEST(AppPathsTest, OptionsLiveBesideTheProgramWhenItsFolderIsWritable) {
    // The process id keeps simultaneous runs out of each other's folders.
    const fs::path base =
        fs::temp_directory_path() / ("kestrune-paths-" + std::to_string(getpid()));
    fs::create_directories(base / "program");
    EXPECT_EQ(OptionsFilePath(base.string() + "/program/"), base.string() + "/program/options.ini");

    // Otherwise in the configuration folder, which is made.
    ::setenv("XDG_CONFIG_HOME", (base / "config").c_str(), 1);
    // This program folder does not exist, and neither does base/config yet, so the call itself has
    // to create both levels.
    EXPECT_EQ(OptionsFilePath("/nonexistent-kestrune/"),
              (base / "config" / "kestrune" / "options.ini").string());
    EXPECT_TRUE(fs::is_directory(base / "config" / "kestrune"));

    ::unsetenv("XDG_CONFIG_HOME");
    const char* oldHome = std::getenv("HOME");
    // Copied, because a later setenv may invalidate the pointer getenv returned.
    const std::string savedHome = oldHome ? oldHome : "";
    ::setenv("HOME", (base / "home").c_str(), 1);
    EXPECT_EQ(OptionsFilePath("/nonexistent-kestrune/"),
              (base / "home" / ".config" / "kestrune" / "options.ini").string());
    ::setenv("HOME", savedHome.c_str(), 1);
    fs::remove_all(base);
}

TEST(AppPathsTest, ARelativeArgumentIsMadeAbsoluteAgainstTheWorkingFolder) {
    const std::string cwd = fs::current_path().string();
    // The root already ends in a slash; adding another would expect "//song.mp3".
    const std::string prefix = cwd == "/" ? "/" : cwd + "/";
    struct Case {
        std::string in, out;
    };
    // Joining is purely textual: "../" stays unresolved, and the lone byte E9, which is not valid
    // UTF-8, must come through unchanged.
    for (const Case& c :
         {Case{"/abs/song.mp3", "/abs/song.mp3"}, Case{"song.mp3", prefix + "song.mp3"},
          Case{"../up/a b.mp3", prefix + "../up/a b.mp3"},
          Case{"caf\xe9.mp3", prefix + "caf\xe9.mp3"}}) {
        SCOPED_TRACE(c.in);
        EXPECT_EQ(AbsolutePath(c.in), c.out);
    }
}
