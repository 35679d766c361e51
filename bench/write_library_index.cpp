// write_library_index OPTIONS_INI MP3DIR EXT INC_SUB_FOLD(Yes|No) < paths
// Writes the index file beside OPTIONS_INI from the full paths on stdin, one a line.

#include "player/library/library_cache.h"

#include <cstdio>
#include <iostream>
#include <string>
#include <vector>

int main(int argc, char** argv) {
    if (argc != 5) {
        std::fprintf(stderr, "usage: write_library_index OPTIONS_INI MP3DIR EXT Yes|No < paths\n");
        return 2;
    }
    const std::string options = argv[1];
    const LibraryCache::Settings settings{argv[2], argv[3], std::string(argv[4]) == "Yes"};
    std::vector<std::string> songs;
    for (std::string line; std::getline(std::cin, line);)
        songs.push_back(line);
    return writeLibraryCache(libraryCachePath(options), settings, songs) ? 0 : 1;
}
