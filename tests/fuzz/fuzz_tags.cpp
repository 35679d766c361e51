// The song tag reader against arbitrary files: TagLib reads them through the bounded stream,
// which may cut an ID3v2 tag short and leave part of it out; whatever the bytes, the reading
// ends, and what it gives comes from the file.

#include "gui/media_controls/song_tags_taglib.h"
#include "fuzz_support.h"

#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0)
        return 0;
    // The first byte chooses the name's ending (TagLib picks a format by it), the rest is the
    // file.
    const std::string path = fuzz_support::scratchFile(data[0] & 1 ? "song.mp3" : "song");
    fuzz_support::writeTestFile(path, {reinterpret_cast<const char*>(data) + 1, size - 1});
    const kestrune::desktop::SongTags tags = kestrune::desktop::readSongTagsWithTagLib(path);
    FUZZ_CHECK(static_cast<size_t>(tags.cover.size()) < size);
    return 0;
}
