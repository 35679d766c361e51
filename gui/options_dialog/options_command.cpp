// The Options command of the MENU button: shows the Options dialog and, on Ok, puts the
// settings into effect: the skin, the start-up entry, the file association and, when a
// setting that shapes the song library changed, a new library and a new song. UI thread only.

#include "gui/options_dialog/options_command.h"

#include "player/core/app_paths.h"
#include "player/core/options.h"
#include "player/core/player_controller.h"
#include "gui/options_dialog/form2.h"
#include "gui/options_dialog/shell_integration.h"
#include "gui/main_window/form1.h"
#include "gui/main_window/library_dialogs.h"

#include <sys/stat.h>
#include <unistd.h>

namespace {

// The autostart entry (the program's desktop file id, applicationDesktopId()), the name
// earlier versions gave it, and the program file it starts (in AppFolder).
const char* const kOldStartUpEntryName = "Kestrune.desktop";
const char* const kProgramFileName = "kestrune";
// The skin that a default options file names, as at start-up.
const char* const kDefaultSkinName = "skin_default.jpg";
// The file association.
const char* const kExtension = ".MP3";
const char* const kTypeKey = "Mp3";
const char* const kTypeDescription = "Mp3 File";
constexpr int kProgramIconIndex = 0;

// A dangling link counts too: whatever bears the name is the user's, and is left alone.
bool fileExists(const std::string& path) {
    struct stat info {};
    return ::lstat(path.c_str(), &info) == 0;
}

} // namespace

void runOptionsCommand(PlayerController& controller, TForm1& window, TForm2& dialog,
                       LibraryWithDialogs& library) {
    TOpciones* const Options = controller.options();
    if (controller.exiting() || !Options || !window.skinBitmap()) {
        return;
    }

    // 1. The settings as they were; released however the command ends (step 7). Its path is
    // the options file's own, which may lie in the XDG config folder; a default file written
    // now names the program's skin, as at start-up.
    TOpciones snapshot(Options->IniFileName, controller.appFolder() + kDefaultSkinName);
    Options->CopyTo(snapshot);

    // 2. On Ok the dialog has stored the new settings in Options and saved them.
    dialog.Options = Options;
    if (dialog.exec() != QDialog::Accepted) {
        return;
    }

    // The loudness levelling, on every Ok, as the switch says (nothing changes when it did
    // not change).
    controller.setLevelLoudness(Options->LevelLoudness);

    // 3. The skin, on every Ok.
    window.loadSkinPicture(Options->skin);

    // 4. The start-up entry, on every Ok. An entry of that name that exists is the user's
    // and stays as it is, wherever it points.
    // An entry under the earlier name is taken over: renamed, as it is, when no entry bears
    // the new name, removed when one does (the session would start the program twice).
    const std::string startUpEntryName = applicationDesktopId();
    if (Options->RunOnStartUp) {
        const std::string startUpFolder = GetShellFolder("Startup");
        const std::string entry = withTrailingSlash(startUpFolder) + startUpEntryName;
        const std::string oldEntry = withTrailingSlash(startUpFolder) + kOldStartUpEntryName;
        if (!startUpFolder.empty() && fileExists(oldEntry)) {
            if (fileExists(entry) || ::rename(oldEntry.c_str(), entry.c_str()) != 0)
                ::unlink(oldEntry.c_str()); // a failed deletion is ignored
        }
        if (startUpFolder.empty() || !fileExists(entry)) {
            // With no start-up folder at all, CreateShortcut says so.
            CreateShortcut(controller.appFolder() + kProgramFileName, "", controller.appFolder(),
                           GetShellFolder("Startup"), startUpEntryName);
        }
    } else {
        const std::string startUpFolder = GetShellFolder("Startup");
        // No folder: there is no entry to remove (and "/<name>.desktop" is not ours).
        if (!startUpFolder.empty()) {
            for (const std::string& name : {startUpEntryName, std::string(kOldStartUpEntryName)}) {
                const std::string entry = withTrailingSlash(startUpFolder) + name;
                if (fileExists(entry)) {
                    ::unlink(entry.c_str()); // a failed deletion is ignored
                }
            }
        }
    }

    // 5. The file association, on every Ok while the switch is on; off leaves it as it is.
    if (Options->AssociateWithFiles) {
        RegisterFileType(kExtension, kTypeKey, kTypeDescription, programCommandPath(),
                         kProgramIconIndex);
    }

    // 6. The song library, only when a setting that shapes it differs (texts byte for byte)
    // from those it was built with. Not from the snapshot: after a failed Save and Cancel the
    // settings in memory, and so the snapshot of the next Ok, hold values that never reached
    // the library, and a skin that failed on an earlier Ok stopped that Ok before this step.
    if (!controller.libraryMatchesOptions()) {
        if (library.LoadSongs()) {
            controller.newSong();
        }
    }
}
