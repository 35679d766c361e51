#pragma once
// The tags module: TagLib and what reads with it, in a module of its own beside the program's
// windows module (or beside the program itself), loaded while tags are read. The program plays
// hidden for hours, reading tags only when the song changes, and keeps no tag reader mapped
// meanwhile. The module is built with the program: its entry takes the program's own types.

#include "desktop/song_tags.h"

#include <string>

inline constexpr char kTagsModuleName[] = "kestrune-tags.so";
inline constexpr char kTagsEntryName[] = "KestruneReadSongTags";

// Reads path's tags into tags (as ReadSongTags describes).
using TagsEntry = void (*)(const std::string* path, kestrune::desktop::SongTags* tags);
