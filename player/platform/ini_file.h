#pragma once
// Ini files with the private-profile rules: section and key names match without regard to
// ASCII case; a value is the text after the first "=" of its line with blanks at both ends and
// one pair of enclosing quote marks removed, cut at a NUL byte and to 2047 bytes. Writing replaces
// a key's line in place, adds a missing key at the end of its section and a missing section at the
// end of the file; every other line keeps its bytes and its line ending. Names and values are
// bytes.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <sys/stat.h>
#include <system_error>
#include <vector>

namespace kestrune::platform {

class IniFile {
public:
    static constexpr size_t kMaxValueLength = 2047;
    static constexpr size_t kMaxFileSize = 4 * 1024 * 1024;

    // Reads the file at path. A missing file reads as empty; a file that exists but cannot be
    // read (no access, not a regular file, larger than kMaxFileSize) reads as empty too, and
    // readable() says so, since writing it back would lose its contents; tooLarge() tells the
    // last of these apart.
    explicit IniFile(std::string path);

    bool readable() const { return isReadable; }
    bool tooLarge() const { return isTooLarge; }
    const std::string& path() const { return filePath; }

    // The value of key in section, or fallback when the section or the key is missing.
    std::string readString(std::string_view section, std::string_view key,
                           std::string_view fallback) const;

    // Sets key in section, in memory. Returns false (and changes nothing) for a value that no
    // line can hold: one that contains a line break. A value that reading would alter (blanks
    // at an end, enclosing quote marks) is written inside one pair of quote marks, so that it
    // reads back as given.
    bool writeString(std::string_view section, std::string_view key, std::string_view value);

    // The file's bytes as they would be written.
    std::string fileContents() const;

    // Replaces the file with fileContents() atomically (writeFileAtomically; a new file is
    // private, 0600). Throws std::system_error.
    void Save() const;

private:
    struct Line {
        std::string text;   // without its line ending
        std::string ending; // "\r\n", "\n", or "" for a last line without one
    };
    // Index of the key's line in a matching section, or npos.
    size_t findKey(std::string_view section, std::string_view key) const;

    std::string filePath;
    std::vector<Line> lines;
    std::string newline = "\r\n"; // for added lines: the ending the file already uses
    bool isReadable = true;
    bool isTooLarge = false;
};

// Writes contents to path as one whole: a temporary file in the same folder, flushed to disk,
// then renamed onto path, so that a crash or a full disk leaves either the old file or the new
// one. A link at path is followed only when the link is this user's own and names a regular
// file of this user's own; any other link, and anything at path that is not a regular file (a
// folder, a FIFO, a device), is refused (RefusedWrite) and left as it is. An existing file keeps
// its permissions, its owner and its group. An existing file that this user may not write, or
// whose owner or group the new file could not keep, is not replaced: that is an error (EACCES,
// EPERM). A new file gets newFileMode, less the umask. With replaceExisting false, a file that
// exists already is left alone and the result is false. Throws std::system_error.
bool writeFileAtomically(const std::string& path, std::string_view contents, bool replaceExisting,
                         mode_t newFileMode = 0666);

// Writes the bytes of a file being made: false, with errno set, when they could not be written.
using FileBytesWriter = std::function<bool(int fd)>;

// Writes a private file of this user's as writeFileAtomically does, its bytes put by write: the
// file is this user's and has mode 0600 afterwards, also when it existed with another mode. A
// file of another user at path is refused (RefusedWrite) and left as it is. Throws
// std::system_error.
void writePrivateFileAtomically(const std::string& path, const FileBytesWriter& write);
// The same with the file's bytes at hand.
void writePrivateFileAtomically(const std::string& path, std::string_view contents);

// A write refused because of what is at its path; what() says why, with the path.
class RefusedWrite : public std::system_error {
public:
    RefusedWrite(int error, std::string text)
        : std::system_error(error, std::generic_category()), text(std::move(text)) {}
    const char* what() const noexcept override { return text.c_str(); }

private:
    std::string text;
};

// Why a file opened at path, of which st is the fstat, is not to be trusted as one of this
// user's private files: it is not this user's own, or others may write it (its group, unless
// that is the user's own group), or path is a link of another user. "" when it may be trusted.
std::string untrustedFileReason(const std::string& path, const struct stat& st);

// The whole of a file at path that untrustedFileReason trusts: opened without blocking, a regular
// file, at most maxBytes. Nothing for anything else, with the reason in why; why is left empty
// when there is no file at path.
std::optional<std::string> readPrivateFile(const std::string& path, uint64_t maxBytes,
                                           std::string& why);

} // namespace kestrune::platform
