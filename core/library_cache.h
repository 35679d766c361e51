#pragma once
// The song list of the last walk of the song folder, kept in the file "library" beside
// options.ini, so that a start can draw its first song at once while the folder is walked
// again in the background. The file holds the settings it was made with, then an index of
// offsets and the songs' paths relative to the song folder; a song is read from it by its
// index without reading the rest, so opening it and drawing a song cost the same for ten
// songs as for a million. Only its header is checksummed: every entry read is checked
// against the file's bounds, and every song drawn is checked on disk before it is played.

#include <cstdint>
#include <functional>
#include <memory>
#include <random>
#include <string>
#include <string_view>
#include <vector>

class LibraryCache {
public:
    struct Settings {
        std::string mp3dir;
        std::string ext;
        bool IncSubFold = false;
        bool operator==(const Settings&) const = default;
    };

    // The cache file when it can be used for a library of these settings; nullptr otherwise
    // (one line on stderr for a file that exists but cannot be used).
    static std::unique_ptr<LibraryCache> Open(const std::string& path, const Settings& settings);
    ~LibraryCache();
    LibraryCache(const LibraryCache&) = delete;
    LibraryCache& operator=(const LibraryCache&) = delete;

    uint64_t size() const { return count; }
    // The relative path of entry index; "" for an entry that is damaged or cannot be read.
    std::string relativePath(uint64_t index) const;
    // A song drawn at random whose relative path acceptable() takes and which is a regular
    // file on disk now, as its full path; "" when there is none. Every such song is equally
    // likely. A few random draws, then, when they all missed, one pass over the index for the
    // acceptable entries and a draw among them.
    std::string Draw(const std::function<bool(std::string_view relative)>& acceptable);
    // The draws start afresh from this seed (Open seeds from the clock).
    void seed(uint64_t value);

private:
    LibraryCache() = default;
    std::string folder; // the song folder, with a trailing "/"
    int fd = -1;
    uint64_t count = 0;
    uint64_t indexStart = 0; // offset of the index in the file
    uint64_t pathsStart = 0; // offset of the paths
    uint64_t pathsSize = 0;
    std::mt19937_64 generator;
};

// The cache file beside the options file at optionsPath.
std::string libraryCachePath(const std::string& optionsPath);

// Writes the songs (full paths within settings' folder) as the cache file, atomically, as
// private as the options file. False, with one line on stderr, when it cannot be written.
bool writeLibraryCache(const std::string& path, const LibraryCache::Settings& settings,
                       const std::vector<std::string>& songs, const std::string& optionsPath);
