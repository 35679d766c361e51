#pragma once
// The user's folders as the XDG base-directory and user-directory conventions record them.
// Every result is a byte string without a trailing "/" (except the root itself), or "" when
// the folder cannot be determined.

#include <string>

namespace kestrune::platform {

// $HOME, else the home folder of the user database.
std::string homeFolder();
// $XDG_CONFIG_HOME when it is an absolute path, else HOME/.config.
std::string configHomeFolder();
// $XDG_DATA_HOME when it is an absolute path, else HOME/.local/share.
std::string dataHomeFolder();
// XDG_DOCUMENTS_DIR of configHomeFolder()/user-dirs.dirs ("$HOME" expanded), else HOME/Documents
// when that folder exists, else "".
std::string documentsFolder();
// configHomeFolder()/autostart, whether or not it exists yet.
std::string autostartFolder();

} // namespace kestrune::platform
