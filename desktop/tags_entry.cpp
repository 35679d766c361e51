// The tags module's entry: the song tags read with TagLib, for ReadSongTags, which loads this
// module for each reading and unloads it after.

#include "desktop/song_tags_taglib.h"
#include "desktop/tags_module.h"

extern "C" __attribute__((visibility("default"))) void
KestruneReadSongTags(const std::string* path, kestrune::desktop::SongTags* tags) {
    *tags = kestrune::desktop::ReadSongTagsWithTagLib(*path);
}
