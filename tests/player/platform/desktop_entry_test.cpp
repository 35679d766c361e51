// Desktop-entry escaping, atomic files, mimeapps.list editing and the XDG base folders.

#include "player/platform/desktop_entry.h"
#include "support/files_and_commands.h"

#include <QTemporaryDir>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <gtest/gtest.h>
#include <sstream>
#include <stdexcept>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>
#include <vector>

namespace {

using namespace kestrune::platform::desktop_entry;

using test_support::readFile;
using test_support::run;
using test_support::shellQuote;
using test_support::writeFile;

// Checks how text is escaped for a desktop entry, how a written entry fares with the real
// validator and launcher, how folder trees are made, and how one default application is set in a
// mimeapps.list. The escaping and list-editing tests walk tables of input and expected output, and
// SCOPED_TRACE names the row that failed. Exec values pass two layers: quoteExecArgument quotes
// one argument, and string escaping for the file goes on top. Tests that touch the disk each work
// in a QTemporaryDir of their own, so they share no state and can run in any order.
struct EscapeCase {
    const char* name;
    std::string value;
    std::string escaped;
};

TEST(DesktopEntryEscape, StringValues) {
    // The expected values are raw strings, so \n in them is a backslash and a letter, the two
    // characters that stand in the file. A blank is written as \s only at the ends: " a b "
    // becomes \sa b\s, with its inner blank untouched.
    const EscapeCase cases[] = {
        {"plain", "Kestrune", "Kestrune"},
        {"inner blanks stay", "Mp3 File", "Mp3 File"},
        {"backslash doubled", R"(C:\x)", R"(C:\\x)"},
        {"line ends and tab", "a\nb\tc\rd", R"(a\nb\tc\rd)"},
        {"blanks at both ends", " a b ", R"(\sa b\s)"},
        {"quote, dollar, percent are plain here", "\"$%", "\"$%"},
        {"UTF-8 kept", "M\xC3\xBAsica/\xE2\x99\xAB", "M\xC3\xBAsica/\xE2\x99\xAB"},
        {"empty", "", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(escapeValue(c.value), c.escaped);
    }
}

TEST(DesktopEntryEscape, RefusesWhatAnEntryCannotHold) {
    // Both functions must refuse each of these. C0 AF is a two-byte spelling of "/", which UTF-8
    // forbids, and E2 99 lacks the third byte of its character. The bell and the NUL are valid
    // UTF-8 but control characters. The NUL string needs its length, 4 + 1 + 2 = 7, because the
    // constructor without one would stop at the NUL.
    const std::string bad[] = {
        "latin1 \xE9t\xE9", // not UTF-8
        "overlong \xC0\xAF", "cut \xE2\x99", "bell \x07", std::string("nul \0 x", 7),
    };
    for (const auto& value : bad) {
        SCOPED_TRACE(value);
        EXPECT_THROW(escapeValue(value), std::runtime_error);
        EXPECT_THROW(quoteExecArgument(value), std::runtime_error);
    }
    // Kept out of the table because the two functions differ here: escapeValue writes a line end
    // as \n, while an Exec argument may not hold one.
    EXPECT_THROW(quoteExecArgument("a\nb"), std::runtime_error);
}

TEST(DesktopEntryEscape, ExecArguments) {
    // The result is in double quotes even when nothing in it needs them. Inside, a backslash goes
    // before the quote, dollar, backtick and backslash, and each percent is doubled, so the three
    // in /a%f%% become six.
    const EscapeCase cases[] = {
        {"plain path", "/usr/lib/kestrune/kestrune", R"("/usr/lib/kestrune/kestrune")"},
        {"blank", "/opt/my music/kestrune", R"("/opt/my music/kestrune")"},
        {"quote", R"(/a"b)", R"("/a\"b")"},
        {"dollar and backtick", "/a$HOME`id`", R"("/a\$HOME\`id\`")"},
        {"backslash", R"(/a\b)", R"("/a\\b")"},
        {"percent is no field code", "/a%f%%", R"("/a%%f%%%%")"},
        {"single quote and shell words", "/a'b;c|d&e>f", R"("/a'b;c|d&e>f")"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(quoteExecArgument(c.value), c.escaped);
    }
    // In the file the string escaping comes on top: one backslash of the path is four there.
    EXPECT_EQ(escapeValue(quoteExecArgument(R"(/a\b)")), R"("/a\\\\b")");
}

// What desktop-file-validate accepts, and what a real launcher (GLib's, through "gio launch")
// runs, for program folders whose paths hold the characters the rules treat specially.
TEST(DesktopEntryFile, ValidatesAndLaunchesWithTheExactPath) {
    struct Case {
        std::string folder;
        // False stops the row after the validator, so only the file's form is checked and nothing
        // is started.
        bool launch;
    };
    const Case cases[] = {
        {"it's a \"test\" $HOME \\ `x` ;|&", true},
        // GLib looks the program up before it turns %% back into %, so it refuses such a
        // path however it is written; the file is still what the rules ask for.
        {"100% sure %f", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.folder);
        QTemporaryDir dir;
        ASSERT_TRUE(dir.isValid());
        const std::string folder = dir.path().toStdString() + "/" + c.folder;
        makeFolderTree(folder);
        const std::string program = folder + "/kestrune";
        const std::string record = dir.path().toStdString() + "/record.txt";
        // The script records its working folder, then its own path and each argument in brackets,
        // so a split or altered argument shows. It writes to a .part file and renames it at the
        // end: the wait below looks only for the record's existence and must not find it half
        // written.
        writeFile(program,
                  "#!/bin/sh\n{ pwd; for a in \"$0\" \"$@\"; do echo \"[$a]\"; done; } > " +
                      shellQuote(record + ".part") + " && mv " + shellQuote(record + ".part") +
                      " " + shellQuote(record) + "\n");
        ASSERT_EQ(::chmod(program.c_str(), 0755), 0);

        // Values go in without escapeValue, and Name has a tab and outer blanks to make that
        // matter. %f is appended after quoting, because inside quoteExecArgument its percent would
        // be doubled and it would no longer stand for the opened file.
        const std::string text = formatDesktopEntry({
            {"Type", "Application"},
            {"Name", " Kestrune\ttest "},
            {"Exec", quoteExecArgument(program) + " %f"},
            {"Path", folder + "/"},
            {"MimeType", "audio/mpeg;"},
        });
        const std::string path = dir.path().toStdString() + "/kestrune-test.desktop";
        writeFile(path, text);
        EXPECT_EQ(readFile(path), text);

        const auto [status, output] = run("desktop-file-validate " + shellQuote(path));
        EXPECT_EQ(status, 0) << output << "\n" << text;
        // The validator can print warnings and still exit with 0, so the output must be empty too.
        EXPECT_EQ(output, "") << text;
        if (!c.launch) {
            continue;
        }
        // The blank, $1 and percent sign show whether the song's path is expanded a second time on
        // its way to the program.
        const std::string song = dir.path().toStdString() + "/a song $1 100%.mp3";
        const auto [launched, message] =
            run("gio launch " + shellQuote(path) + " " + shellQuote(song));
        ASSERT_EQ(launched, 0) << message << text;
        // gio may return before the program has finished, so this polls for the record, at most
        // 100 times 50 ms, about 5 seconds.
        for (int i = 0; i < 100 && ::access(record.c_str(), F_OK) != 0; ++i) {
            ::usleep(50000);
        }
        // The first line proves that the Path key set the working folder; pwd prints it without
        // the closing slash.
        EXPECT_EQ(readFile(record), folder + "\n[" + program + "]\n[" + song + "]\n") << text;
    }
}

TEST(DesktopEntryFile, MakeFolders) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    // A plain file in the way is an error both as a parent and as the target itself.
    const std::string blocker = dir.path().toStdString() + "/plain-file";
    writeFile(blocker, "x");
    EXPECT_THROW(makeFolderTree(blocker + "/sub"), std::runtime_error);
    EXPECT_THROW(makeFolderTree(blocker), std::runtime_error);
    EXPECT_THROW(makeFolderTree(""), std::runtime_error);

    const std::string deep = dir.path().toStdString() + "/a/b/c";
    makeFolderTree(deep);
    struct stat info {};
    ASSERT_EQ(::stat(deep.c_str(), &info), 0);
    EXPECT_TRUE(S_ISDIR(info.st_mode));
    // The mask drops the file type bits; what is left must give access to the owner alone.
    EXPECT_EQ(info.st_mode & 0777, 0700u);
    makeFolderTree(deep); // already there: fine
}

// The after text also serves as input for a second call, which must return it unchanged.
struct MimeappsCase {
    const char* name;
    std::string before;
    std::string after;
};

TEST(Mimeapps, SetsTheDefaultAndKeepsEveryOtherLine) {
    const std::string ours = "audio/mpeg=kestrune-mp3.desktop;";
    // Only lines inside [Default Applications] may change: the same key under Added or Removed
    // Associations keeps its value. A replaced line loses the blanks around its key but keeps its
    // own line end, CR LF included.
    const MimeappsCase cases[] = {
        {"no file yet", "", "[Default Applications]\n" + ours + "\n"},
        {"replaces the old default only",
         "# mine\n[Added Associations]\naudio/mpeg=vlc.desktop;\n\n[Default Applications]\n"
         "text/html=firefox.desktop\naudio/mpeg=vlc.desktop;\nimage/png=eog.desktop\n\n"
         "[Removed Associations]\naudio/mpeg=rhythmbox.desktop;\n",
         "# mine\n[Added Associations]\naudio/mpeg=vlc.desktop;\n\n[Default Applications]\n"
         "text/html=firefox.desktop\n" +
             ours +
             "\nimage/png=eog.desktop\n\n"
             "[Removed Associations]\naudio/mpeg=rhythmbox.desktop;\n"},
        {"added at the end of the defaults group, before its blank line",
         "[Default Applications]\ntext/html=firefox.desktop\n\n[Added Associations]\n"
         "audio/mpeg3=x.desktop;\n",
         "[Default Applications]\ntext/html=firefox.desktop\n" + ours +
             "\n\n[Added Associations]\naudio/mpeg3=x.desktop;\n"},
        {"new group after a last line without its end",
         "[Added Associations]\ntext/plain=gedit.desktop;",
         "[Added Associations]\ntext/plain=gedit.desktop;\n\n[Default Applications]\n" + ours +
             "\n"},
        {"blanks around the key, CR LF kept",
         "[Default Applications]\r\n audio/mpeg = vlc.desktop\r\nx/y=z.desktop\r\n",
         "[Default Applications]\r\n" + ours + "\r\nx/y=z.desktop\r\n"},
        {"a key that only begins alike is another key",
         "[Default Applications]\naudio/mpeg3=a.desktop\naudio/mpegurl=b.desktop\n",
         "[Default Applications]\naudio/mpeg3=a.desktop\naudio/mpegurl=b.desktop\n" + ours + "\n"},
        {"a group of that name twice: each holds ours",
         "[Default Applications]\naudio/mpeg=a.desktop\n[Default Applications]\n"
         "audio/mpeg=b.desktop\n",
         "[Default Applications]\n" + ours + "\n[Default Applications]\n" + ours + "\n"},
        {"empty defaults group at the end", "[Default Applications]\n",
         "[Default Applications]\n" + ours + "\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(setDefaultApplication(c.before, "audio/mpeg", "kestrune-mp3.desktop"), c.after);
        // Doing it again changes nothing more.
        EXPECT_EQ(setDefaultApplication(c.after, "audio/mpeg", "kestrune-mp3.desktop"), c.after);
    }
}

TEST(Mimeapps, EditsTheFileInPlace) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const std::string path = dir.path().toStdString() + "/mimeapps.list";
    // The list does not exist yet, so this call has to create it.
    setDefaultApplicationInFile(path, "audio/mpeg", "kestrune-mp3.desktop");
    EXPECT_EQ(readFile(path), "[Default Applications]\naudio/mpeg=kestrune-mp3.desktop;\n");

    writeFile(path, "[Default Applications]\ntext/html=firefox.desktop\n");
    setDefaultApplicationInFile(path, "audio/mpeg", "kestrune-mp3.desktop");
    EXPECT_EQ(readFile(path), "[Default Applications]\ntext/html=firefox.desktop\n"
                              "audio/mpeg=kestrune-mp3.desktop;\n");

    // A list kept elsewhere behind a link (as dotfile managers do) stays a link.
    const std::string real = dir.path().toStdString() + "/dotfiles-mimeapps.list";
    ASSERT_EQ(::rename(path.c_str(), real.c_str()), 0);
    ASSERT_EQ(::symlink(real.c_str(), path.c_str()), 0);
    // Sets another key than before, so the edit is visible: the first line changes and the
    // audio/mpeg line must survive.
    setDefaultApplicationInFile(path, "text/html", "kestrune-html.desktop");
    struct stat info {};
    // lstat describes the link itself; stat would follow it and never report a link.
    ASSERT_EQ(::lstat(path.c_str(), &info), 0);
    EXPECT_TRUE(S_ISLNK(info.st_mode));
    EXPECT_EQ(readFile(real), "[Default Applications]\ntext/html=kestrune-html.desktop;\n"
                              "audio/mpeg=kestrune-mp3.desktop;\n");
}

// A list that is a FIFO, or a link to one or to a device, is neither waited on nor replaced.
TEST(Mimeapps, LeavesWhatIsNoRegularFileAsItIs) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const std::string folder = dir.path().toStdString();
    // Nobody has the other end open, so a plain blocking open would hang the test instead of
    // failing it.
    ASSERT_EQ(::mkfifo((folder + "/fifo").c_str(), 0600), 0);
    // The order matters: the checks below pick the FIFO itself as the first path and the link to
    // the device as the third.
    const std::string paths[] = {folder + "/fifo", folder + "/link-to-fifo",
                                 folder + "/link-to-null"};
    ASSERT_EQ(::symlink((folder + "/fifo").c_str(), paths[1].c_str()), 0);
    // A device node of its own (a copy of /dev/null's), so that a fault harms nothing else.
    const bool node = ::mknod((folder + "/null").c_str(), S_IFCHR | 0666, ::makedev(1, 3)) == 0;
    ASSERT_EQ(::symlink(node ? (folder + "/null").c_str() : "/dev/null", paths[2].c_str()), 0);
    for (const std::string& path : paths) {
        SCOPED_TRACE(path);
        if (path == paths[2] && !node)
            continue; // not as a user who may not make device nodes: /dev/null is not a toy
        EXPECT_THROW(setDefaultApplicationInFile(path, "audio/mpeg", "kestrune-mp3.desktop"),
                     std::runtime_error);
        struct stat info {};
        ASSERT_EQ(::lstat(path.c_str(), &info), 0);
        // Only the first path is no link, so both links must still be links after the refused
        // call.
        EXPECT_EQ(S_ISLNK(info.st_mode), path != paths[0]);
    }
    struct stat info {};
    // An intact link says nothing about its target, so the node is looked at as well.
    if (node) {
        ASSERT_EQ(::lstat((folder + "/null").c_str(), &info), 0);
        EXPECT_TRUE(S_ISCHR(info.st_mode));
    }
    // This FIFO is also what the second path links to, so one check covers both rows.
    ASSERT_EQ(::lstat(paths[0].c_str(), &info), 0);
    EXPECT_TRUE(S_ISFIFO(info.st_mode));
}

} // namespace
