#pragma once
// The input module kestrune-ffmpeg.so: the formats that have no reference decoder of their own
// (AAC and ALAC in MP4, raw AAC, Windows Media Audio, Monkey's Audio, Musepack, TTA) through
// FFmpeg, which pulls in over a hundred shared libraries. It lies beside the program and is
// opened by its full path the first time a song needs it, then kept for the rest of the run;
// a program that plays only other formats never maps it. The program and the module share
// this header and the FormatInput interface; the module checks it is of the same build.

#include "player/engine/format_input.h"

#include <cstddef>
#include <memory>
#include <string>

namespace kestrune::engine {

inline constexpr char kFfmpegModuleName[] = "kestrune-ffmpeg.so";
inline constexpr char kFfmpegEntryName[] = "KestruneOpenFfmpegInput";

// The container the file's first bytes named; the module opens it with that demuxer only.
enum class FfmpegContainer { Mp4, Adts, Asf, Ape, Musepack7, Musepack8, Tta };

struct FfmpegOpen {
    // What the module checks before it takes anything: the same build of the same layout.
    std::size_t size = sizeof(FfmpegOpen);
    const char* version = KESTRUNE_VERSION;

    int fd = -1;                       // the Decoder's open regular file, neither closed nor kept
    const std::string* name = nullptr; // for error texts
    FfmpegContainer container = FfmpegContainer::Mp4;
    std::unique_ptr<FormatInput>* result = nullptr; // set by the module
};

// Opens the input into *open->result; throws InputError (also when the FfmpegOpen is not of
// the module's own build).
using FfmpegEntry = void (*)(FfmpegOpen* open);

// The FFmpeg reader of the open file: loads the module on first use (by its full path beside
// the program, after a check of the file). Throws InputError, naming the module and why it
// could not be loaded when it could not.
std::unique_ptr<FormatInput> openFfmpegInput(int fd, const std::string& name,
                                             FfmpegContainer container);

// Where the module is looked for: by default kestrune-ffmpeg.so in the folder of the running
// program (/proc/self/exe). Tests and benchmarks, which run from elsewhere, name the build's.
// Takes effect unless the module has been loaded already (a module once loaded is kept).
void setFfmpegModulePath(const std::string& path);

// Whether the module has been loaded into this process.
bool ffmpegModuleLoaded();

} // namespace kestrune::engine
