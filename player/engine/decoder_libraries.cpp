#include "player/engine/decoder_libraries.h"

#include <FLAC/format.h>
#include <opus/opus.h>
#include <vorbis/codec.h>
#include <wavpack/wavpack.h>

namespace kestrune::engine {

std::string decoderLibraries() {
    // libmpg123 and libopusfile tell their versions only to the build; libvorbis and libopus
    // name themselves in theirs.
    return std::string("libmpg123 " KESTRUNE_MPG123_VERSION "\nlibFLAC ") + FLAC__VERSION_STRING +
           "\n" + vorbis_version_string() + "\n" + opus_get_version_string() +
           "\nlibopusfile " KESTRUNE_OPUSFILE_VERSION "\nlibwavpack " +
           WavpackGetLibraryVersionString();
}

} // namespace kestrune::engine
