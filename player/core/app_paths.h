#pragma once
// Where the program finds its own files: its folder and its options file.

#include "player/platform/folder_path.h"

#include <stdexcept>
#include <string>

// The running program's own file (/proc/self/exe, links resolved).
// Throws std::system_error when the kernel does not tell.
std::string ProgramPath();

// The folder of the running program (/proc/self/exe, links resolved) with a trailing "/".
// Throws std::system_error when the kernel does not tell.
std::string programFolder();

// There is no folder of the user's own to keep the options in; the text is fit for stderr.
class NoOptionsFolder : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// appFolder + "options.ini" when the user may write into appFolder (a portable or
// build-tree install), unless appFolder is an installed one (<prefix>/lib/kestrune/ whose
// program <prefix>/bin/kestrune leads to) holding no options.ini yet; otherwise
// $XDG_CONFIG_HOME/kestrune/options.ini (default
// ~/.config), whose folder is made when missing. With neither XDG_CONFIG_HOME nor HOME set,
// the folder is ${TMPDIR:-/tmp}/kestrune-<uid>, made with mode 0700 and used only while it is
// this user's own, not a link and closed to others; otherwise throws NoOptionsFolder.
std::string optionsFilePath(const std::string& appFolder);

// The first command-line argument turned into an absolute path against the current
// working folder (bytes; nothing else is changed). Returns it unchanged when absolute.
std::string absolutePathOf(const std::string& path);

using kestrune::platform::withTrailingSlash;
