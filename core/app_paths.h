#pragma once
// Where the program finds its own files: its folder and its options file.

#include "platform/folder_path.h"

#include <string>

// The running program's own file (/proc/self/exe, links resolved).
// Throws std::system_error when the kernel does not tell.
std::string ProgramPath();

// The folder of the running program (/proc/self/exe, links resolved) with a trailing "/".
// Throws std::system_error when the kernel does not tell.
std::string ProgramFolder();

// appFolder + "options.ini" when the user may write into appFolder (a portable or
// build-tree install); otherwise $XDG_CONFIG_HOME/kestrune/options.ini (default
// ~/.config), whose folder is made when missing.
std::string OptionsFilePath(const std::string& appFolder);

// The first command-line argument turned into an absolute path against the current
// working folder (bytes; nothing else is changed). Returns it unchanged when absolute.
std::string AbsolutePath(const std::string& path);

using kestrune::platform::WithTrailingSlash;
