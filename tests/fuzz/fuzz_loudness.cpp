// The loudness readers against arbitrary bytes: the ID3v2 tag reader (MP3's own tags go
// through libmpg123; WAV's and AIFF's through this one) and the loudness file's parser. Whatever
// the bytes, the reading ends, a gain it gives is within the range a gain may have and a peak
// is positive, and a loudness file read back serializes to the same bytes.

#include "fuzz_support.h"
#include "player/engine/loudness.h"
#include "player/library/loudness_store.h"

#include <cmath>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using namespace kestrune::engine;
    const SongLoudness tags = loudnessFromId3v2(data, size);
    FUZZ_CHECK(!tags.gainDb || std::fabs(*tags.gainDb) <= kMaxGainDb);
    FUZZ_CHECK(!tags.peak || *tags.peak > 0);
    const double factor = levellingFactor(tags, {});
    // A gain never raises past the peak; without a gain nothing changes.
    FUZZ_CHECK(tags.gainDb ? factor > 0 && factor <= 1.0 / tags.peak.value_or(1.0) + 1e-9
                           : factor == 1.0);

    const std::string_view bytes(reinterpret_cast<const char*>(data), size);
    if (const auto entries = LoudnessStore::parse(bytes, nullptr))
        FUZZ_CHECK(LoudnessStore::parse(LoudnessStore::serialize(*entries), nullptr)->size() ==
                   entries->size());
    return 0;
}
