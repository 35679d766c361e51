#include "player/own_files/readme_file.h"

#include "player/platform/unique_fd.h"

#include <cerrno>
#include <fcntl.h>
#include <stdexcept>
#include <sys/stat.h>
#include <unistd.h>

namespace {

const char* const kReadmeName = "Readme.txt";
// A Readme larger than this is not a readme; refuse it rather than fill the memory.
constexpr off_t kMaxReadmeBytes = 8 * 1024 * 1024;

// The whole file as bytes; "Cannot open file <path>" when it is missing, not a file or
// cannot be read.
std::string readWholeFile(const std::string& path) {
    const std::runtime_error cannotOpen("Cannot open file " + path);
    const kestrune::platform::UniqueFd file(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
    struct stat info {};
    if (!file || ::fstat(file.get(), &info) != 0 || !S_ISREG(info.st_mode)) {
        throw cannotOpen;
    }
    if (info.st_size > kMaxReadmeBytes) {
        throw std::runtime_error("The file " + path + " is too large to show");
    }
    std::string bytes;
    char buffer[65536];
    for (;;) {
        const ssize_t n = ::read(file.get(), buffer, sizeof buffer);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n < 0) {
            throw cannotOpen;
        }
        if (n == 0) {
            break;
        }
        bytes.append(buffer, static_cast<size_t>(n));
        if (static_cast<off_t>(bytes.size()) > kMaxReadmeBytes) {
            throw std::runtime_error("The file " + path + " is too large to show");
        }
    }
    return bytes;
}

} // namespace

std::string readReadme(const std::string& appFolder) {
    return readWholeFile(appFolder + kReadmeName);
}

bool readmeReadable(const std::string& appFolder) {
    try {
        (void)readReadme(appFolder);
        return true;
    } catch (const std::exception&) {
        return false;
    }
}
