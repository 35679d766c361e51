#pragma once
// Every format the player plays, in one table (formats.cpp): how a file of it is told by its
// first bytes, which reader plays it, the extensions and MIME types the desktop knows it by,
// and where it keeps its tags. The decoder's choice, the tag reader, the default extension
// list, the media controls' and the file association's MIME types and the installed desktop
// files are all made from it, so a new format is its reader (input_*.cpp) and one row.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace kestrune::engine {

class FormatInput;

// The first bytes of an open file, by which its format is told. Read with pread, so the
// file's offset is left where it was.
class FileHead {
public:
    static constexpr size_t kSize = 512;
    explicit FileHead(int fd);

    // Whether magic stands at byte `at` of the head. A head of fewer than 12 bytes shows no
    // mark at all: it is too short to tell any format by.
    bool has(size_t at, std::string_view magic) const;
    // The byte at `at` of the head, 0 past its end.
    unsigned char at(size_t at) const { return at < size ? bytes[at] : 0; }
    // The open file itself, for a format whose mark lies deeper than the head.
    int file() const { return fd; }
    // Whether magic stands at byte `offset` of the file, which may lie beyond the head (read
    // there, for a mark that follows a block of the file's own length such as a tag).
    bool fileHas(uint64_t offset, std::string_view magic) const;
    // Where what follows an ID3v2 tag at the file's start begins; 0 without such a tag.
    uint64_t afterId3v2() const;

private:
    int fd;
    unsigned char bytes[kSize];
    size_t size = 0;
};

// How a format knows a file by its head: by a mark of its own, by a guess (its reader finds
// its audio in anything, as libmpg123 finds MPEG audio after junk), or not at all.
enum class Match { No, Guess, Mark };

// Where a format keeps its tags, each kind known to the tag reader.
enum class TagKind { None, Mpeg, Flac, OggVorbis, OggOpus, WavPack, Wave, Aiff, Mp4 };

struct Format {
    const char* name; // as users know it: "Ogg Vorbis"
    Match (*sniff)(const FileHead& head);
    // Opens the reader on the Decoder's file (see format_input.h).
    std::unique_ptr<FormatInput> (*open)(int fd, const std::string& name);
    const char* extensions; // lower case, ";" between them: "ogg;oga"
    const char* mimeTypes;  // ";" between them, the format's own first
    TagKind tags;
    // Whether the format's extensions are among those a new options file names; the others
    // play once the user names their extensions in ext (and when a file of theirs is opened).
    bool byDefault;
};

// The table, in the order in which formats are listed to users.
std::span<const Format> formats();

// The format of the file: the first whose mark its head shows, else the first that guesses
// it; nullptr when none plays it.
const Format* formatOf(const FileHead& head);
// Why no format plays the file whose head this is, for "Cannot play NAME: WHY".
std::string unplayableReason(const FileHead& head);

// Every extension of the formats played by default, in the table's order, each once, as an
// ext value: "mp3;flac;ogg;oga;opus;wv;wav;aif;aiff;m4a;aac".
std::string playedExtensions();
// Every MIME type of the table in its order, each once.
std::vector<std::string> playedMimeTypes();
// The format's own MIME type of the format that extension (".mp3" or "mp3", in any case)
// belongs to; "" for an extension of none.
std::string mimeTypeOfExtension(std::string_view extension);
// The formats' names as a sentence lists them: "MP3, FLAC, ... WAV and AIFF".
std::string formatNames();

} // namespace kestrune::engine
