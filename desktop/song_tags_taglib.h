#pragma once
// ReadSongTags's reading with TagLib, for the tags module (tags_entry.cpp): only that module
// is linked with TagLib, so that the library is mapped only while tags are read.

#include "desktop/song_tags.h"

#include <string>

namespace kestrune::desktop {

// The texts and the cover of path's tags, read directly; the title stays empty when there is
// no title tag (ReadSongTags puts the file name there).
SongTags ReadSongTagsWithTagLib(const std::string& path);

} // namespace kestrune::desktop
