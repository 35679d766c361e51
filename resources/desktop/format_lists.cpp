// Writes what the installed desktop files say of the played formats, made from the engine's
// table of formats (player/engine/formats.h), as a CMake script that sets
//   KESTRUNE_FORMAT_NAMES  "MP3, FLAC, ... WAV and AIFF"
//   KESTRUNE_MIME_TYPES    every MIME type, as a desktop entry's MimeType value ("a;b;")
//   KESTRUNE_EXTENSIONS    every extension ("mp3;flac;...")
//   format_lists FILE
// The build runs it; the install rules, the AppStream metainfo, the manual page and the
// package's description read FILE (cmake/format_lists.cmake), so that no list is copied.

#include "player/engine/formats.h"

#include <cstdio>
#include <fstream>
#include <string>

namespace {

// A quoted CMake argument holding text.
std::string quoted(const std::string& text) {
    std::string out = "\"";
    for (const char c : text) {
        if (c == '"' || c == '\\' || c == '$')
            out += '\\';
        out += c;
    }
    return out + "\"";
}

} // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: format_lists FILE\n");
        return 2;
    }
    std::string mimeTypes;
    for (const std::string& type : kestrune::engine::playedMimeTypes())
        mimeTypes += type + ";";
    const std::string script = "# Written by format_lists from the table of formats; do not edit.\n"
                               "set(KESTRUNE_FORMAT_NAMES " +
                               quoted(kestrune::engine::formatNames()) +
                               ")\nset(KESTRUNE_MIME_TYPES " + quoted(mimeTypes) +
                               ")\nset(KESTRUNE_EXTENSIONS " +
                               quoted(kestrune::engine::playedExtensions()) + ")\n";
    const std::string path = argv[1];
    {
        std::ofstream out(path + ".new", std::ios::binary | std::ios::trunc);
        out << script;
        if (!out.flush()) {
            std::fprintf(stderr, "format_lists: cannot write %s.new\n", path.c_str());
            return 1;
        }
    }
    if (std::rename((path + ".new").c_str(), path.c_str()) != 0) {
        std::perror(path.c_str());
        return 1;
    }
    return 0;
}
