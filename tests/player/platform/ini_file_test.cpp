/*
 * Checks how ini files are read, edited and saved, and how whole files are replaced on disk
 * without a half-written state. An IniFile takes its contents from a path, writeString edits them
 * in memory, and the disk changes at Save, so the tests compare fileContents with the expected
 * text before saving and the file itself afterwards. The later tests call the write functions
 * directly and look at owners, modes, links and leftover names as well as contents. Work that
 * needs another user, a resource limit or an ignored signal runs in a child process, which keeps
 * those process-wide settings out of the other tests.
 */
#include "player/platform/ini_file.h"
#include "support/scratch_folder.h"

#include <csignal>
#include <functional>
#include <gtest/gtest.h>
#include <string>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <system_error>

using kestrune::platform::IniFile;
using kestrune::platform::RefusedWrite;
using kestrune::platform::writeFileAtomically;
using kestrune::platform::writePrivateFileAtomically;
using test_support::ScratchFolder;

namespace {

TEST(IniFileRead, FollowsThePrivateProfileRules) {
    struct Case {
        const char* what;
        std::string file;
        std::string key;
        std::string expected;
    };
    const std::string longValue(3000, 'a');
    // FALLBACK tells a key that is absent from one that is present but empty, which reads as "".
    // The two NUL cases pass a length because a std::string built from a plain literal would end
    // at the NUL: 10 bytes of header line, 2 of "k=", 10 of path, the NUL and 6 more make 29. The
    // quoted one shows the order of steps: the pair of quotes goes first and the cut at the NUL
    // second, since cutting first would leave an unmatched opening quote, which stays in the
    // value.
    const Case cases[] = {
        {"plain value", "[Options]\r\nmp3dir=/music\r\n", "mp3dir", "/music"},
        {"section and key ignore case", "[OPTIONS]\nMP3DIR=/music\n", "Mp3Dir", "/music"},
        {"text after the first =", "[Options]\nk=a=b\n", "k", "a=b"},
        {"blanks at both ends go", "[Options]\n  k \t=  \t Yes \t \n", "k", "Yes"},
        {"blanks inside stay", "[Options]\nk=My Music\n", "k", "My Music"},
        {"one pair of double quotes", "[Options]\nk=\"  x  \"\n", "k", "  x  "},
        {"only one pair", "[Options]\nk=\"\"x\"\"\n", "k", "\"x\""},
        {"single quotes", "[Options]\nk='y'\n", "k", "y"},
        {"unmatched quotes stay", "[Options]\nk=\"z'\n", "k", "\"z'"},
        {"a lone quote stays", "[Options]\nk=\"\n", "k", "\""},
        {"nothing after = is empty", "[Options]\r\nk=\r\n", "k", ""},
        {"missing key", "[Options]\nother=1\n", "k", "FALLBACK"},
        {"key of another section", "[Other]\nk=1\n[Options]\n", "k", "FALLBACK"},
        {"key before any section", "k=1\n[Options]\n", "k", "FALLBACK"},
        {"missing section", "[Other]\nk=1\n", "k", "FALLBACK"},
        {"empty file", "", "k", "FALLBACK"},
        {"line without =", "[Options]\nk\n", "k", "FALLBACK"},
        {"first line of the key wins", "[Options]\nk=1\nk=2\n", "k", "1"},
        {"header with a comment after it", "[Options] ; mine\nk=v\n", "k", "v"},
        {"last line without line end", "[Options]\nk=v", "k", "v"},
        {"cut to 2047 bytes", "[Options]\nk=" + longValue + "\n", "k", longValue.substr(0, 2047)},
        {"bytes kept", "[Options]\nk=/m\xff\xfe/\xe9\n", "k", "/m\xff\xfe/\xe9"},
        {"cut at a NUL", std::string("[Options]\nk=/tmp/music\0/x.mp3 \n", 29), "k", "/tmp/music"},
        {"cut at a NUL inside quotes", std::string("[Options]\nk=\" a\0b \"\n", 20), "k", " a"},
    };
    ScratchFolder folder;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        folder.File("test.ini", c.file);
        // A new IniFile for each case, because the same path has just been given other contents.
        EXPECT_EQ(IniFile(folder / "test.ini").readString("Options", c.key, "FALLBACK"),
                  c.expected);
    }
}

TEST(IniFileRead, AMissingOrUnreadableFileGivesTheFallback) {
    ScratchFolder folder;
    const IniFile missing(folder / "missing.ini");
    // A missing file counts as readable and behaves like an empty one, which is what lets Save
    // create it later. A path that exists but is no regular file is the unreadable case below.
    EXPECT_TRUE(missing.readable());
    EXPECT_EQ(missing.readString("Options", "k", "FALLBACK"), "FALLBACK");

    folder.Folder("a_folder.ini");
    const IniFile notAFile(folder / "a_folder.ini");
    EXPECT_FALSE(notAFile.readable());
    EXPECT_EQ(notAFile.readString("Options", "k", "FALLBACK"), "FALLBACK");

    folder.makeFifo("pipe.ini"); // must not block
    // A plain open of a FIFO for reading waits until some process opens it for writing, and here
    // none does, so a blocking open would hang the test run.
    EXPECT_FALSE(IniFile(folder / "pipe.ini").readable());
}

TEST(IniFileWrite, ChangesOnlyTheKeysLine) {
    struct Write {
        std::string key, value;
    };
    struct Case {
        const char* what;
        std::string before;
        std::vector<Write> writes;
        std::string after;
    };
    // A replaced line is rewritten whole, in the caller's spelling of the key and without the old
    // blanks, but keeps its own line end. Added lines take the line end the file uses, and CRLF
    // when the file is empty. A new key goes before the blank line that closes its section. Quotes
    // are added where reading would strip something: " lead" would lose its blank and 's' its
    // quotes, while a"b has no outer pair and is written bare.
    const Case cases[] = {
        {"replaced in place, everything else kept",
         "; my notes\r\n[Other]\r\nmp3dir=keep\r\n[Options]\r\next=mp3\r\n  MP3DIR = /old \r\n"
         "\r\n[Last]\r\nx=1\r\n",
         {{"mp3dir", "/new"}},
         "; my notes\r\n[Other]\r\nmp3dir=keep\r\n[Options]\r\next=mp3\r\nmp3dir=/new\r\n"
         "\r\n[Last]\r\nx=1\r\n"},
        {"a missing key goes to the end of its section",
         "[options]\r\next=mp3\r\n\r\n[Other]\r\ny=2\r\n",
         {{"skin", "/s.jpg"}},
         "[options]\r\next=mp3\r\nskin=/s.jpg\r\n\r\n[Other]\r\ny=2\r\n"},
        {"a missing section goes to the end, in the file's line ends",
         "[Other]\nx=1\n",
         {{"k", "v"}, {"l", "w"}},
         "[Other]\nx=1\n[Options]\nk=v\nl=w\n"},
        {"an empty file", "", {{"k", "v"}}, "[Options]\r\nk=v\r\n"},
        {"a last line without line end keeps none",
         "[Options]\nk=old",
         {{"k", "new"}},
         "[Options]\nk=new"},
        {"a key added after a last line without line end",
         "[Options]\na=1",
         {{"k", "v"}},
         "[Options]\na=1\nk=v\n"},
        {"mixed line ends stay as they are",
         "[Options]\r\na=1\nk=old\r\n",
         {{"k", "new"}},
         "[Options]\r\na=1\nk=new\r\n"},
        {"values that reading would alter are quoted",
         "[Options]\n",
         {{"a", " lead"}, {"b", "trail "}, {"c", "\"q\""}, {"d", "'s'"}, {"e", "a\"b"}},
         "[Options]\na=\" lead\"\nb=\"trail \"\nc=\"\"q\"\"\nd=\"'s'\"\ne=a\"b\n"},
        {"empty value", "[Options]\nk=x\n", {{"k", ""}}, "[Options]\nk=\n"},
    };
    ScratchFolder folder;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        folder.File("test.ini", c.before);
        IniFile ini(folder / "test.ini");
        // The writes go to one object in order, so the second must find what the first added: in
        // the missing-section case "l" joins the [Options] header that writing "k" created, and no
        // second header appears.
        for (const Write& w : c.writes)
            EXPECT_TRUE(ini.writeString("Options", w.key, w.value));
        EXPECT_EQ(ini.fileContents(), c.after);
        ini.Save();
        EXPECT_EQ(folder.Read("test.ini"), c.after);
        // A second object reads the saved file from disk, so this compares the value after a full
        // round trip, including the quotes that writing added and reading takes off.
        const IniFile again(folder / "test.ini");
        for (const Write& w : c.writes)
            EXPECT_EQ(again.readString("Options", w.key, "FALLBACK"), w.value);
    }
}

TEST(IniFileWrite, RefusesALineBreakInAValue) {
    ScratchFolder folder;
    folder.File("test.ini", "[Options]\nk=v\n");
    IniFile ini(folder / "test.ini");
    // Written as it stands, this value would end the line after "/a" and make the rest a skin key
    // of its own. A lone carriage return is refused too, and a refused write returns false and
    // leaves the contents as they were.
    EXPECT_FALSE(ini.writeString("Options", "k", "/a\nskin=/evil"));
    EXPECT_FALSE(ini.writeString("Options", "k", "/a\r"));
    EXPECT_EQ(ini.fileContents(), "[Options]\nk=v\n");
}

TEST(IniFileSave, CreatesAMissingFile) {
    ScratchFolder folder;
    IniFile ini(folder / "new.ini");
    ASSERT_TRUE(ini.writeString("Options", "k", "v"));
    ini.Save();
    // The section header and CRLF line ends come out just as they do for an existing empty file.
    EXPECT_EQ(folder.Read("new.ini"), "[Options]\r\nk=v\r\n");
}

TEST(IniFileSave, KeepsPermissionsAndFollowsALink) {
    ScratchFolder folder;
    folder.Folder("real");
    folder.File("real/options.ini", "[Options]\nk=old\n");
    ::chmod((folder / "real/options.ini").c_str(), 0640);
    folder.makeSymlink("options.ini", "real/options.ini");

    IniFile ini(folder / "options.ini");
    ASSERT_TRUE(ini.writeString("Options", "k", "new"));
    ini.Save();

    // lstat looks at the link itself, where stat would follow it and report the file behind it. A
    // save that renamed its new file over the link would leave a regular file here and the old
    // contents in real/options.ini.
    struct stat st {};
    ASSERT_EQ(::lstat((folder / "options.ini").c_str(), &st), 0);
    EXPECT_TRUE(S_ISLNK(st.st_mode));
    EXPECT_EQ(folder.Read("real/options.ini"), "[Options]\nk=new\n");
    ASSERT_EQ(::stat((folder / "real/options.ini").c_str(), &st), 0);
    // The mask drops the file type bits and keeps the permission, set-id and sticky bits.
    EXPECT_EQ(st.st_mode & 07777, 0640u);
    EXPECT_EQ(folder.Names("real"), std::vector<std::string>{"options.ini"});
}

// Renaming needs only the folder's permission, but a file the user may not write is not
// replaced, nor one whose owner could not be kept. Run as an unprivileged user, since root may
// write anything and give files away.
TEST(IniFileSave, AFileThisUserMayNotWriteOrOwnIsNotReplaced) {
    const struct {
        const char* what;
        mode_t mode;
    } cases[] = {
        {"read-only for its owner", 0444},
        {"root's own, writable by all", 0666},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // The folder is opened to everyone so that the child may add and remove entries in it. The
        // refusal then has to come from the file's own mode or owner, not from the folder.
        ScratchFolder folder;
        ::chmod(folder.path().c_str(), 0777);
        const std::string before = "[Options]\r\nmp3dir=/old\r\n";
        folder.File("options.ini", before);
        // Picks who owns the file. In the 0444 case the child makes it again and so becomes its
        // owner; in the 0666 case the file made by the test process stays.
        const bool nobodysOwn = c.mode == 0444;
        if (!nobodysOwn)
            ::chmod((folder / "options.ini").c_str(), c.mode);
        const std::string outcome = test_support::runInChild(
            [&] {
                if (nobodysOwn) {
                    // The user's own file, made read-only: copy it over as that user.
                    IniFile copy(folder / "options.ini");
                    ::unlink((folder / "options.ini").c_str());
                    // The object still holds the contents read before the unlink, so this creates
                    // the file anew with the child's user as owner. The read-only mode is set
                    // after the save, as a newly created ini file gets mode 0600.
                    copy.Save();
                    ::chmod((folder / "options.ini").c_str(), c.mode);
                }
                IniFile ini(folder / "options.ini");
                ini.writeString("Options", "mp3dir", "/new");
                try {
                    ini.Save();
                    return std::string("saved");
                } catch (const std::system_error& e) {
                    return std::string(e.what());
                }
            },
            true);
        // The error text has to name the file. The word "saved" contains no path, so this check
        // also fails if the save went through.
        EXPECT_NE(outcome.find(folder / "options.ini"), std::string::npos) << outcome;
        EXPECT_EQ(folder.Read("options.ini"), before);
        struct stat st {};
        ASSERT_EQ(::stat((folder / "options.ini").c_str(), &st), 0);
        EXPECT_EQ(st.st_mode & 07777, c.mode);
        EXPECT_EQ(st.st_uid == 0, !nobodysOwn);
        EXPECT_EQ(folder.Names(), std::vector<std::string>{"options.ini"});
    }
}

// A save that fails half-way (here the file size limit stops the write) must leave the old
// file whole and no temporary file behind.
TEST(IniFileSave, AFailedSaveLeavesTheOldFileWhole) {
    ScratchFolder folder;
    const std::string before = "[Options]\r\nmp3dir=/old\r\n";
    folder.File("options.ini", before);
    // A child process, because the limit and the signal setting hold for the whole process, and an
    // unprivileged process cannot raise a hard limit again once it is lowered.
    const std::string outcome = test_support::runInChild(
        [&] {
            // Going over the file size limit raises SIGXFSZ, which by default ends the process.
            // With the signal ignored, the write fails with an error instead, and Save can report
            // it.
            std::signal(SIGXFSZ, SIG_IGN);
            const rlimit limit{64, 64};
            ::setrlimit(RLIMIT_FSIZE, &limit);
            IniFile ini(folder / "options.ini");
            // The old contents are 24 bytes and fit the 64-byte limit. The new ones need 11 for
            // the header line, 7 for "mp3dir=", 1000 for the value and 2 for the line end, 1020 in
            // all, so the write stops part-way.
            ini.writeString("Options", "mp3dir", std::string(1000, 'x'));
            try {
                ini.Save();
                return std::string("saved");
            } catch (const std::system_error& e) {
                return std::string(e.what());
            }
        },
        false);
    EXPECT_NE(outcome, "saved");
    EXPECT_NE(outcome.find(folder / "options.ini"), std::string::npos) << outcome;
    EXPECT_EQ(folder.Read("options.ini"), before);
    EXPECT_EQ(folder.Names(), std::vector<std::string>{"options.ini"});
}

TEST(writeFileAtomically, WithoutReplacingLeavesAnExistingFile) {
    ScratchFolder folder;
    folder.File("a", "old");
    // With false as the last argument an existing file is an ordinary outcome, reported by the
    // return value. A real failure, such as the missing folder below, throws instead, so a caller
    // has to handle both.
    EXPECT_FALSE(writeFileAtomically(folder / "a", "new", false));
    EXPECT_EQ(folder.Read("a"), "old");
    EXPECT_TRUE(writeFileAtomically(folder / "b", "new", false));
    EXPECT_EQ(folder.Read("b"), "new");
    EXPECT_EQ(folder.Names(), (std::vector<std::string>{"a", "b"}));
    EXPECT_THROW(writeFileAtomically(folder / "missing/c", "x", true), std::system_error);
}

// What may stand at the path of a file being written: a link is followed only to a regular
// file of this user's own, through a link of this user's own; anything else is refused, and
// the link and what it names stay exactly as they were. Run as root, the most dangerous case
// (root may replace anything): "another user" is uid 65534.
TEST(writeFileAtomically, FollowsALinkOnlyToARegularFileOfTheUsersOwn) {
    if (::geteuid() != 0)
        GTEST_SKIP() << "needs root, to make device nodes and files of another user";
    constexpr uid_t kOther = 65534;
    struct Case {
        const char* what;
        std::function<void(const ScratchFolder&)> make; // makes "target" and the link "file"
        bool refused;
    };
    // The returned function keeps the pointer, not a copy of the text, so the target must outlive
    // the table; a string literal does.
    const auto linkTo = [](const char* target) {
        return [target](const ScratchFolder& f) { f.makeSymlink("file", target); };
    };
    const Case cases[] = {
        {"a link to a device node",
         [](const ScratchFolder& f) {
             ASSERT_EQ(::mknod((f / "node").c_str(), S_IFCHR | 0666, ::makedev(1, 3)), 0);
             f.makeSymlink("file", "node");
         },
         true},
        {"a link to a FIFO",
         [](const ScratchFolder& f) {
             f.makeFifo("fifo");
             f.makeSymlink("file", "fifo");
         },
         true},
        {"a link to a folder",
         [](const ScratchFolder& f) {
             f.Folder("folder");
             f.makeSymlink("file", "folder");
         },
         true},
        {"a link to nothing", linkTo("missing"), true},
        {"a link to another user's file",
         [](const ScratchFolder& f) {
             f.File("notes", "theirs");
             ASSERT_EQ(::chown((f / "notes").c_str(), kOther, kOther), 0);
             f.makeSymlink("file", "notes");
         },
         true},
        {"another user's link to this user's file",
         [](const ScratchFolder& f) {
             f.File("notes", "mine");
             f.makeSymlink("file", "notes");
             // lchown changes the owner of the link itself; chown would follow it and give away
             // "notes" instead.
             ASSERT_EQ(::lchown((f / "file").c_str(), kOther, kOther), 0);
         },
         true},
        {"a FIFO", [](const ScratchFolder& f) { f.makeFifo("file"); }, true},
        {"a device node",
         [](const ScratchFolder& f) {
             ASSERT_EQ(::mknod((f / "file").c_str(), S_IFCHR | 0666, ::makedev(1, 3)), 0);
         },
         true},
        {"this user's link to this user's file",
         [](const ScratchFolder& f) {
             f.File("notes", "mine");
             f.makeSymlink("file", "notes");
         },
         false},
    };
    // Each entry's type, owner, size and link text: what a refused write must leave.
    const auto look = [](const ScratchFolder& f) {
        std::string seen;
        for (const std::string& name : f.Names()) {
            struct stat st {};
            ::lstat((f / name).c_str(), &st);
            // readlink writes no terminating NUL. The zeroed buffer and the one byte held back
            // from the length keep the text terminated.
            char link[256] = {};
            if (S_ISLNK(st.st_mode))
                ::readlink((f / name).c_str(), link, sizeof link - 1);
            // The mode includes the file type, so a link or device replaced by a regular file
            // shows up, as does an extra name left in the folder. The size shows an overwritten
            // target: "theirs" counts 6 and "new contents" 12. Entries other than regular files
            // count as 0.
            seen += name + " " + std::to_string(st.st_mode) + " " + std::to_string(st.st_uid) +
                    " " + std::to_string(S_ISREG(st.st_mode) ? st.st_size : 0) + " " + link + "\n";
        }
        return seen;
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ScratchFolder folder;
        c.make(folder);
        const std::string before = look(folder);
        // Both values must throw. With false a plain existing file gives a quiet false return, but
        // a refused path has to be reported as an error even when nothing was to be replaced.
        for (const bool replace : {true, false}) {
            if (c.refused) {
                try {
                    writeFileAtomically(folder / "file", "new contents", replace);
                    ADD_FAILURE() << "written";
                } catch (const std::system_error& e) {
                    EXPECT_NE(std::string(e.what()).find(folder / "file"), std::string::npos)
                        << e.what();
                }
                // Placed after the try block so that it runs whether or not the write threw.
                EXPECT_EQ(look(folder), before);
            }
        }
        if (!c.refused) {
            EXPECT_TRUE(writeFileAtomically(folder / "file", "new contents", true));
            EXPECT_EQ(folder.Read("notes"), "new contents");
            struct stat st {};
            ASSERT_EQ(::lstat((folder / "file").c_str(), &st), 0);
            EXPECT_TRUE(S_ISLNK(st.st_mode));
        }
    }
}

// Private files (the player's state and index) are 0600 whatever the umask, and a file of
// another user at their path is not replaced; a new ini file is private too.
TEST(writeFileAtomically, PrivateFilesAreTheUsersOwnWithMode0600) {
    ScratchFolder folder;
    // With no bits masked, a file created with a wider mode would keep it and show up below, so
    // 0600 has to come from the write functions. The mask belongs to the whole process and is put
    // back after the last save.
    const mode_t oldMask = ::umask(0);
    writePrivateFileAtomically(folder / "new", [](int fd) { return ::write(fd, "x", 1) == 1; });
    folder.File("open", "old");
    ::chmod((folder / "open").c_str(), 0666);
    // Unlike an ini file saved over an existing one, which keeps its mode, a private file drops
    // the old 0666 for 0600. The callback writes the new contents to the descriptor it is given
    // and returns whether that worked.
    writePrivateFileAtomically(folder / "open", [](int fd) { return ::write(fd, "y", 1) == 1; });
    IniFile ini(folder / "options.ini");
    ini.writeString("Options", "k", "v");
    ini.Save();
    ::umask(oldMask);
    struct stat st {};
    for (const char* name : {"new", "open", "options.ini"}) {
        SCOPED_TRACE(name);
        ASSERT_EQ(::stat((folder / name).c_str(), &st), 0);
        EXPECT_EQ(st.st_mode & 07777, 0600u);
    }
    EXPECT_EQ(folder.Read("open"), "y");

    // Giving a file to another user takes root, so this part is left out otherwise, and the
    // expected names below differ in the same way.
    if (::geteuid() == 0) {
        folder.File("theirs", "old");
        ASSERT_EQ(::chown((folder / "theirs").c_str(), 65534, 65534), 0);
        // The callback reports success without writing a byte, so a replacement that went ahead
        // would leave an empty file in place of "old".
        EXPECT_THROW(writePrivateFileAtomically(folder / "theirs", [](int) { return true; }),
                     RefusedWrite);
        EXPECT_EQ(folder.Read("theirs"), "old");
        ASSERT_EQ(::stat((folder / "theirs").c_str(), &st), 0);
        EXPECT_EQ(st.st_uid, 65534u);
    }
    std::vector<std::string> names = {"new", "open", "options.ini"};
    if (::geteuid() == 0)
        names.push_back("theirs");
    EXPECT_EQ(folder.Names(), names) << "a temporary file is left";
}

} // namespace
