#pragma once
// The formats that the FFmpeg input module plays: how each is known by its first bytes, its
// file name extensions and its MIME types.

#include "player/engine/ffmpeg_module.h"

#include <optional>

namespace kestrune::engine {

struct FfmpegFormat {
    const char* name;
    FfmpegContainer container;
    const char* extensions; // ";"-separated, lower case
    const char* mimeTypes;  // ";"-separated
    bool playedByDefault;   // part of the default extension list and the file association
};

inline constexpr FfmpegFormat kFfmpegFormats[] = {
    {"MP4 audio (AAC, ALAC)", FfmpegContainer::Mp4, "m4a;m4b;mp4", "audio/mp4;audio/x-m4a", true},
    {"AAC", FfmpegContainer::Adts, "aac", "audio/aac", true},
    {"Windows Media Audio", FfmpegContainer::Asf, "wma", "audio/x-ms-wma", false},
    {"Monkey's Audio", FfmpegContainer::Ape, "ape", "audio/x-ape", false},
    {"Musepack", FfmpegContainer::Musepack7, "mpc", "audio/x-musepack", false},
    {"Musepack", FfmpegContainer::Musepack8, "mpc", "audio/x-musepack", false},
    {"TTA", FfmpegContainer::Tta, "tta", "audio/x-tta", false},
};

// The container of the open file by its first bytes (after an ID3v2 tag where such files
// carry one), when it is one of the module's: an MP4 `ftyp` box, two ADTS frame headers in a
// row (an AAC sync word, which no MPEG audio frame has: its layer field is 0), an ASF header,
// or the magic of Monkey's Audio, Musepack or TTA. Reads with pread; the file position is
// left alone.
std::optional<FfmpegContainer> sniffFfmpegContainer(int fd);

} // namespace kestrune::engine
