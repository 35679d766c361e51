/*
 * Checks how a TOpciones object creates, loads, saves and copies the options file, and how
 * GetShellFolder finds the user's folders. Each test runs in a scratch home folder, with HOME
 * pointing at it and XDG_CONFIG_HOME unset, so the results don't depend on the account that runs
 * them. The usual path is to put a file in place or let the constructor write the default one,
 * then call Load, change fields, call Save and compare the file's bytes. The constructor writes
 * only when the file is missing and loads nothing, so a test with its own file must store it
 * before constructing, and the fields hold file values only after Load. The environment and the
 * umask belong to the whole process, so the tests that change them put them back.
 */
#include "player/library/folder_search.h"
#include "player/core/options.h"
#include "player/platform/ini_file.h"
#include "support/scratch_folder.h"

#include <cstdlib>
#include <fstream>
#include <functional>
#include <gtest/gtest.h>
#include <iterator>
#include <optional>
#include <stdexcept>
#include <string>
#include <sys/stat.h>
#include <system_error>
#include <vector>

using test_support::ScratchFolder;

namespace {

// Sets an environment variable for the life of the object.
class ScopedEnv {
public:
    // The old value is copied into a string before the change, because the pointer from getenv may
    // stop being valid once setenv or unsetenv runs. Passing nullopt removes the variable, which
    // is not the same as setting it to an empty text.
    ScopedEnv(const char* name, const std::optional<std::string>& value) : name(name) {
        if (const char* old = std::getenv(name))
            previous = old;
        if (value)
            ::setenv(name, value->c_str(), 1);
        else
            ::unsetenv(name);
    }
    // Objects for the same variable may be nested: they are destroyed in reverse order, so each
    // puts back what it found and the outermost restores the first value.
    ~ScopedEnv() {
        if (previous)
            ::setenv(name, previous->c_str(), 1);
        else
            ::unsetenv(name);
    }

private:
    // Only the pointer is kept, so the text must outlive the object; the callers here pass string
    // literals.
    const char* name;
    // Empty optional means the variable did not exist, and the destructor then removes it instead
    // of leaving it set to "".
    std::optional<std::string> previous;
};

// A home folder of its own, with its configuration folder inside.
class OptionsTest : public ::testing::Test {
protected:
    // Must be declared before homeEnv, which calls home.path() while it is being built.
    // Destruction runs the other way, so HOME is restored before this folder object goes.
    ScratchFolder home;
    ScopedEnv homeEnv{"HOME", home.path()};
    // With this variable unset, the configuration folder is taken to be .config under HOME, which
    // is where the tests put user-dirs.dirs.
    ScopedEnv configEnv{"XDG_CONFIG_HOME", std::nullopt};

    // The folder has to exist before any TOpciones is built on iniFilePath(), since the
    // constructor throws when it can't write the default file there.
    void SetUp() override { home.Folder("app"); }
    std::string iniFilePath() const { return home / "app/options.ini"; }
};

// Builds the expected text separately from the code under test. Line ends are CR LF, and an empty
// documents argument still gives the line "mp3dir=". NotifySongChange and LevelLoudness are left
// out on purpose: a new file doesn't mention them.
std::string defaultFile(const std::string& documents, const std::string& appFolder) {
    return "[Options]\r\n\r\nmp3dir=" + documents +
           "\r\next=mp3;flac;ogg;oga;opus;wv;wav;aif;aiff;m4a;aac\r\nskin=" + appFolder +
           "/skin_default.jpg\r\nIncSubFold=Yes\r\nNotRepeatSongs=Yes\r\nRunOnStartUp=No\r\n"
           "AssociateWithFiles=No\r\n";
}

TEST_F(OptionsTest, WritesTheDefaultFileAndLoadsIt) {
    home.Folder(".config");
    home.File(".config/user-dirs.dirs", "XDG_DOCUMENTS_DIR=\"$HOME/Docs\"\n");
    TOpciones options(iniFilePath());
    EXPECT_EQ(options.IniFileName, iniFilePath());
    EXPECT_TRUE(options.mp3dir.empty()) << "the constructor must not load";
    EXPECT_EQ(home.Read("app/options.ini"), defaultFile(home / "Docs", home / "app"));

    options.Load();
    EXPECT_EQ(options.mp3dir, home / "Docs");
    EXPECT_EQ(options.ext, "mp3;flac;ogg;oga;opus;wv;wav;aif;aiff;m4a;aac");
    EXPECT_EQ(options.skin, home / "app/skin_default.jpg");
    EXPECT_TRUE(options.IncSubFold);
    EXPECT_TRUE(options.NotRepeatSongs);
    EXPECT_FALSE(options.RunOnStartUp);
    EXPECT_FALSE(options.AssociateWithFiles);
    // The exact list of names also shows that writing leaves no second file, such as a temporary
    // one, in the folder.
    EXPECT_EQ(home.Names("app"), std::vector<std::string>{"options.ini"});
}

// The bytes of a file of options_files/, with each "@NAME@" replaced as given.
std::string fixture(const std::string& name,
                    const std::vector<std::pair<std::string, std::string>>& replacements = {}) {
    // Binary mode hands over the CR LF pairs as stored, which a byte comparison needs.
    std::ifstream in(std::string(KESTRUNE_OPTIONS_FILES) + "/" + name, std::ios::binary);
    std::string text{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    // A file that can't be opened reads as empty text and is caught here. It has to be EXPECT, as
    // the ASSERT macros return without a value and so don't compile in a function that returns a
    // string.
    EXPECT_FALSE(text.empty()) << "no fixture " << name;
    // The search resumes behind the inserted text, so a replacement that contains its own marker
    // is not expanded again: "@APP@" at 5 replaced by six characters continues at 11. The marker
    // must not be empty, or the loop would not end. Pairs apply in order, so a later one also sees
    // text put in by an earlier one.
    for (const auto& [from, to] : replacements)
        for (size_t at = text.find(from); at != std::string::npos; at = text.find(from, at))
            text.replace(at, from.size(), to), at += to.size();
    return text;
}

// Other programs, older versions of this one and the user's own editor read what is written
// here, so the bytes are pinned by files kept beside this test: the default file, and a file
// edited by hand after a save of changed values (keys replaced where they stand, the missing
// ones added in their order, the hand-set switch and the other lines kept as they were).
TEST_F(OptionsTest, TheFilesWrittenKeepTheirBytes) {
    home.Folder(".config");
    home.File(".config/user-dirs.dirs", "XDG_DOCUMENTS_DIR=\"$HOME/Docs\"\n");
    {
        // This object is needed only for the default file its constructor writes. The file is then
        // replaced by the edited one, which the second object finds in place and leaves alone.
        TOpciones options(iniFilePath());
        EXPECT_EQ(
            home.Read("app/options.ini"),
            fixture("default.ini", {{"@DOCUMENTS@", home / "Docs"}, {"@APP@", home / "app"}}));
    }
    home.File("app/options.ini", fixture("edited.ini"));
    TOpciones options(iniFilePath());
    options.Load();
    options.mp3dir = "/new music";
    options.ext = "mp3;ogg";
    // The leading blank matters: blanks around a value are dropped on loading, so Save has to
    // write this one in a form that keeps it.
    options.skin = " /padded.jpg";
    options.IncSubFold = true;
    options.NotRepeatSongs = true;
    options.AssociateWithFiles = true;
    options.NotifySongChange = false; // never written: the file keeps what the user set
    options.Save();
    EXPECT_EQ(home.Read("app/options.ini"), fixture("edited_saved.ini"));
}

// The options file is the user's own business: private (0600) when new, whatever the umask.
TEST_F(OptionsTest, TheDefaultFileIsPrivateUnderAnyUmask) {
    // With a mask of 0 nothing is taken away from the mode requested at creation, so 0600 must
    // come from the code itself. The old mask is put back before the first ASSERT, which may leave
    // the test early.
    const mode_t oldMask = ::umask(0);
    TOpciones options(iniFilePath());
    ::umask(oldMask);
    struct stat st {};
    ASSERT_EQ(::stat(iniFilePath().c_str(), &st), 0);
    // 07777 drops the file type bits and keeps the permission bits with setuid, setgid and sticky,
    // so none of those may be set either.
    EXPECT_EQ(st.st_mode & 07777, 0600u);
}

TEST_F(OptionsTest, WithoutADocumentsFolderTheSongFolderLineIsEmpty) {
    // The scratch home has neither a user-dirs.dirs nor a Documents folder, so there is nothing to
    // suggest for the songs; the key is written all the same.
    TOpciones options(iniFilePath());
    EXPECT_EQ(home.Read("app/options.ini"), defaultFile("", home / "app"));
}

TEST_F(OptionsTest, AnExistingFileIsNeverOverwritten) {
    // A file of zero bytes counts as existing, so it gets no default content.
    home.File("app/options.ini", "");
    TOpciones options(iniFilePath());
    EXPECT_EQ(home.Read("app/options.ini"), "");
    options.Load();
    // A text key that is absent loads as the word "ERROR", while an absent switch loads as off;
    // neither makes Load throw.
    EXPECT_EQ(options.mp3dir, "ERROR");
    EXPECT_EQ(options.ext, "ERROR");
    EXPECT_EQ(options.skin, "ERROR");
    EXPECT_FALSE(options.IncSubFold || options.NotRepeatSongs || options.RunOnStartUp ||
                 options.AssociateWithFiles);
}

TEST_F(OptionsTest, ASwitchIsOnOnlyForExactlyYes) {
    // Blanks and a pair of double quotes around the value are removed before it is compared, and
    // the compare is case-sensitive, though the key name is not. So "  Yes  " is on and "yes" is
    // off. The last case leaves the section without the key.
    const struct {
        const char* line;
        bool expected;
    } cases[] = {
        {"IncSubFold=Yes", true},
        {"IncSubFold=  Yes  ", true},
        {"IncSubFold=\"Yes\"", true},
        {"incsubfold=Yes", true},
        {"IncSubFold=yes", false},
        {"IncSubFold=YES", false},
        {"IncSubFold=True", false},
        {"IncSubFold=1", false},
        {"IncSubFold=", false},
        {"IncSubFold=Yes!", false},
        {"", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.line);
        // Stored before the object is built, so the constructor finds a file each time and the
        // default, where this switch is on, never gets in.
        home.File("app/options.ini", std::string("[Options]\r\n") + c.line + "\r\n");
        TOpciones options(iniFilePath());
        options.Load();
        EXPECT_EQ(options.IncSubFold, c.expected);
    }
}

TEST_F(OptionsTest, AKeyWithNothingAfterItIsEmptyNotError) {
    // Separates present but empty from absent: mp3dir and ext have a line, one with blanks around
    // the equals sign, and load as ""; skin has no line and loads as "ERROR".
    home.File("app/options.ini", "[Options]\r\nmp3dir=\r\next =  \r\n");
    TOpciones options(iniFilePath());
    options.Load();
    EXPECT_EQ(options.mp3dir, "");
    EXPECT_EQ(options.ext, "");
    EXPECT_EQ(options.skin, "ERROR");
}

TEST_F(OptionsTest, SaveRewritesTheSevenKeysAndKeepsEverythingElse) {
    home.File("app/options.ini", "; edited by hand\r\n"
                                 "[Window]\r\nleft=10\r\n\r\n"
                                 "[Options]\r\n"
                                 "mp3dir = /old \r\n"
                                 "volume=80\r\n"
                                 "ext=mp3\r\n"
                                 "\r\n"
                                 "[Later]\r\nRunOnStartUp=keep\r\n");
    TOpciones options(iniFilePath());
    options.Load();
    // The byte 0xFC on its own is not valid UTF-8, so this passes only if values are written as
    // raw bytes without conversion.
    options.mp3dir = "/new/M\xfcsik";
    options.skin = "/skins/s.jpg";
    options.IncSubFold = true;
    options.RunOnStartUp = false;
    options.Save();
    // Keys already there are rewritten in place, so "mp3dir = /old " loses its blanks and stays
    // above volume. The five absent keys go in behind the last filled line of the section, before
    // its blank line. RunOnStartUp under [Later] belongs to another section and stays "keep".
    // NotRepeatSongs was absent at Load, hence No.
    EXPECT_EQ(home.Read("app/options.ini"), "; edited by hand\r\n"
                                            "[Window]\r\nleft=10\r\n\r\n"
                                            "[Options]\r\n"
                                            "mp3dir=/new/M\xfcsik\r\n"
                                            "volume=80\r\n"
                                            "ext=mp3\r\n"
                                            "skin=/skins/s.jpg\r\n"
                                            "IncSubFold=Yes\r\n"
                                            "NotRepeatSongs=No\r\n"
                                            "RunOnStartUp=No\r\n"
                                            "AssociateWithFiles=No\r\n"
                                            "\r\n"
                                            "[Later]\r\nRunOnStartUp=keep\r\n");
}

TEST_F(OptionsTest, SavedValuesLoadBackUnchanged) {
    TOpciones options(iniFilePath());
    // Each text here would be damaged by a plain write and read: outer blanks get trimmed,
    // surrounding quotes get stripped, and an equals sign inside a value could be taken for the
    // separator.
    options.mp3dir = " /music with blanks/\xff\xfe ";
    options.ext = "\"mp3\"";
    options.skin = "/a=b/skin.jpg";
    options.NotRepeatSongs = true;
    options.AssociateWithFiles = true;
    options.Save();

    TOpciones loaded(iniFilePath());
    loaded.Load();
    EXPECT_EQ(loaded.mp3dir, options.mp3dir);
    EXPECT_EQ(loaded.ext, options.ext);
    EXPECT_EQ(loaded.skin, options.skin);
    // The default file says Yes for this switch, but the first object never loaded it, so Save
    // wrote the object's own starting value, off, over it.
    EXPECT_FALSE(loaded.IncSubFold);
    EXPECT_TRUE(loaded.NotRepeatSongs);
    EXPECT_FALSE(loaded.RunOnStartUp);
    EXPECT_TRUE(loaded.AssociateWithFiles);
}

// The notification switch is set by hand only: the default file leaves it off, "Yes" turns it
// on (any other value is off, as for the other switches), and a save keeps the line as it was.
TEST_F(OptionsTest, TheNotificationSwitchIsOffUnlessTheFileSaysYes) {
    {
        TOpciones options(iniFilePath());
        options.Load();
        EXPECT_FALSE(options.NotifySongChange) << "the default file";
    }
    for (const auto& [value, on] : std::vector<std::pair<std::string, bool>>{
             {"Yes", true}, {"No", false}, {"yes", false}, {"", false}}) {
        home.File("app/options.ini",
                  "[Options]\r\nmp3dir=/m\r\nNotifySongChange=" + value + "\r\n");
        TOpciones options(iniFilePath());
        options.Load();
        EXPECT_EQ(options.NotifySongChange, on) << value;
        options.Save();
        EXPECT_NE(home.Read("app/options.ini").find("NotifySongChange=" + value + "\r\n"),
                  std::string::npos)
            << value;
        // Built on the same path but never loaded, so a switch that is on here can only have come
        // through CopyTo.
        TOpciones copy(iniFilePath());
        options.CopyTo(copy);
        EXPECT_EQ(copy.NotifySongChange, on) << value;
    }
}

// Loudness levelling is off unless the file says "Yes"; a save leaves a file without the key
// byte for byte as it was until the switch changes, and then writes it (and from then on).
TEST_F(OptionsTest, LevelLoudnessIsWrittenOnlyOnceTheUserChangedIt) {
    {
        TOpciones options(iniFilePath());
        // Taken before any Save, as the reference for the comparisons below. It ends with the last
        // line of its only section, so a key added later appears as plain text behind it.
        const std::string written = home.Read("app/options.ini");
        options.Load();
        EXPECT_FALSE(options.LevelLoudness) << "the default file";
        options.Save();
        EXPECT_EQ(home.Read("app/options.ini"), written) << "saved unchanged";

        options.LevelLoudness = true;
        options.Save();
        EXPECT_EQ(home.Read("app/options.ini"), written + "LevelLoudness=Yes\r\n");
        TOpciones reread(iniFilePath());
        reread.Load();
        EXPECT_TRUE(reread.LevelLoudness);
        reread.LevelLoudness = false; // back to the default: the key stays, saying so
        // The key is now in the file, so it is rewritten even though its value equals the default;
        // leaving it out would lose the difference between "never set" and "set to No".
        reread.Save();
        EXPECT_EQ(home.Read("app/options.ini"), written + "LevelLoudness=No\r\n");
    }
    for (const auto& [value, on] : std::vector<std::pair<std::string, bool>>{
             {"Yes", true}, {" Yes ", true}, {"No", false}, {"yes", false}, {"1", false}}) {
        home.File("app/options.ini", "[Options]\r\nmp3dir=/m\r\nLevelLoudness=" + value + "\r\n");
        TOpciones options(iniFilePath());
        options.Load();
        EXPECT_EQ(options.LevelLoudness, on) << value;
        TOpciones copy(iniFilePath());
        options.CopyTo(copy);
        EXPECT_EQ(copy.LevelLoudness, on) << value;
    }
}

TEST_F(OptionsTest, AValueThatNoLineCanHoldFailsTheSaveAndChangesNothing) {
    TOpciones options(iniFilePath());
    const std::string before = home.Read("app/options.ini");
    options.Load();
    // A valid change next to the bad one: the save must be all or nothing, so this must not reach
    // the file either.
    options.ext = "ogg";
    // Written as it stands, the line break would turn one value into two lines, the second of them
    // a skin key.
    options.mp3dir = "/music\nskin=/elsewhere";
    try {
        options.Save();
        FAIL() << "saved a line break";
    } catch (const std::runtime_error& e) {
        EXPECT_EQ(std::string(e.what()), "Unable to write to " + iniFilePath());
    }
    EXPECT_EQ(home.Read("app/options.ini"), before);
    EXPECT_EQ(options.ext, "ogg") << "the fields keep their values";
}

TEST_F(OptionsTest, AFileThatCannotBeReadIsNotReplaced) {
    home.File("app/options.ini", "[Options]\r\nmp3dir=/mine\r\n[Private]\r\nx=1\r\n");
    ::chmod(iniFilePath().c_str(), 0600);
    ::chmod((home / "app").c_str(), 0777);
    // Everyone may write to the folder, so its permissions would not stop a new file from taking
    // this one's place; the refusal has to come from Save. Load does not throw for the unreadable
    // file but sets "ERROR", and saving that would wipe out the user's settings and the [Private]
    // section.
    const std::string outcome = test_support::runInChild(
        [&] {
            TOpciones options(iniFilePath()); // exists: not rewritten
            options.Load();
            try {
                options.Save();
                return "saved, mp3dir=" + options.mp3dir;
            } catch (const std::runtime_error& e) {
                return "failed, mp3dir=" + options.mp3dir + ": " + e.what();
            }
        },
        true);
    EXPECT_EQ(outcome, "failed, mp3dir=ERROR: Unable to write to " + iniFilePath());
    EXPECT_EQ(home.Read("app/options.ini"), "[Options]\r\nmp3dir=/mine\r\n[Private]\r\nx=1\r\n");
}

// The user's own file made read-only (0444): Save fails with the text the user is shown and
// the file stays as it was. Run as an unprivileged user, since root may write it all the same.
TEST_F(OptionsTest, AReadOnlyFileIsNotReplaced) {
    ::chmod((home / "app").c_str(), 0777);
    const std::string before = "[Options]\r\nmp3dir=/mine\r\n";
    const std::string outcome = test_support::runInChild(
        [&] {
            // Created inside the child so that it belongs to the user the child runs as, which is
            // why the folder was opened to everyone first.
            home.File("app/options.ini", before);
            ::chmod(iniFilePath().c_str(), 0444);
            TOpciones options(iniFilePath());
            options.Load();
            options.mp3dir = "/other";
            try {
                options.Save();
                // Wrapped in std::string because a lambda with a deduced return type needs the
                // same type in each return. It also copies the message out of the exception, which
                // is gone after the handler.
                return std::string("saved");
            } catch (const std::runtime_error& e) {
                return std::string(e.what());
            }
        },
        true);
    EXPECT_EQ(outcome, "Unable to write to " + iniFilePath());
    EXPECT_EQ(home.Read("app/options.ini"), before);
    struct stat st {};
    ASSERT_EQ(::stat(iniFilePath().c_str(), &st), 0);
    // The mode is checked as well as the content, since a file swapped for a new one could hold
    // the same bytes with other permissions.
    EXPECT_EQ(st.st_mode & 07777, 0444u);
}

// A file past the size limit is no options file: Load and Save say so, naming it, and the file
// is left as it is (no "no songs" for lack of a folder, then "Unable to write").
TEST_F(OptionsTest, AFileTooLargeIsReportedAndLeftAlone) {
    std::string big = "[Options]\r\nmp3dir=/m\r\n";
    // The filler alone is as long as the limit, so the 22 bytes of the two lines before it push
    // the file over. The semicolons form a comment line, leaving size as the only thing wrong.
    big.append(kestrune::platform::IniFile::kMaxFileSize, ';');
    home.File("app/options.ini", big);
    // Construction succeeds, as the constructor does not object to the size of a file that exists;
    // the error comes from Load and from Save.
    TOpciones options(iniFilePath());
    for (const auto& [what, call] : std::vector<std::pair<const char*, std::function<void()>>>{
             {"Load", [&] { options.Load(); }}, {"Save", [&] { options.Save(); }}}) {
        SCOPED_TRACE(what);
        try {
            call();
            // ADD_FAILURE lets the loop go on to Save, where FAIL would leave the test.
            ADD_FAILURE() << "no error";
        } catch (const std::runtime_error& e) {
            EXPECT_EQ(std::string(e.what()), "The options file " + iniFilePath() +
                                                 " is too large (more than 4 MB); it has been "
                                                 "left as it is");
        }
    }
    EXPECT_EQ(home.Read("app/options.ini"), big);
}

// A NUL byte ends a value: the folder found is the one before it, and so are the paths of the
// songs in it.
TEST_F(OptionsTest, AValueIsCutAtANulByte) {
    home.Folder("music");
    home.File("music/a.mp3", "x");
    home.File("app/options.ini", "[Options]\r\nmp3dir=" + home.path() + "/music" +
                                     std::string(1, '\0') + "/gone\r\next=mp3\0x\r\n");
    TOpciones options(iniFilePath());
    options.Load();
    // std::string compares by length, so a zero byte and "/gone" left behind the folder name would
    // make this fail, though both texts would look alike as C strings.
    EXPECT_EQ(options.mp3dir, home / "music");
    EXPECT_EQ(options.ext, "mp3");
    std::vector<std::string> songs;
    FindFiles(options.mp3dir + "/", options.ext, false, songs);
    EXPECT_EQ(songs, std::vector<std::string>{home / "music/a.mp3"});
}

TEST_F(OptionsTest, ADefaultFileThatCannotBeWrittenFailsTheConstruction) {
    // Two ways to fail: the parent folder is missing, or the path is itself a folder. The second
    // shows that a folder of that name is not accepted as an existing options file.
    for (const std::string& path : {home / "missing/options.ini", home / "app"}) {
        SCOPED_TRACE(path);
        try {
            TOpciones options(path);
            FAIL() << "constructed";
        } catch (const std::system_error& e) {
            EXPECT_NE(e.code().value(), 0);
            // rfind with position 0 only tries the start of the text, so this is a prefix test.
            // The rest is the system's own description of the error, which varies.
            EXPECT_EQ(std::string(e.what()).rfind("Unable to write to " + path, 0), 0u) << e.what();
        }
    }
}

TEST_F(OptionsTest, CopyToCopiesEverythingButTheFileName) {
    TOpciones source(iniFilePath());
    source.mp3dir = "/m";
    source.ext = "ogg";
    source.skin = "/s.bmp";
    source.IncSubFold = true;
    source.NotRepeatSongs = false;
    source.RunOnStartUp = true;
    source.AssociateWithFiles = true;
    TOpciones dest(home / "other.ini");
    // Set to the opposite of the source, so a copy that only turned switches on would be noticed.
    dest.NotRepeatSongs = true;
    source.CopyTo(dest);
    EXPECT_EQ(dest.IniFileName, home / "other.ini");
    EXPECT_EQ(dest.mp3dir, "/m");
    EXPECT_EQ(dest.ext, "ogg");
    EXPECT_EQ(dest.skin, "/s.bmp");
    EXPECT_TRUE(dest.IncSubFold);
    EXPECT_FALSE(dest.NotRepeatSongs);
    EXPECT_TRUE(dest.RunOnStartUp);
    EXPECT_TRUE(dest.AssociateWithFiles);
    // This is what the constructor of dest wrote, so CopyTo changes fields only. The skin path
    // follows the folder of the options file, here the home folder itself.
    EXPECT_EQ(home.Read("other.ini"), defaultFile("", home.path())) << "files untouched";
}

TEST_F(OptionsTest, ShellFoldersFollowTheXdgConventions) {
    struct Case {
        const char* what;
        std::optional<std::string> userDirs; // contents of user-dirs.dirs
        // False in the first rows on purpose: a folder named in user-dirs.dirs is returned even if
        // it does not exist, whereas the fallback to Documents needs that folder to be there.
        bool documentsExists;
        std::string expected; // "~" stands for the home folder
    };
    // An absolute path loses its closing slash and escaped quotes are unescaped. A value that
    // starts with neither $HOME nor a slash, like "Docs", is ignored as if the line were absent.
    const Case cases[] = {
        {"relative to home", "XDG_DOCUMENTS_DIR=\"$HOME/Papers\"\n", false, "~/Papers"},
        {"absolute", "# comment\nXDG_DOCUMENTS_DIR=\"/srv/docs/\"\n", false, "/srv/docs"},
        {"blanks and escapes", "  XDG_DOCUMENTS_DIR = \"$HOME/My \\\"Docs\\\"\"\n", false,
         "~/My \"Docs\""},
        {"last line wins", "XDG_DOCUMENTS_DIR=\"/a\"\nXDG_DOCUMENTS_DIR=\"/b\"\n", false, "/b"},
        {"other folders only", "XDG_MUSIC_DIR=\"$HOME/Music\"\n", true, "~/Documents"},
        {"unsupported form", "XDG_DOCUMENTS_DIR=\"Docs\"\n", true, "~/Documents"},
        {"no file, Documents exists", std::nullopt, true, "~/Documents"},
        {"nothing at all", std::nullopt, false, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // A new home for each case keeps a Documents folder or user-dirs.dirs from an earlier row
        // out of the next. It is declared before homeForCase, so HOME points back to the fixture's
        // folder before this one goes.
        ScratchFolder caseHome;
        ScopedEnv homeForCase("HOME", caseHome.path());
        caseHome.Folder(".config");
        if (c.userDirs)
            caseHome.File(".config/user-dirs.dirs", *c.userDirs);
        if (c.documentsExists)
            caseHome.Folder("Documents");
        std::string expected = c.expected;
        // The emptiness test has to come first: an expected "" means no folder was found and must
        // not gain the home path.
        if (!expected.empty() && expected[0] == '~')
            expected = caseHome.path() + expected.substr(1);
        EXPECT_EQ(GetShellFolder("Personal"), expected);
    }
}

TEST_F(OptionsTest, TheStartupFolderIsTheAutostartFolder) {
    EXPECT_EQ(GetShellFolder("Startup"), home / ".config/autostart") << "even when missing";
    {
        // The closing slash must not lead to a double slash in the result.
        ScopedEnv config("XDG_CONFIG_HOME", "/elsewhere/config/");
        EXPECT_EQ(GetShellFolder("Startup"), "/elsewhere/config/autostart");
    }
    {
        // The XDG rules accept only absolute paths here, so a relative one counts as unset and
        // .config under HOME is used.
        ScopedEnv relative("XDG_CONFIG_HOME", "relative/config");
        EXPECT_EQ(GetShellFolder("Startup"), home / ".config/autostart");
    }
    // A folder name it does not support gives an empty text, not an error.
    EXPECT_EQ(GetShellFolder("Desktop"), "");
}

} // namespace
