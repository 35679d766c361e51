/*
 * Finds the program's own folder through /proc/self/exe and chooses where options.ini lives.
 * optionsFilePath() tries three places in turn: beside the program, the user's configuration
 * folder, and a private folder for temporary files when the environment names neither of the usual
 * ones. Only the last is checked for its owner and mode, and can end in NoOptionsFolder.
 * absolutePathOf() stands apart and resolves a path against the working folder.
 */
#include "player/core/app_paths.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string_view>
#include <sys/stat.h>
#include <system_error>
#include <unistd.h>
#include <vector>

using kestrune::platform::withoutTrailingSlashes;

std::string ProgramPath() {
    std::vector<char> buffer(4096);
    for (;;) {
        const ssize_t n = ::readlink("/proc/self/exe", buffer.data(), buffer.size());
        if (n < 0)
            throw std::system_error(errno, std::generic_category(), "/proc/self/exe");
        // readlink cuts a long path silently and adds no terminator, so a completely filled buffer
        // may hold only part of it; try again with twice the size.
        if (static_cast<size_t>(n) < buffer.size())
            return std::string(buffer.data(), static_cast<size_t>(n));
        buffer.resize(buffer.size() * 2);
    }
}

std::string programFolder() {
    const std::string path = ProgramPath();
    return path.substr(0, path.rfind('/') + 1);
}

namespace {

void makeFolders(const std::string& folder) {
    // Starts at 1 to pass over the leading slash: "/a/b/c" makes /a and /a/b here and the last
    // folder below. Folders already there just fail with EEXIST.
    for (size_t slash = folder.find('/', 1); slash != std::string::npos;
         slash = folder.find('/', slash + 1))
        ::mkdir(folder.substr(0, slash).c_str(), 0755);
    ::mkdir(folder.c_str(), 0755);
}

// A folder for the options where anyone may make files (/tmp): someone else may have made it
// first, to have us read their options.
std::string privateFallbackFolder() {
    std::string base = "/tmp";
    if (const char* tmp = std::getenv("TMPDIR"); tmp && tmp[0] == '/')
        base = tmp;
    base = withoutTrailingSlashes(base);
    // A base of "/" is emptied first, to give "/kestrune-1000" and not two slashes.
    const std::string folder =
        (base == "/" ? std::string() : base) + "/kestrune-" + std::to_string(::geteuid());
    const std::string nowhere =
        "nowhere to keep the options (neither HOME nor XDG_CONFIG_HOME is set): ";
    if (::mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST)
        throw NoOptionsFolder(nowhere + "cannot make " + folder + ": " + std::strerror(errno));
    struct stat st {};
    // lstat does not follow a link, so a link to a folder fails the next test as well.
    if (::lstat(folder.c_str(), &st) != 0)
        throw NoOptionsFolder(nowhere + folder + ": " + std::strerror(errno));
    if (!S_ISDIR(st.st_mode))
        throw NoOptionsFolder(nowhere + folder + " is not a folder");
    if (st.st_uid != ::geteuid())
        throw NoOptionsFolder(nowhere + folder + " belongs to another user");
    if ((st.st_mode & 077) != 0)
        throw NoOptionsFolder(nowhere + folder + " is open to other users");
    return folder;
}

// An installed program folder, <prefix>/lib/kestrune/ with <prefix>/bin/kestrune leading to
// its program (a package or `cmake --install`): a system's folder, which root may write but
// which a removal of the package must find as it was installed.
bool isInstalledFolder(const std::string& appFolder) {
    constexpr std::string_view installed = "/lib/kestrune/";
    if (!std::string_view(appFolder).ends_with(installed))
        return false;
    // "/usr/lib/kestrune/" gives "/usr/bin/kestrune". Comparing device and inode accepts any link
    // that ends at the same file.
    const std::string command =
        appFolder.substr(0, appFolder.size() - installed.size()) + "/bin/kestrune";
    struct stat program {};
    struct stat linked {};
    return ::stat((appFolder + "kestrune").c_str(), &program) == 0 &&
           ::stat(command.c_str(), &linked) == 0 && program.st_dev == linked.st_dev &&
           program.st_ino == linked.st_ino;
}

} // namespace

std::string optionsFilePath(const std::string& appFolder) {
    if (!appFolder.empty() && ::access(appFolder.c_str(), W_OK) == 0) {
        const std::string beside = appFolder + "options.ini";
        struct stat info {};
        // An options file that an earlier version left in an installed folder is still used.
        if (!isInstalledFolder(appFolder) || ::lstat(beside.c_str(), &info) == 0)
            return beside;
    }
    std::string config;
    // A relative XDG_CONFIG_HOME is passed over in favour of HOME, which need only be non-empty.
    if (const char* xdg = std::getenv("XDG_CONFIG_HOME"); xdg && xdg[0] == '/')
        config = xdg;
    else if (const char* home = std::getenv("HOME"); home && home[0])
        config = std::string(home) + "/.config";
    else
        return privateFallbackFolder() + "/options.ini";
    const std::string folder = withoutTrailingSlashes(config) + "/kestrune";
    makeFolders(folder);
    return folder + "/options.ini";
}

std::string absolutePathOf(const std::string& path) {
    if (!path.empty() && path[0] == '/')
        return path;
    std::vector<char> buffer(4096);
    // ERANGE means that the buffer is too small; on any other failure the path goes back as it
    // came.
    while (::getcwd(buffer.data(), buffer.size()) == nullptr) {
        if (errno != ERANGE)
            return path;
        buffer.resize(buffer.size() * 2);
    }
    return withTrailingSlash(buffer.data()) + path;
}
