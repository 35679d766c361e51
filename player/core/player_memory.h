#pragma once
// What the player remembers from one run to the next: the songs played in the no-repeat cycle
// and the volume, kept in the file "state" beside options.ini. The songs are kept as keys of
// their paths relative to the song folder (8 bytes a song), so that a library walked again
// with songs added, removed or renamed keeps what still applies, and a million songs make a
// file of a few MB at most. The file is binary, versioned and checksummed; it is replaced
// atomically and is private (0600). options.ini is never touched here.

#include "player/library/byte_fields.h"
#include "player/library/library_settings.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

struct PlayerMemory {
    static constexpr uint32_t kVersion = 1;
    // Songs beyond this many played in one cycle are not remembered (the file stays bounded).
    static constexpr uint32_t kMaxPlayed = 4'000'000;
    static constexpr uint32_t kMaxTextLength = 64 * 1024;

    // The library the cycle belongs to.
    LibrarySettings library;
    std::optional<int> volume;    // 0..100
    std::vector<uint64_t> played; // sorted, no repeats

    bool operator==(const PlayerMemory&) const = default;
};

// The state file beside the options file at optionsPath.
std::string stateFilePath(const std::string& optionsPath);

// The file's bytes, and back. Parse returns nothing for bytes that are not a whole state file
// of this version or an older one, and says why in *why.
std::string serializePlayerMemory(const PlayerMemory& memory);
std::optional<PlayerMemory> parsePlayerMemory(std::string_view bytes, std::string* why);

// Reads the state file. A file that is missing, is not a regular file, is not this user's own
// or may be written by others, cannot be read, is too large, corrupt or of a newer version
// reads as nothing, with one line on stderr.
std::optional<PlayerMemory> readPlayerMemory(const std::string& path);
// Replaces the state file atomically as a private file of this user's (mode 0600); a failed
// write leaves the old file. False, with one line on stderr, when it cannot be written.
bool writePlayerMemory(const std::string& path, const PlayerMemory& memory);
