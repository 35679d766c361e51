#pragma once
// The song list of the last walk of the song folder, kept in the file "library" beside
// options.ini, so that a start can draw its first song at once while the folder is walked
// again in the background. The file holds the settings it was made with, then an index of
// offsets and the songs' paths relative to the song folder; a song is read from it by its
// index without reading the rest, so opening it and drawing a song cost the same for ten
// songs as for a million. It holds at most kMaxSongs songs and kMaxPathBytes bytes of paths,
// and its every byte is checksummed; the whole file is checked before it is used (a 10,000-song
// index is read in well under a millisecond). Every entry read is checked against the file's
// bounds and must name a song within the song folder (no absolute path, no ".." and a name of
// the extension), and every song drawn is checked on disk before it is played.

#include "player/library/library_settings.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <random>
#include <string>
#include <string_view>
#include <vector>

class LibraryCache {
public:
    using Settings = LibrarySettings;

    static constexpr uint64_t kMaxSongs = 4'000'000;
    static constexpr uint64_t kMaxPathBytes = uint64_t{512} << 20;

    // The cache file when it can be used for a library of these settings; nullptr otherwise
    // (one line on stderr for a file that exists but cannot be used: also one that is not
    // this user's own or that others may write).
    static std::unique_ptr<LibraryCache> Open(const std::string& path, const Settings& settings);
    ~LibraryCache();
    LibraryCache(const LibraryCache&) = delete;
    LibraryCache& operator=(const LibraryCache&) = delete;

    uint64_t size() const { return count; }
    // The relative path of entry index; "" for an entry that is damaged, cannot be read, or
    // names no song of the library (withinLibrary).
    std::string relativePath(uint64_t index) const;
    // A song drawn at random whose relative path acceptable() takes and which is a regular
    // file on disk now, as its full path; "" when there is none. Every such song is equally
    // likely. A few random draws, then, when they all missed, one pass over the index for the
    // acceptable entries and a draw among them; the pass reads at most kMaxDrawEntries
    // entries (a draw on the UI thread takes a fraction of a second however large the index):
    // drawGaveUp() tells whether it stopped before it had looked at every entry, so that ""
    // does not mean "none".
    static constexpr uint64_t kMaxDrawEntries = 200'000;
    std::string Draw(const std::function<bool(std::string_view relative)>& acceptable);
    bool drawGaveUp() const { return gaveUp; }
    // The draws start afresh from this seed (Open seeds from the clock).
    void seed(uint64_t value);

    // Whether a relative path names a song of a library of ext and the subfolder switch: no
    // absolute path, every component a name (no "..", ".", or empty one), in a subfolder only
    // with inSubfolders, and a file name that matches ext.
    static bool withinLibrary(std::string_view relative, std::string_view ext, bool inSubfolders);

private:
    LibraryCache() = default;
    std::string folder; // the song folder, with a trailing "/"
    std::string ext;
    bool inSubfolders = false;
    int fd = -1;
    uint64_t count = 0;
    uint64_t indexStart = 0; // offset of the index in the file
    uint64_t pathsStart = 0; // offset of the paths
    uint64_t pathsSize = 0;
    std::mt19937_64 generator;
    bool gaveUp = false; // the last Draw stopped at kMaxDrawEntries
};

// The cache file beside the options file at optionsPath.
std::string libraryCachePath(const std::string& optionsPath);

// Writes the songs (full paths within settings' folder) as the cache file, atomically, as a
// private file of this user's (0600); a failed write leaves the old file. False when it is
// not written: with one line on stderr when it cannot be, silently for a library of more
// songs or path bytes than an index may hold.
bool writeLibraryCache(const std::string& path, const LibrarySettings& settings,
                       const std::vector<std::string>& songs);
