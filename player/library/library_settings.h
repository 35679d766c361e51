#pragma once
// The three settings that make a library: the song folder, the song extensions and whether
// subfolders count. The controller builds with them, the index is made for them and the state
// file's cycle belongs to them.

#include <string>

struct LibrarySettings {
    std::string mp3dir;
    std::string ext;
    bool IncSubFold = false;
    bool operator==(const LibrarySettings&) const = default;
};
