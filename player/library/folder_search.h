#pragma once
// The recursive song search over a folder tree. Folder must end with "/"; an empty Folder
// names no folder and holds no songs. Paths are bytes.

#include <string>
#include <string_view>
#include <vector>

bool HasFiles(const std::string& Folder, const std::string& Ext, bool Recurse);
void FindFiles(const std::string& Folder, const std::string& Ext, bool Recurse,
               std::vector<std::string>& List);

// Whether a file name has the song extension Ext (without the dot): "*" matches every name;
// otherwise the name's part from its last dot on must be "." + Ext, ignoring ASCII case. Ext
// may list several such extensions separated by ";" (for instance "mp3;flac;ogg"): a name
// matches when it matches any of them.
bool matchesExtension(std::string_view FileName, std::string_view Ext);
