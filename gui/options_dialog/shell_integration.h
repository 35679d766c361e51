#pragma once
// The start-up entry and the file association of the Options command, on the freedesktop.org
// desktop. Both throw std::runtime_error with a text for the user when they cannot do their
// work; paths are byte strings.

#include <string>

// Writes the autostart entry Folder + "/" + LinkName (Folder is created when missing): an
// application entry named after LinkName without ".desktop" (its last part after a dot, for a
// reverse-DNS id such as "org.kestrune.Kestrune.desktop") that runs Target (with Arguments
// as one further argument when not empty) in WorkingFolder. Throws when Folder is empty or
// the entry cannot be written.
void CreateShortcut(const std::string& Target, const std::string& Arguments,
                    const std::string& WorkingFolder, const std::string& Folder,
                    const std::string& LinkName);

// Registers ProgramPath as the program that opens files of Extension (".MP3"): writes the
// program's desktop entry applicationDesktopId() into $XDG_DATA_HOME/applications (the same
// name as the installed entry, which it stands in for) for the extension's MIME type and the
// other played types, with Description as its comment, the program's icon and the command
// ProgramPath with the file; makes it the default for that type in
// $XDG_CONFIG_HOME/mimeapps.list, keeping every other line there; removes the entry
// fileTypeDesktopId(TypeKey) that earlier versions wrote; then starts update-desktop-database
// on the applications folder when that command exists, without waiting for it. IconIndex 0 is
// the program's own icon, the only one there is.
void RegisterFileType(const std::string& Extension, const std::string& TypeKey,
                      const std::string& Description, const std::string& ProgramPath,
                      int IconIndex);

// The program's desktop file id, "<application id>.desktop": the installed menu entry, the
// file association's entry and the autostart entry all bear it.
std::string applicationDesktopId();

// The desktop file id that earlier versions' RegisterFileType wrote for TypeKey ("Mp3":
// "kestrune-mp3.desktop"), removed when the association is written again.
std::string fileTypeDesktopId(const std::string& TypeKey);

// The path by which the file association starts this program. For an installed program
// (<prefix>/lib/kestrune/) whose command <prefix>/bin/kestrune leads to it, that command, which
// stays right however the package lays out its own folder; otherwise the program's own file.
// A program file replaced (a package upgrade) or removed while the program runs is named by
// the path it was started from, without the " (deleted)" that the kernel adds.
// Throws std::system_error when the kernel does not tell which file runs.
std::string programCommandPath();
// The same for executable, a reading of /proc/self/exe.
std::string programCommandPath(const std::string& executable);
