#pragma once
// How a file of a format that the FFmpeg input module plays is known by its first bytes. The
// formats' names, extensions and MIME types are rows of the table of formats (formats.cpp).

#include "player/engine/ffmpeg_module.h"

#include <optional>

namespace kestrune::engine {

// The container of the open file by its first bytes (after an ID3v2 tag where such files
// carry one), when it is one of the module's: an MP4 `ftyp` box, two ADTS frame headers in a
// row (an AAC sync word, which no MPEG audio frame has: its layer field is 0), an ASF header,
// or the magic of Monkey's Audio, Musepack or TTA. Reads with pread; the file position is
// left alone.
std::optional<FfmpegContainer> sniffFfmpegContainer(int fd);

} // namespace kestrune::engine
