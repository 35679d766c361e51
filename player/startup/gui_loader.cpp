/*
 * Checks the module's file, maps it and looks up its entry, in that order. Each failure prints its
 * own reason and returns nullptr, so the caller has only the one value to test.
 */
#include "player/startup/gui_loader.h"

#include "player/core/app_paths.h"
#include "player/engine/module_file.h"

#include <cstdio>
#include <dlfcn.h>

std::string checkWindowsModuleFile(const std::string& path) {
    return kestrune::engine::checkModuleFile(path);
}

WindowsEntry loadWindowsModule() {
    std::string path;
    try {
        path = programFolder() + kWindowsModuleName;
    } catch (const std::exception& error) {
        std::fprintf(stderr, "kestrune: cannot load the windows: the program's folder is unknown (%s)\n",
                     error.what());
        return nullptr;
    }
    if (const std::string why = checkWindowsModuleFile(path); !why.empty()) {
        std::fprintf(stderr, "kestrune: cannot load the windows: %s: %s\n", path.c_str(),
                     why.c_str());
        return nullptr;
    }
    // RTLD_NOW makes a missing function fail here, with a message, rather than at its first call;
    // RTLD_GLOBAL offers the module's symbols to libraries loaded later.
    void* module = ::dlopen(path.c_str(), RTLD_NOW | RTLD_GLOBAL);
    if (module == nullptr) {
        const char* why = ::dlerror();
        std::fprintf(stderr, "kestrune: cannot load the windows: %s\n", why ? why : path.c_str());
        return nullptr;
    }
    void* entry = ::dlsym(module, kWindowsEntryName);
    if (entry == nullptr) {
        std::fprintf(stderr, "kestrune: cannot load the windows: %s has no entry %s\n",
                     path.c_str(), kWindowsEntryName);
        return nullptr;
    }
    // The module is not closed after this, since the entry's code lies in its mapping.
    return reinterpret_cast<WindowsEntry>(entry);
}
