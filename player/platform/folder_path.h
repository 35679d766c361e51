#pragma once
// Folder and file paths as byte strings (no Qt: the engine uses them too).

#include <string>
#include <string_view>

namespace kestrune::platform {

// folder with one "/" at its end; "" stays "" (a folder that is not named is not the root).
inline std::string withTrailingSlash(std::string folder) {
    if (!folder.empty() && folder.back() != '/')
        folder += '/';
    return folder;
}

// folder without "/" at its end; "/" stays "/" and "" stays "".
inline std::string withoutTrailingSlashes(std::string folder) {
    while (folder.size() > 1 && folder.back() == '/')
        folder.pop_back();
    return folder;
}

// The file-name part of a path: everything after its last "/" (all of it without one; "" for
// a path that ends in "/").
inline std::string fileNameOf(std::string_view path) {
    const size_t slash = path.rfind('/');
    return std::string(slash == std::string_view::npos ? path : path.substr(slash + 1));
}

} // namespace kestrune::platform
