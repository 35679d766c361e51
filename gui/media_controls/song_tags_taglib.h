#pragma once
// readSongTags's reading with TagLib, from a regular file opened without blocking and read
// within fixed bounds (see song_tags_taglib.cpp).

#include "gui/media_controls/song_tags.h"

#include <cstddef>
#include <string>

namespace kestrune::desktop {

// What one reading may take of a file: bytes read in all, frames and bytes of its ID3v2 tag,
// items and bytes of its APE tag, chunks of a big-endian WAV file.
inline constexpr long kMaxTagBytesRead = 24L << 20;
inline constexpr int kMaxId3v2Frames = 2048;
inline constexpr long kMaxId3v2Bytes = 8L << 20;
inline constexpr int kMaxApeItems = 1024;
inline constexpr long kMaxApeBytes = 8L << 20;
// Sizes of chunks and INFO items turned to read a big-endian WAV file.
inline constexpr int kMaxRiffChunks = 1024;

// The texts and the cover of path's tags; the title stays empty when there is no title tag
// (readSongTags puts the file name there). Anything but a regular file gives nothing.
SongTags readSongTagsWithTagLib(const std::string& path);

} // namespace kestrune::desktop
