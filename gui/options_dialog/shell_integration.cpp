#include "gui/options_dialog/shell_integration.h"

#include "player/platform/background_command.h"
#include "player/platform/desktop_entry.h"
#include "player/platform/folder_path.h"
#include "player/platform/ini_file.h"
#include "player/platform/xdg_folders.h"

#include <QFile>
#include <QMimeDatabase>
#include <QStandardPaths>
#include <cerrno>
#include <stdexcept>
#include <string_view>
#include <sys/stat.h>
#include <system_error>
#include <unistd.h>
#include <vector>

namespace {

namespace platform = kestrune::platform;
namespace desktop_entry = kestrune::platform::desktop_entry;

const char* const kProgramIconName = KESTRUNE_APP_ID;
// The X11 window class the toolkit gives the program's windows (WM_CLASS), by which a desktop
// matches them to the entry.
const char* const kWindowClass = "kestrune";
constexpr std::string_view kDesktopSuffix = ".desktop";
constexpr std::chrono::milliseconds kUpdateDatabaseLimit{10000};
// The types the program plays besides MP3: the MP3 entry names them too, so that the desktop
// offers the program for them (the default it sets stays the registered extension's alone).
const char* const kOtherPlayedTypes[] = {
    "audio/flac",  "audio/ogg",    "audio/x-vorbis+ogg", "audio/x-opus+ogg", "audio/x-wavpack",
    "audio/x-wav", "audio/x-aiff", "audio/mp4",          "audio/x-m4a",      "audio/aac"};
// What the kernel adds to /proc/self/exe once the program's file has been replaced or removed.
constexpr std::string_view kDeletedSuffix = " (deleted)";
// An installed program: <prefix>/lib/kestrune/<program>, run as <prefix>/bin/kestrune.
constexpr std::string_view kInstalledFolder = "/lib/kestrune/";
const char* const kInstalledCommand = "/bin/kestrune";

std::string lowerAscii(std::string s) {
    for (char& c : s) {
        if (c >= 'A' && c <= 'Z') {
            c = static_cast<char>(c - 'A' + 'a');
        }
    }
    return s;
}

std::string mimeTypeOfExtension(const std::string& extension) {
    if (lowerAscii(extension) == ".mp3") {
        return "audio/mpeg";
    }
    const QMimeType type = QMimeDatabase().mimeTypeForFile(
        QStringLiteral("file") + QFile::decodeName(QByteArray::fromStdString(extension)),
        QMimeDatabase::MatchExtension);
    if (!type.isValid() || type.isDefault()) {
        throw std::runtime_error("No file type is known for the extension " + extension);
    }
    return type.name().toStdString();
}

// Stands for the shell's notice that associations changed; its outcome does not matter to
// the association, which mimeapps.list already holds, so nobody waits for it (on a large
// applications folder it takes seconds).
void refreshDesktopDatabase(const std::string& applicationsFolder) {
    const QString program = QStandardPaths::findExecutable("update-desktop-database");
    if (program.isEmpty()) {
        return;
    }
    platform::runInBackground(QFile::encodeName(program).toStdString(), {applicationsFolder},
                              kUpdateDatabaseLimit);
}

bool sameFile(const std::string& a, const std::string& b) {
    struct stat first {};
    struct stat second {};
    return ::stat(a.c_str(), &first) == 0 && ::stat(b.c_str(), &second) == 0 &&
           first.st_dev == second.st_dev && first.st_ino == second.st_ino;
}

} // namespace

std::string programCommandPath(const std::string& executable) {
    std::string program = executable;
    struct stat info {};
    if (::stat(program.c_str(), &info) != 0 && program.ends_with(kDeletedSuffix)) {
        program.resize(program.size() - kDeletedSuffix.size());
    }
    const std::string folder = program.substr(0, program.rfind('/') + 1);
    if (folder.ends_with(kInstalledFolder)) {
        const std::string command =
            folder.substr(0, folder.size() - kInstalledFolder.size()) + kInstalledCommand;
        if (sameFile(command, program)) {
            return command;
        }
    }
    return program;
}

std::string programCommandPath() {
    std::vector<char> buffer(4096);
    for (;;) {
        const ssize_t n = ::readlink("/proc/self/exe", buffer.data(), buffer.size());
        if (n < 0) {
            throw std::system_error(errno, std::generic_category(), "/proc/self/exe");
        }
        if (static_cast<size_t>(n) < buffer.size()) {
            return programCommandPath(std::string(buffer.data(), static_cast<size_t>(n)));
        }
        buffer.resize(buffer.size() * 2);
    }
}

std::string applicationDesktopId() {
    return std::string(KESTRUNE_APP_ID) + std::string(kDesktopSuffix);
}

std::string fileTypeDesktopId(const std::string& TypeKey) {
    if (TypeKey.empty()) {
        throw std::invalid_argument("empty file type name");
    }
    for (const char c : TypeKey) {
        const bool plain = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') ||
                           (c >= '0' && c <= '9') || c == '-' || c == '_';
        if (!plain) {
            throw std::invalid_argument("file type name not fit for a desktop file id: " + TypeKey);
        }
    }
    return "kestrune-" + lowerAscii(TypeKey) + std::string(kDesktopSuffix);
}

void CreateShortcut(const std::string& Target, const std::string& Arguments,
                    const std::string& WorkingFolder, const std::string& Folder,
                    const std::string& LinkName) {
    if (Folder.empty()) {
        throw std::runtime_error("No folder for programs started at log-in is known (neither "
                                 "XDG_CONFIG_HOME nor HOME is set), so \"" +
                                 LinkName + "\" cannot be created");
    }
    std::string name = LinkName;
    if (name.size() > kDesktopSuffix.size() && name.ends_with(kDesktopSuffix)) {
        name.resize(name.size() - kDesktopSuffix.size());
    }
    // A reverse-DNS desktop file id ("org.kestrune.Kestrune") ends in the application's name.
    if (const auto dot = name.rfind('.'); dot != std::string::npos && dot + 1 < name.size())
        name.erase(0, dot + 1);
    std::string exec = desktop_entry::quoteExecArgument(Target);
    if (!Arguments.empty()) {
        exec += " " + desktop_entry::quoteExecArgument(Arguments);
    }
    const std::string text = desktop_entry::formatDesktopEntry({
        {"Type", "Application"},
        {"Name", name},
        {"Exec", exec},
        {"Path", WorkingFolder},
    });
    desktop_entry::makeFolderTree(Folder);
    const std::string path = platform::withTrailingSlash(Folder) + LinkName;
    platform::writeFileAtomically(path, text, true);
}

void RegisterFileType(const std::string& Extension, const std::string& TypeKey,
                      const std::string& Description, const std::string& ProgramPath,
                      int IconIndex) {
    if (IconIndex != 0) {
        throw std::invalid_argument("the program has one icon only, index 0");
    }
    const std::string mimeType = mimeTypeOfExtension(Extension);
    const std::string oldDesktopId = fileTypeDesktopId(TypeKey);
    const std::string desktopId = applicationDesktopId();
    const std::string dataHome = platform::dataHomeFolder();
    const std::string configHome = platform::configHomeFolder();
    if (dataHome.empty() || configHome.empty()) {
        throw std::runtime_error("No home folder is known (HOME is not set), so the program "
                                 "cannot be registered for " +
                                 Extension + " files");
    }

    // The entry stands in for the installed one of the same name, so it shows in the menu
    // and names every type the program plays, the registered one first.
    std::string mimeTypes = mimeType + ";";
    if (mimeType != "audio/mpeg")
        mimeTypes += "audio/mpeg;";
    for (const char* other : kOtherPlayedTypes) {
        if (other != mimeType)
            mimeTypes += std::string(other) + ";";
    }
    const std::string text = desktop_entry::formatDesktopEntry({
        {"Type", "Application"},
        {"Name", "Kestrune"},
        {"GenericName", "Music Player"},
        {"Comment", Description},
        {"Exec", desktop_entry::quoteExecArgument(ProgramPath) + " %f"},
        {"Icon", kProgramIconName},
        {"Terminal", "false"},
        {"Categories", "AudioVideo;Audio;Player;"},
        {"StartupWMClass", kWindowClass},
        {"MimeType", mimeTypes},
    });
    const std::string applications = dataHome + "/applications";
    desktop_entry::makeFolderTree(applications);
    platform::writeFileAtomically(applications + "/" + desktopId, text, true);

    desktop_entry::makeFolderTree(configHome);
    desktop_entry::setDefaultApplicationInFile(configHome + "/mimeapps.list", mimeType, desktopId);
    // The entry of an earlier version goes once the default names the new one, so that the
    // desktop offers the program once; a link or a folder of that name is not ours.
    const std::string oldEntry = applications + "/" + oldDesktopId;
    struct stat old {};
    if (::lstat(oldEntry.c_str(), &old) == 0 && S_ISREG(old.st_mode))
        ::unlink(oldEntry.c_str());
    refreshDesktopDatabase(applications);
}
