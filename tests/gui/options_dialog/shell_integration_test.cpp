// The start-up entry and the file association, as files in a private HOME, read back by the
// desktop's own tools (desktop-file-validate, xdg-mime, gio).

#include "gui/options_dialog/shell_integration.h"
#include "shell_integration_env.h"

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <stdexcept>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

namespace {

using namespace shell_test;
using namespace std::chrono_literals;

// Polls done every 20 ms until it holds or the limit has passed. done runs before the clock is
// looked at, so it is tried at least once even with a limit of zero, and a condition that came
// true during the last sleep still counts.
bool within(std::chrono::milliseconds limit, const std::function<bool()>& done) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (!done()) {
        if (std::chrono::steady_clock::now() > deadline)
            return false;
        std::this_thread::sleep_for(20ms);
    }
    return true;
}

// Each test gets a new fixture object, so a HOME of its own, and the environment is put back after
// it.
class ShellIntegration : public TempHome {};

TEST_F(ShellIntegration, StartUpEntryForAnyProgramFolder) {
    struct Case {
        std::string folder; // below the temporary root
        std::string exec;   // the Exec and Path values as the file holds them
        std::string path;
    };
    // '@' stands for the temporary root. Exec is escaped twice, first as a quoted argument and
    // then as a desktop-file string: a backslash in the folder name becomes two, then four, and
    // '$' becomes a backslash and '$', then two backslashes and '$'. '%' is doubled, as a single
    // one would start a field code. Path gets the string step alone, so there one backslash
    // becomes two and quotes, '%' and '$' stay as they are.
    const Case cases[] = {
        {"Kestrune", R"("@/Kestrune/kestrune")", "@/Kestrune/"},
        {R"(my "odd" 100% $HOME folder)", R"("@/my \\"odd\\" 100%% \\$HOME folder/kestrune")",
         R"(@/my "odd" 100% $HOME folder/)"},
        {R"(back\slash `x` ;&)", R"("@/back\\\\slash \\`x\\` ;&/kestrune")",
         R"(@/back\\slash `x` ;&/)"},
    };
    // Replaces the first '@' only, so each expected value must hold exactly one; without one,
    // replace would throw.
    const auto withRoot = [this](std::string s) { return s.replace(s.find('@'), 1, root); };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.folder);
        const std::string appFolder = root + "/" + c.folder + "/";
        const std::string autostart = config + "/autostart";
        // SetUp makes only the home folder, so on the first pass this call must also create
        // .config and autostart. The program folder itself is never made.
        CreateShortcut(appFolder + "kestrune", "", appFolder, autostart, "Kestrune.desktop");

        const std::string path = autostart + "/Kestrune.desktop";
        EXPECT_EQ(readFile(path), "[Desktop Entry]\nType=Application\nName=Kestrune\nExec=" +
                                      withRoot(c.exec) + "\nPath=" + withRoot(c.path) + "\n");
        const auto [status, output] = run("desktop-file-validate " + shellQuote(path));
        EXPECT_EQ(status, 0) << output;
        // The validator can print warnings and still exit with 0, so its output must be empty too.
        EXPECT_EQ(output, "");
        ::unlink(path.c_str());
    }
}

TEST_F(ShellIntegration, StartUpEntryNeedsAFolder) {
    // The message is looked at as well as the type, which EXPECT_THROW could not do: it has to
    // name the entry that failed.
    try {
        CreateShortcut("/opt/k/kestrune", "", "/opt/k/", "", "Kestrune.desktop");
        FAIL() << "no error without a folder";
    } catch (const std::runtime_error& e) {
        EXPECT_NE(std::string(e.what()).find("Kestrune.desktop"), std::string::npos) << e.what();
    }
    // An empty folder joined with "/" and the name would give this path in the root directory.
    EXPECT_FALSE(exists("/Kestrune.desktop"));

    // A folder that cannot be made (a plain file stands in its way).
    writeFile(config, "not a folder");
    EXPECT_THROW(
        CreateShortcut("/opt/k/kestrune", "", "/opt/k/", config + "/autostart", "Kestrune.desktop"),
        std::runtime_error);
}

// A program that a launcher can find, so that GLib and xdg-utils accept the entry.
std::string makeProgram(const std::string& folder) {
    // mkdir makes one level only, so the parent of folder must exist already.
    const std::string program = folder + "/kestrune";
    ::mkdir(folder.c_str(), 0755);
    writeFile(program, "#!/bin/sh\nexit 0\n");
    ::chmod(program.c_str(), 0755);
    return program;
}

TEST_F(ShellIntegration, FileTypeEntryAndDefault) {
    const std::string program = makeProgram(root + "/my $music 'player'");
    // The extension is in capitals, yet it has to end as audio/mpeg below.
    RegisterFileType(".MP3", "Mp3", "Mp3 File", program, 0);

    const std::string entry = data + "/applications/org.kestrune.Kestrune.desktop";
    ASSERT_TRUE(exists(entry));
    // The four backslashes in this literal are two in the file, the escaped '$' of the folder
    // name. The types are spelled out here instead of taken from playedMimeTypesValue, so a change
    // to the list in the entry has to be made here too.
    EXPECT_EQ(readFile(entry),
              "[Desktop Entry]\nType=Application\nName=Kestrune\nGenericName=Music Player\n"
              "Comment=Mp3 File\nExec=\"" +
                  root +
                  "/my \\\\$music 'player'/kestrune\" %f\nIcon=org.kestrune.Kestrune\n"
                  "Terminal=false\nCategories=AudioVideo;Audio;Player;\nStartupWMClass=kestrune\n"
                  "MimeType=audio/mpeg;audio/flac;audio/ogg;audio/"
                  "x-vorbis+ogg;audio/x-opus+ogg;audio/x-wavpack;audio/x-wav;audio/x-aiff;audio/"
                  "mp4;audio/x-m4a;audio/aac;\n");
    const auto [valid, output] = run("desktop-file-validate " + shellQuote(entry));
    EXPECT_EQ(valid, 0) << output;
    EXPECT_EQ(output, "");

    // The entry lists eleven types, but only that of the registered extension gets a default.
    EXPECT_EQ(readFile(config + "/mimeapps.list"),
              "[Default Applications]\naudio/mpeg=org.kestrune.Kestrune.desktop;\n");
    // update-desktop-database runs on the folder, in the background.
    EXPECT_TRUE(within(10s, [&] {
        return readFile(data + "/applications/mimeinfo.cache")
                   .find("audio/mpeg=org.kestrune.Kestrune.desktop;") != std::string::npos;
    }));

    // The desktop's tools now name it as the default for .mp3 files.
    const auto [xdgStatus, xdgAnswer] =
        run("XDG_CURRENT_DESKTOP=X-Generic xdg-mime query default audio/mpeg");
    // X-Generic keeps xdg-mime on its generic lookup instead of a particular desktop's tool.
    EXPECT_EQ(xdgAnswer, "org.kestrune.Kestrune.desktop\n");
    const auto [gioStatus, gioAnswer] = run("gio mime audio/mpeg");
    // This is gio's English wording with curly quotes, so the match depends on the locale the test
    // runs in.
    EXPECT_NE(gioAnswer.find("Default application for “audio/mpeg”: org.kestrune.Kestrune.desktop"),
              std::string::npos)
        << gioAnswer;
}

// The entry earlier versions wrote, kestrune-mp3.desktop, goes once the default names the
// program's own entry (a link of that name is not ours and stays); until then it still works.
TEST_F(ShellIntegration, TheEarlierFileTypeEntryIsReplaced) {
    const std::string program = makeProgram(root + "/prog");
    const std::string applications = data + "/applications";
    std::filesystem::create_directories(applications);
    writeFile(applications + "/kestrune-mp3.desktop", "[Desktop Entry]\nType=Application\n");
    ::mkdir(config.c_str(), 0700);
    writeFile(config + "/mimeapps.list",
              "[Default Applications]\naudio/mpeg=kestrune-mp3.desktop;\n");
    RegisterFileType(".mp3", "Mp3", "Mp3 File", program, 0);
    EXPECT_FALSE(exists(applications + "/kestrune-mp3.desktop"));
    EXPECT_TRUE(exists(applications + "/org.kestrune.Kestrune.desktop"));
    EXPECT_EQ(readFile(config + "/mimeapps.list"),
              "[Default Applications]\naudio/mpeg=org.kestrune.Kestrune.desktop;\n");

    // The name is free again only because the first call removed the old file; otherwise symlink
    // would fail.
    ASSERT_EQ(::symlink("/dev/null", (applications + "/kestrune-mp3.desktop").c_str()), 0);
    RegisterFileType(".mp3", "Mp3", "Mp3 File", program, 0);
    struct stat info {};
    // lstat looks at the link itself, not at /dev/null behind it.
    EXPECT_EQ(::lstat((applications + "/kestrune-mp3.desktop").c_str(), &info), 0);
}

TEST_F(ShellIntegration, FileTypeKeepsTheRestOfMimeapps) {
    const std::string program = makeProgram(root + "/prog");
    ::mkdir(config.c_str(), 0700);
    // audio/mpeg stands in two sections, and only the line under Default Applications may change.
    const std::string before = "# kept\n[Added Associations]\naudio/mpeg=vlc.desktop;\n\n"
                               "[Default Applications]\ntext/html=firefox.desktop\n"
                               "audio/mpeg=vlc.desktop;\n\n[Removed Associations]\n"
                               "image/png=gimp.desktop;\n";
    writeFile(config + "/mimeapps.list", before);

    RegisterFileType(".mp3", "Mp3", "Mp3 File", program, 0);
    RegisterFileType(".mp3", "Mp3", "Mp3 File", program, 0); // every Ok does it again

    // The new default takes the place of the vlc line, with no second line after the repeated
    // call. The comment, blank lines, order and other sections are as before.
    EXPECT_EQ(readFile(config + "/mimeapps.list"),
              "# kept\n[Added Associations]\naudio/mpeg=vlc.desktop;\n\n"
              "[Default Applications]\ntext/html=firefox.desktop\n"
              "audio/mpeg=org.kestrune.Kestrune.desktop;\n\n[Removed Associations]\n"
              "image/png=gimp.desktop;\n");
}

// A slow update-desktop-database (a large applications folder) does not hold up the caller,
// and it is reaped when it ends.
TEST_F(ShellIntegration, TheDesktopDatabaseIsUpdatedWithoutWaiting) {
    const std::string program = makeProgram(root + "/prog");
    const std::string tools = root + "/tools";
    ::mkdir(tools.c_str(), 0755);
    const std::string slow = tools + "/update-desktop-database";
    // Leaves its process id at once and its arguments after two seconds, both in the folder it is
    // given.
    writeFile(slow, "#!/bin/sh\necho $$ > \"$1/pid\"\nsleep 2\necho \"$@\" > \"$1/updated\"\n");
    ::chmod(slow.c_str(), 0755);
    const char* path = std::getenv("PATH");
    // A copy, because setenv may invalidate the pointer that getenv returned.
    const std::string savedPath = path ? path : "";
    ::setenv("PATH", (tools + ":" + savedPath).c_str(), 1);

    const auto start = std::chrono::steady_clock::now();
    RegisterFileType(".mp3", "Mp3", "Mp3 File", program, 0);
    const auto took = std::chrono::steady_clock::now() - start;
    ::setenv("PATH", savedPath.c_str(), 1);

    // A caller that waited for the script would need at least its two seconds, so a limit of one
    // tells the cases apart.
    EXPECT_LT(took, 1s);
    const std::string applications = data + "/applications";
    EXPECT_TRUE(exists(applications + "/org.kestrune.Kestrune.desktop"));
    ASSERT_TRUE(within(5s, [&] { return exists(applications + "/pid"); }));
    const pid_t pid = std::stoi(readFile(applications + "/pid"));
    ASSERT_TRUE(within(10s, [&] { return exists(applications + "/updated"); }));
    EXPECT_EQ(readFile(applications + "/updated"), applications + "\n");
    // Signal 0 only asks whether the process exists. A zombie still does, so this fails to find it
    // only once it has been reaped.
    EXPECT_TRUE(within(5s, [&] { return ::kill(pid, 0) != 0; })) << "left as a zombie";
}

// The command that the association runs: the program's own path, also after an upgrade has
// replaced the file (the kernel then adds " (deleted)"), or an installed program's command.
TEST_F(ShellIntegration, programCommandPath) {
    const std::string portable = makeProgram(root + "/portable");
    const std::string prefix = root + "/pre fix";
    // The empty name comes first, so that the prefix exists before its subfolders.
    for (const char* folder : {"", "/lib", "/bin"})
        ::mkdir((prefix + folder).c_str(), 0755);
    const std::string installed = makeProgram(prefix + "/lib/kestrune");
    ASSERT_EQ(::symlink("../lib/kestrune/kestrune", (prefix + "/bin/kestrune").c_str()), 0);
    // Installed beside a command that is another program.
    const std::string other = root + "/other";
    for (const char* folder : {"", "/lib", "/bin"})
        ::mkdir((other + folder).c_str(), 0755);
    const std::string stranger = makeProgram(other + "/lib/kestrune");
    // A plain file, not a link to the stranger, so running this command would start something else
    // and the program's own path is expected.
    writeFile(other + "/bin/kestrune", "#!/bin/sh\n");
    // A file whose name really ends in " (deleted)".
    const std::string odd = root + "/odd";
    ::mkdir(odd.c_str(), 0755);
    // Since this file exists, the ending belongs to its name and must not be cut off;
    // /gone/kestrune below has no such file and loses it.
    writeFile(odd + "/kestrune (deleted)", "");

    const struct {
        std::string executable; // as /proc/self/exe reads
        std::string command;
    } cases[] = {
        {portable, portable},
        {portable + " (deleted)", portable},
        {root + "/gone/kestrune (deleted)", root + "/gone/kestrune"},
        {odd + "/kestrune (deleted)", odd + "/kestrune (deleted)"},
        {installed, prefix + "/bin/kestrune"},
        {installed + " (deleted)", prefix + "/bin/kestrune"},
        {stranger, stranger},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.executable);
        EXPECT_EQ(programCommandPath(c.executable), c.command);
    }
    // Without an argument the result is for the running test program; rfind at position 0 checks
    // that it starts with '/'.
    EXPECT_EQ(programCommandPath().rfind('/', 0), 0u);
}

// Unusable arguments give invalid_argument, which is not a runtime_error, so neither kind can pass
// for the other.
TEST_F(ShellIntegration, FileTypeErrors) {
    const std::string program = makeProgram(root + "/prog");
    EXPECT_THROW(RegisterFileType(".mp3", "Mp3", "Mp3 File", program, 1), std::invalid_argument);
    EXPECT_THROW(RegisterFileType(".mp3", "Mp3/../x", "Mp3 File", program, 0),
                 std::invalid_argument);
    // No MIME type is known for this extension, so there is nothing to associate.
    EXPECT_THROW(RegisterFileType(".no-such-type-here", "X", "X File", program, 0),
                 std::runtime_error);
    // A control character in the program's path is refused.
    EXPECT_THROW(RegisterFileType(".mp3", "Mp3", "Mp3 File", "/opt/\x01/kestrune", 0),
                 std::runtime_error);
    // None of the refused calls may leave an entry behind, so the checks have to come before the
    // writing.
    EXPECT_FALSE(exists(data + "/applications/org.kestrune.Kestrune.desktop"));
}

} // namespace
