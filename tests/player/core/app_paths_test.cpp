// Where the program finds its folder and its options file, and the hand-over's absolute path.

#include "player/core/app_paths.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

namespace fs = std::filesystem;

TEST(AppPathsTest, TheProgramFolderIsTheFolderOfTheRunningFile) {
    const std::string folder = programFolder();
    ASSERT_FALSE(folder.empty());
    EXPECT_EQ(folder.back(), '/');
    EXPECT_EQ(fs::canonical("/proc/self/exe").parent_path().string() + "/", folder);
}

TEST(AppPathsTest, OptionsLiveBesideTheProgramWhenItsFolderIsWritable) {
    const fs::path base =
        fs::temp_directory_path() / ("kestrune-paths-" + std::to_string(getpid()));
    fs::create_directories(base / "program");
    EXPECT_EQ(optionsFilePath(base.string() + "/program/"), base.string() + "/program/options.ini");

    // Otherwise in the configuration folder, which is made.
    ::setenv("XDG_CONFIG_HOME", (base / "config").c_str(), 1);
    EXPECT_EQ(optionsFilePath("/nonexistent-kestrune/"),
              (base / "config" / "kestrune" / "options.ini").string());
    EXPECT_TRUE(fs::is_directory(base / "config" / "kestrune"));

    ::unsetenv("XDG_CONFIG_HOME");
    const char* oldHome = std::getenv("HOME");
    const std::string savedHome = oldHome ? oldHome : "";
    ::setenv("HOME", (base / "home").c_str(), 1);
    EXPECT_EQ(optionsFilePath("/nonexistent-kestrune/"),
              (base / "home" / ".config" / "kestrune" / "options.ini").string());
    ::setenv("HOME", savedHome.c_str(), 1);
    fs::remove_all(base);
}

// An installed program folder (<prefix>/lib/kestrune/ with <prefix>/bin/kestrune leading to
// the program) gets no options file even when root may write it, so that removing the
// package finds the folder as it was installed; an options file already there stays in use.
TEST(AppPathsTest, AnInstalledProgramFolderGetsNoNewOptionsFile) {
    const fs::path base =
        fs::temp_directory_path() / ("kestrune-installed-" + std::to_string(getpid()));
    const fs::path folder = base / "usr" / "lib" / "kestrune";
    fs::create_directories(folder);
    fs::create_directories(base / "usr" / "bin");
    std::ofstream(folder / "kestrune") << "program";
    ::setenv("XDG_CONFIG_HOME", (base / "config").c_str(), 1);
    const std::string config = (base / "config" / "kestrune" / "options.ini").string();
    const std::string app = folder.string() + "/";

    // No bin/kestrune: a copy that happens to be called lib/kestrune keeps its options.
    EXPECT_EQ(optionsFilePath(app), app + "options.ini");
    // bin/kestrune is another file: not this program's install.
    std::ofstream(base / "usr" / "bin" / "kestrune") << "another";
    EXPECT_EQ(optionsFilePath(app), app + "options.ini");
    fs::remove(base / "usr" / "bin" / "kestrune");
    fs::create_symlink("../lib/kestrune/kestrune", base / "usr" / "bin" / "kestrune");
    EXPECT_EQ(optionsFilePath(app), config) << "installed: the config folder";
    std::ofstream(folder / "options.ini") << "[Options]\r\n";
    EXPECT_EQ(optionsFilePath(app), app + "options.ini") << "an earlier version's file";

    ::unsetenv("XDG_CONFIG_HOME");
    fs::remove_all(base);
}

// With neither HOME nor XDG_CONFIG_HOME, the options go to a folder in TMPDIR (or /tmp) that
// anyone could have made first: only a private folder of this user's own is used.
TEST(AppPathsTest, WithoutAHomeTheOptionsFolderIsAPrivateOneOrNone) {
    const fs::path base =
        fs::temp_directory_path() / ("kestrune-fallback-" + std::to_string(getpid()));
    const std::string folder = (base / ("kestrune-" + std::to_string(::geteuid()))).string();
    const char* oldHome = std::getenv("HOME");
    const std::string savedHome = oldHome ? oldHome : "";
    const char* oldTmp = std::getenv("TMPDIR");
    const std::string savedTmp = oldTmp ? oldTmp : "";
    ::unsetenv("HOME");
    ::unsetenv("XDG_CONFIG_HOME");
    ::setenv("TMPDIR", base.c_str(), 1);

    const bool root = ::geteuid() == 0;
    const struct {
        const char* what;
        std::function<void()> make;
        const char* refusal; // nullptr: the folder is used
    } cases[] = {
        {"made afresh", [] {}, nullptr},
        {"ours already", [&] { ::mkdir(folder.c_str(), 0700); }, nullptr},
        {"ours but open to others",
         [&] {
             ::mkdir(folder.c_str(), 0700);
             ::chmod(folder.c_str(), 0755);
         },
         "is open to other users"},
        {"a link to a private folder of ours",
         [&] {
             fs::create_directory(base / "elsewhere");
             ::chmod((base / "elsewhere").c_str(), 0700);
             fs::create_directory_symlink(base / "elsewhere", folder);
         },
         "is not a folder"},
        {"a file", [&] { std::ofstream(folder) << "x"; }, "is not a folder"},
        {"another user's, with their options in it",
         [&] {
             ::mkdir(folder.c_str(), 0700);
             std::ofstream(folder + "/options.ini") << "[Options]\nmp3dir=/their/music\n";
             if (::chown(folder.c_str(), 65534, 65534) != 0)
                 ADD_FAILURE() << "chown";
         },
         "belongs to another user"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        if (std::string(c.what).find("another user") != std::string::npos && !root)
            continue; // only root can give a folder away
        fs::remove_all(base);
        fs::create_directories(base);
        c.make();
        if (c.refusal == nullptr) {
            EXPECT_EQ(optionsFilePath("/nonexistent-kestrune/"), folder + "/options.ini");
            struct stat st {};
            ASSERT_EQ(::lstat(folder.c_str(), &st), 0);
            EXPECT_TRUE(S_ISDIR(st.st_mode));
            EXPECT_EQ(st.st_mode & 0777, 0700u);
            EXPECT_EQ(st.st_uid, ::geteuid());
            continue;
        }
        try {
            const std::string path = optionsFilePath("/nonexistent-kestrune/");
            ADD_FAILURE() << "used " << path;
        } catch (const NoOptionsFolder& e) {
            const std::string text = e.what();
            EXPECT_NE(text.find("nowhere to keep the options"), std::string::npos) << text;
            EXPECT_NE(text.find(folder + " " + c.refusal), std::string::npos) << text;
        }
    }
    // The program's own writable folder still comes first.
    fs::create_directories(base / "program");
    EXPECT_EQ(optionsFilePath((base / "program").string() + "/"),
              (base / "program" / "options.ini").string());

    fs::remove_all(base);
    ::setenv("HOME", savedHome.c_str(), 1);
    if (oldTmp)
        ::setenv("TMPDIR", savedTmp.c_str(), 1);
    else
        ::unsetenv("TMPDIR");
}

TEST(AppPathsTest, ARelativeArgumentIsMadeAbsoluteAgainstTheWorkingFolder) {
    const std::string cwd = fs::current_path().string();
    const std::string prefix = cwd == "/" ? "/" : cwd + "/";
    struct Case {
        std::string in, out;
    };
    for (const Case& c :
         {Case{"/abs/song.mp3", "/abs/song.mp3"}, Case{"song.mp3", prefix + "song.mp3"},
          Case{"../up/a b.mp3", prefix + "../up/a b.mp3"},
          Case{"caf\xe9.mp3", prefix + "caf\xe9.mp3"}}) {
        SCOPED_TRACE(c.in);
        EXPECT_EQ(absolutePathOf(c.in), c.out);
    }
}
