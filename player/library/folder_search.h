#pragma once
// The recursive song search over a folder tree. Folder must end with "/"; an empty Folder
// names no folder and holds no songs. Paths are bytes.

#include <atomic>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

bool HasFiles(const std::string& Folder, const std::string& Ext, bool Recurse);
void FindFiles(const std::string& Folder, const std::string& Ext, bool Recurse,
               std::vector<std::string>& List);

// What a walk tells as it goes, on the walking thread: each folder as it is entered, before
// its entries are read (its path with a trailing "/" and its open descriptor), and each song
// as it is found (before songs met twice are taken out of the list). A walk whose cancel
// turns true stops at the next folder; what it found by then stands.
struct WalkObserver {
    std::function<void(const std::string& folder, int fd)> onFolder;
    std::function<void(const std::string& song)> onSong;
    const std::atomic<bool>* cancel = nullptr;
};
void FindFiles(const std::string& Folder, const std::string& Ext, bool Recurse,
               std::vector<std::string>& List, const WalkObserver& observer);

// Whether a file name has the song extension Ext (without the dot): "*" matches every name;
// otherwise the name's part from its last dot on must be "." + Ext, ignoring ASCII case. Ext
// may list several such extensions separated by ";" (for instance "mp3;flac;ogg"): a name
// matches when it matches any of them.
bool matchesExtension(std::string_view FileName, std::string_view Ext);
