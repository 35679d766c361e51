/*
 * Finds the user's folders by trying the environment first and falling back to paths under the
 * home folder. homeFolder() is the base of the fallbacks, and configHomeFolder() also locates both
 * the autostart folder and the user-dirs.dirs file that documentsFolder() reads. An empty string
 * means "unknown" and passes through each step, so callers must test for it. Nothing is cached:
 * each call reads the environment again.
 */
#include "player/platform/xdg_folders.h"

#include "player/platform/folder_path.h"

#include <cstdlib>
#include <fstream>
#include <pwd.h>
#include <string_view>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace kestrune::platform {

namespace {

constexpr size_t kMaxUserDirsLine = 4096;
constexpr int kMaxUserDirsLines = 1000;

// An empty folder gives an empty result; otherwise an unknown home would turn ".config" into a
// path under the root.
std::string joinPath(const std::string& folder, std::string_view name) {
    if (folder.empty())
        return {};
    std::string path = withTrailingSlash(folder);
    path += name;
    return withoutTrailingSlashes(std::move(path));
}

// An absolute path from the environment, or "".
std::string absoluteFromEnvironment(const char* name) {
    // A relative value counts as unset, so the caller's fallback applies.
    const char* value = std::getenv(name);
    if (value == nullptr || value[0] != '/')
        return {};
    return withoutTrailingSlashes(value);
}

bool isExistingFolder(const std::string& path) {
    struct stat st {};
    return !path.empty() && ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

void skipBlanks(std::string_view& s) {
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t'))
        s.remove_prefix(1);
}

// Advances s only on a match, so a failed test leaves the text where it was.
bool skipPrefix(std::string_view& s, std::string_view prefix) {
    if (s.substr(0, prefix.size()) != prefix)
        return false;
    s.remove_prefix(prefix.size());
    return true;
}

// The value of `XDG_<type>_DIR="..."` in user-dirs.dirs, read as the xdg-user-dirs tools do:
// the value is "$HOME/..." or an absolute path in double quotes, a backslash takes the next
// character literally, and the last line naming the folder wins.
std::string userDirectory(std::string_view type) {
    const std::string config = configHomeFolder();
    if (config.empty())
        return {};
    std::ifstream file(config + "/user-dirs.dirs", std::ios::binary);
    std::string result;
    std::string line;
    // Overlong lines are skipped but still count towards the limit, which bounds the work on a
    // damaged file.
    for (int count = 0; count < kMaxUserDirsLines && std::getline(file, line); ++count) {
        if (line.size() > kMaxUserDirsLine)
            continue;
        std::string_view p = line;
        skipBlanks(p);
        if (!skipPrefix(p, "XDG_") || !skipPrefix(p, type) || !skipPrefix(p, "_DIR"))
            continue;
        skipBlanks(p);
        if (!skipPrefix(p, "="))
            continue;
        skipBlanks(p);
        if (!skipPrefix(p, "\""))
            continue;
        std::string value;
        if (skipPrefix(p, "$HOME/")) {
            const std::string home = homeFolder();
            if (home.empty())
                continue;
            // A home of "/" already ends in a slash; adding another would give "//Music" for
            // "$HOME/Music".
            value = home == "/" ? "/" : home + "/";
        } else if (p.empty() || p.front() != '/') {
            continue;
        }
        // Stops at the first unescaped quote or at the end of the line. For example, /a\"b" yields
        // /a"b, while a lone backslash at the very end is kept as it is.
        while (!p.empty() && p.front() != '"') {
            if (p.front() == '\\' && p.size() > 1)
                p.remove_prefix(1);
            value += p.front();
            p.remove_prefix(1);
        }
        result = withoutTrailingSlashes(std::move(value));
    }
    return result;
}

} // namespace

std::string homeFolder() {
    if (const char* home = std::getenv("HOME"); home != nullptr && home[0] == '/')
        return withoutTrailingSlashes(home);
    // Holds the strings that entry points to, so it must outlive the copy made in the return
    // statement.
    std::vector<char> buffer(16384);
    struct passwd entry {};
    struct passwd* found = nullptr;
    if (::getpwuid_r(::getuid(), &entry, buffer.data(), buffer.size(), &found) == 0 &&
        found != nullptr && found->pw_dir != nullptr && found->pw_dir[0] == '/')
        return withoutTrailingSlashes(found->pw_dir);
    return {};
}

std::string configHomeFolder() {
    std::string folder = absoluteFromEnvironment("XDG_CONFIG_HOME");
    return folder.empty() ? joinPath(homeFolder(), ".config") : folder;
}

std::string dataHomeFolder() {
    std::string folder = absoluteFromEnvironment("XDG_DATA_HOME");
    return folder.empty() ? joinPath(homeFolder(), ".local/share") : folder;
}

// A folder named in user-dirs.dirs is returned without checking that it exists; only the fallback
// is checked.
std::string documentsFolder() {
    if (std::string folder = userDirectory("DOCUMENTS"); !folder.empty())
        return folder;
    const std::string documents = joinPath(homeFolder(), "Documents");
    return isExistingFolder(documents) ? documents : std::string();
}

std::string autostartFolder() {
    return joinPath(configHomeFolder(), "autostart");
}

} // namespace kestrune::platform
