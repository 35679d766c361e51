#include "player/startup/resource_limits.h"

#include <algorithm>
#include <sys/resource.h>

namespace {

// The soft limit on open files is raised towards the hard one up to this (select(), which
// some libraries still use, cannot watch descriptors past 1024).
constexpr rlim_t kOpenFilesWanted = 1024;

std::string kibibytes(rlim_t bytes) {
    return std::to_string(bytes / 1024) + " KiB";
}

} // namespace

std::optional<std::string> insufficientLimits() {
    rlimit files{};
    if (::getrlimit(RLIMIT_NOFILE, &files) == 0 && files.rlim_cur < kMinOpenFiles) {
        const rlim_t wanted =
            std::min(files.rlim_max, std::max<rlim_t>(kOpenFilesWanted, kMinOpenFiles));
        if (wanted > files.rlim_cur) {
            rlimit raised = files;
            raised.rlim_cur = wanted;
            if (::setrlimit(RLIMIT_NOFILE, &raised) == 0)
                files = raised;
        }
        if (files.rlim_cur < kMinOpenFiles)
            return "too few files may be open at once (" + std::to_string(files.rlim_cur) +
                   "; the player needs " + std::to_string(kMinOpenFiles) + ", see ulimit -n)";
    }
    rlimit space{};
    if (::getrlimit(RLIMIT_AS, &space) == 0 && space.rlim_cur != RLIM_INFINITY &&
        space.rlim_cur < kMinAddressSpaceBytes)
        return "too little address space (" + kibibytes(space.rlim_cur) + "; the player needs " +
               kibibytes(kMinAddressSpaceBytes) + ", see ulimit -v)";
    return std::nullopt;
}
