#pragma once
// Desktop entries (.desktop files) and the mimeapps.list of the freedesktop.org desktop:
// escaping of values and quoting of Exec arguments, and making an application the default
// for a MIME type while every other line of the list is kept. Files are written whole
// (kestrune::platform::writeFileAtomically). Paths and values are byte strings; the files are
// UTF-8. Every failure is a std::runtime_error whose text can be shown to the user.

#include <string>
#include <utility>
#include <vector>

namespace kestrune::platform::desktop_entry {

// A value of type string as it is written after "Key=": backslash, newline, tab and carriage
// return become \\, \n, \t and \r, and a blank at either end becomes \s so that readers that
// trim values keep it. Throws when the value is not valid UTF-8 or holds another control
// character, which a desktop entry cannot carry.
std::string escapeValue(const std::string& value);

// One argument of an Exec value, before escapeValue: enclosed in double quotes, with '"',
// '`', '$' and '\' preceded by a backslash and '%' doubled, so that no character of the
// argument can end it, start another one or be taken for a field code. Throws for control
// characters, which have no place in an argument of a desktop entry.
std::string quoteExecArgument(const std::string& argument);

// The text of a desktop entry with one "[Desktop Entry]" group holding the keys in the
// given order; each value is escaped here (Exec values must already be quoted).
using KeyValues = std::vector<std::pair<std::string, std::string>>;
std::string formatDesktopEntry(const KeyValues& keys);

// Creates the folder and its missing parents (mode 0700, as the XDG rules ask).
void makeFolderTree(const std::string& path);

// mimeapps.list with desktopId made the default application of mimeType: the key's line in
// each "[Default Applications]" group is replaced; when there is none, the line is added to
// the first such group, or a new group is added at the end. Every other line, comment and
// group is kept as it was, line ends included.
std::string setDefaultApplication(const std::string& mimeappsText, const std::string& mimeType,
                                  const std::string& desktopId);

// setDefaultApplication on the file at path (a missing file counts as empty), written back
// atomically.
void setDefaultApplicationInFile(const std::string& path, const std::string& mimeType,
                                 const std::string& desktopId);

} // namespace kestrune::platform::desktop_entry
