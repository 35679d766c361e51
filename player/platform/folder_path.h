#pragma once
// Folder paths as byte strings.

#include <string>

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

} // namespace kestrune::platform
