#pragma once
// What the desktop's media controls show of a song: its tags (read with TagLib) and its
// embedded cover picture, kept as a file so that clients can load it by URL.
// Reading may wait on a slow disk: call these off the UI thread (see TagReader).

#include <QByteArray>
#include <QString>
#include <string>

namespace kestrune::desktop {

struct SongTags {
    QString title; // the file name when the song has no title tag
    QString artist;
    QString album;
    int trackNumber = 0;      // 0: none
    QByteArray cover;         // the embedded picture's bytes, empty when there is none
    QString coverMimeType;    // as the tag gives it ("image/jpeg", "image/png"), may be empty
    bool hasTitleTag = false; // false: title is the file name
};

// Reads ID3v1, ID3v2.2-2.4 and APE tags of an MP3 file (and the tags of any other format
// TagLib knows). path is a byte string; a name that is not UTF-8 is opened as it is. A file
// that cannot be read, or is no regular file, gives the file name as title and nothing else.
// What one reading reads and holds is bounded (song_tags_taglib.h).
SongTags readSongTags(const std::string& path);

// The file name part of a path (after the last "/"), shown with replacement characters where
// its bytes are not UTF-8.
QString displayFileName(const std::string& path);

// What the covers folder may hold: a picture is stored only when it is at most
// kMaxCoverBytes, and the folder keeps the newest kMaxCovers pictures within
// kMaxCoverFolderBytes (the oldest are removed).
inline constexpr qsizetype kMaxCoverBytes = 4 << 20;
inline constexpr int kMaxCovers = 32;
inline constexpr long long kMaxCoverFolderBytes = 16LL << 20;

// Writes the cover into folder once: its name comes from the picture's contents, so the same
// picture is written only the first time. Only a JPEG, PNG, GIF or WebP picture is stored
// (told by its first bytes). The folder is made 0700 when missing and used only when it is a
// folder (not a link) of the user's own that nobody else may open; files are written without
// following links. Returns the file's path, or "" when there is no cover, it is not a picture
// or too large, or it cannot be written.
std::string storeCover(const SongTags& tags, const std::string& folder);

// Removes the pictures storeCover wrote into folder, and the folder when that leaves it empty
// (at the program's end: the folder lies in a small memory file system shared by the session).
void removeCoverFolder(const std::string& folder);

// Where covers are kept: $XDG_RUNTIME_DIR/kestrune-covers, else the cache folder
// ($XDG_CACHE_HOME or ~/.cache)/kestrune/covers.
std::string coverFolderPath();

} // namespace kestrune::desktop
