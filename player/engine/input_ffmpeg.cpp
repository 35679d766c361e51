// The program's side of the FFmpeg input module: finds, checks and loads kestrune-ffmpeg.so
// the first time a song needs it, and keeps it. Decoders are made on engine threads (tests and
// benchmarks run several engines), so the loading is guarded by one mutex.

#include "player/engine/ffmpeg_module.h"
#include "player/engine/module_file.h"

#include <cerrno>
#include <climits>
#include <cstring>
#include <dlfcn.h>
#include <mutex>
#include <unistd.h>

namespace kestrune::engine {
namespace {

struct ModuleState {
    std::mutex mutex;
    std::string path; // empty: beside the program
    FfmpegEntry entry = nullptr;
    std::string failure; // why it could not be loaded, once it was tried and failed
};

ModuleState& state() {
    static ModuleState instance;
    return instance;
}

// kestrune-ffmpeg.so in the folder of the running program; empty with `why` set when that
// folder is unknown.
std::string besideTheProgram(std::string& why) {
    char buffer[PATH_MAX];
    const ssize_t n = ::readlink("/proc/self/exe", buffer, sizeof buffer - 1);
    if (n <= 0) {
        why = std::string("the program's folder is unknown (") + std::strerror(errno) + ")";
        return {};
    }
    std::string exe(buffer, size_t(n));
    return exe.substr(0, exe.find_last_of('/') + 1) + kFfmpegModuleName;
}

// Loads the module; the entry, or nullptr with `why` set.
FfmpegEntry load(const std::string& wantedPath, std::string& why) {
    const std::string path = wantedPath.empty() ? besideTheProgram(why) : wantedPath;
    if (path.empty())
        return nullptr;
    if (std::string bad = checkModuleFile(path); !bad.empty()) {
        why = path + ": " + bad;
        return nullptr;
    }
    // Its own symbols (and FFmpeg's) stay out of the program's namespace.
    void* module = ::dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (module == nullptr) {
        const char* error = ::dlerror();
        why = error ? error : path;
        return nullptr;
    }
    void* entry = ::dlsym(module, kFfmpegEntryName);
    if (entry == nullptr) {
        why = path + " has no entry " + kFfmpegEntryName;
        return nullptr;
    }
    return reinterpret_cast<FfmpegEntry>(entry);
}

} // namespace

void setFfmpegModulePath(const std::string& path) {
    ModuleState& s = state();
    std::lock_guard lock(s.mutex);
    if (s.entry)
        return;
    s.path = path;
    s.failure.clear();
}

bool ffmpegModuleLoaded() {
    ModuleState& s = state();
    std::lock_guard lock(s.mutex);
    return s.entry != nullptr;
}

std::unique_ptr<FormatInput> openFfmpegInput(int fd, const std::string& name,
                                             FfmpegContainer container) {
    ModuleState& s = state();
    FfmpegEntry entry = nullptr;
    {
        std::lock_guard lock(s.mutex);
        // One try per run: a module that failed to load fails the same way for every song.
        if (!s.entry && s.failure.empty()) {
            s.entry = load(s.path, s.failure);
            if (!s.entry && s.failure.empty())
                s.failure = "unknown reason";
        }
        if (!s.entry)
            failInput(name, std::string("its format needs the module ") + kFfmpegModuleName +
                                ", which cannot be loaded (" + s.failure + ")");
        entry = s.entry;
    }
    std::unique_ptr<FormatInput> input;
    FfmpegOpen open;
    open.fd = fd;
    open.name = &name;
    open.container = container;
    open.result = &input;
    entry(&open);
    if (!input)
        failInput(name, "the FFmpeg module gave no input");
    return input;
}

} // namespace kestrune::engine
