/*
 * Turns keys, values and paths into desktop entry text, and edits a list of default applications
 * without disturbing its other lines. Text is checked as UTF-8 and for control characters before
 * it is written, and an Exec argument passes through two layers: quoteExecArgument first, then
 * escapeValue when formatDesktopEntry writes the value. The list is split into lines that remember
 * their own ends, changed in memory, and joined again. The file version reads everything before it
 * writes, so a failed read throws while the old file is still in place.
 */
#include "player/platform/desktop_entry.h"

#include "player/platform/ini_file.h"
#include "player/platform/unique_fd.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <stdexcept>
#include <sys/stat.h>
#include <unistd.h>

namespace kestrune::platform::desktop_entry {

namespace {

const char* const kDefaultApplications = "[Default Applications]";

std::runtime_error systemError(const std::string& what, const std::string& path) {
    return std::runtime_error(what + " " + path + ": " + std::strerror(errno));
}

// Strict UTF-8: no overlong forms, no surrogates, nothing above U+10FFFF.
bool isValidUtf8(const std::string& s) {
    // Each lead byte gives the number of continuation bytes, the smallest code point that needs
    // that length, and its own payload bits. The bytes C3 A9 give extra 1 and code 3, then 3 * 64
    // + 0x29 = 0xE9, which is at least 0x80 and passes.
    size_t i = 0;
    while (i < s.size()) {
        const auto c = static_cast<unsigned char>(s[i]);
        int extra = 0;
        unsigned min = 0;
        unsigned code = 0;
        if (c < 0x80) {
            ++i;
            continue;
        } else if ((c & 0xE0) == 0xC0) {
            extra = 1, min = 0x80, code = c & 0x1F;
        } else if ((c & 0xF0) == 0xE0) {
            extra = 2, min = 0x800, code = c & 0x0F;
        } else if ((c & 0xF8) == 0xF0) {
            extra = 3, min = 0x10000, code = c & 0x07;
        } else {
            return false;
        }
        // i + extra is the index of the sequence's last byte, so a sequence cut off by the end of
        // the string is rejected before it is read.
        if (i + extra >= s.size()) {
            return false;
        }
        for (int k = 1; k <= extra; ++k) {
            const auto cc = static_cast<unsigned char>(s[i + k]);
            if ((cc & 0xC0) != 0x80) {
                return false;
            }
            code = (code << 6) | (cc & 0x3F);
        }
        // The minimum catches overlong forms: C0 80 decodes to 0, which is below 0x80.
        if (code < min || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF)) {
            return false;
        }
        i += extra + 1;
    }
    return true;
}

// Takes an unsigned char because bytes from 0x80 up, negative in a signed char, would otherwise
// count as below 0x20.
bool isControl(unsigned char c) {
    return c < 0x20 || c == 0x7F;
}

void requireUtf8(const std::string& value) {
    if (!isValidUtf8(value)) {
        throw std::runtime_error("The text \"" + value +
                                 "\" is not valid UTF-8 and cannot be written into a desktop "
                                 "entry");
    }
}

std::string trim(const std::string& s) {
    const auto first = s.find_first_not_of(" \t");
    if (first == std::string::npos) {
        return {};
    }
    const auto last = s.find_last_not_of(" \t");
    return s.substr(first, last - first + 1);
}

struct Line {
    std::string text; // without its end
    std::string end;  // "\n", "\r\n" or "" for a last line without one
};

// Joining text and end of each line gives back the input byte for byte, which is what lets
// untouched lines survive an edit. "a\r\nb" becomes {"a", "\r\n"} and {"b", ""}; an empty text
// gives no lines.
std::vector<Line> splitLines(const std::string& text) {
    std::vector<Line> lines;
    size_t start = 0;
    while (start < text.size()) {
        const auto nl = text.find('\n', start);
        if (nl == std::string::npos) {
            lines.push_back({text.substr(start), ""});
            break;
        }
        size_t stop = nl;
        std::string end = "\n";
        // The comparison with start keeps an empty line from looking at the byte before it, which
        // belongs to the previous line or lies before the text.
        if (stop > start && text[stop - 1] == '\r') {
            --stop;
            end = "\r\n";
        }
        lines.push_back({text.substr(start, stop - start), end});
        start = nl + 1;
    }
    return lines;
}

bool isGroupHeader(const std::string& text) {
    const std::string t = trim(text);
    return t.size() >= 2 && t.front() == '[' && t.back() == ']';
}

// Blanks around the key are ignored but case counts. A commented line such as "#text/plain=x" does
// not match "text/plain", since the "#" stays part of its key.
bool isKeyLine(const std::string& text, const std::string& key) {
    const auto eq = text.find('=');
    return eq != std::string::npos && trim(text.substr(0, eq)) == key;
}

} // namespace

std::string escapeValue(const std::string& value) {
    requireUtf8(value);
    std::string out;
    out.reserve(value.size() + 8);
    for (size_t i = 0; i < value.size(); ++i) {
        const char c = value[i];
        switch (c) {
        case '\\':
            out += "\\\\";
            break;
        case '\n':
            out += "\\n";
            break;
        case '\t':
            out += "\\t";
            break;
        case '\r':
            out += "\\r";
            break;
        case ' ':
            // Only the outermost blanks are escaped: " a b " becomes "\sa b\s".
            out += (i == 0 || i + 1 == value.size()) ? "\\s" : " ";
            break;
        default:
            // Newline, tab and carriage return have been handled by the cases above, so what gets
            // here has no escape of its own.
            if (isControl(static_cast<unsigned char>(c))) {
                throw std::runtime_error("The text \"" + value +
                                         "\" holds a control character and cannot be written "
                                         "into a desktop entry");
            }
            out += c;
        }
    }
    return out;
}

// The argument a$b comes out as "a\$b" and 50% as "50%%", quotes included. formatDesktopEntry then
// doubles the backslashes, so this result must not be passed through escapeValue beforehand.
std::string quoteExecArgument(const std::string& argument) {
    requireUtf8(argument);
    std::string out = "\"";
    for (const char c : argument) {
        if (isControl(static_cast<unsigned char>(c))) {
            throw std::runtime_error("The path \"" + argument +
                                     "\" holds a control character and cannot be used as a "
                                     "command in a desktop entry");
        }
        if (c == '"' || c == '`' || c == '$' || c == '\\') {
            out += '\\';
        } else if (c == '%') {
            out += '%';
        }
        out += c;
    }
    out += '"';
    return out;
}

std::string formatDesktopEntry(const KeyValues& keys) {
    std::string text = "[Desktop Entry]\n";
    // Keys are written as they are; only the values are checked and escaped.
    for (const auto& [key, value] : keys) {
        text += key + "=" + escapeValue(value) + "\n";
    }
    return text;
}

void makeFolderTree(const std::string& path) {
    if (path.empty()) {
        throw std::runtime_error("No folder was named to create");
    }
    size_t pos = 0;
    while (pos != std::string::npos) {
        // Searching from pos + 1 steps over a leading "/". For "/a/b" the rounds create "/a" and
        // then, when no slash is left, the whole path.
        pos = path.find('/', pos + 1);
        const std::string part = path.substr(0, pos);
        if (part.empty()) {
            continue;
        }
        // EEXIST is also what mkdir reports when a plain file has the name, so the whole path is
        // checked once more after the loop.
        if (::mkdir(part.c_str(), 0700) != 0 && errno != EEXIST) {
            throw systemError("Cannot create the folder", part);
        }
    }
    struct stat info {};
    if (::stat(path.c_str(), &info) != 0 || !S_ISDIR(info.st_mode)) {
        // A successful stat on something that is no folder sets no errno, and systemError builds
        // its text from it.
        errno = ENOTDIR;
        throw systemError("Cannot create the folder", path);
    }
}

// One pass replaces matching lines in every defaults group and remembers where the first group
// ends; a line is inserted only when nothing was replaced.
std::string setDefaultApplication(const std::string& mimeappsText, const std::string& mimeType,
                                  const std::string& desktopId) {
    const std::string entry = mimeType + "=" + desktopId + ";";
    std::vector<Line> lines = splitLines(mimeappsText);
    // New lines follow the style of the first line, so a list with "\r\n" ends does not become
    // mixed.
    const std::string newline =
        !lines.empty() && lines.front().end == "\r\n" ? std::string("\r\n") : std::string("\n");

    bool inDefaults = false;
    bool replaced = false;
    long firstGroupLastLine = -1; // last non-blank line of the first defaults group
    bool firstGroupSeen = false;
    bool firstGroupOpen = false;
    for (size_t i = 0; i < lines.size(); ++i) {
        const std::string& text = lines[i].text;
        if (isGroupHeader(text)) {
            inDefaults = trim(text) == kDefaultApplications;
            // Any later header closes the first group, even one that opens a second defaults
            // group, so the insertion point stays within the first.
            firstGroupOpen = inDefaults && !firstGroupSeen;
            if (firstGroupOpen) {
                firstGroupSeen = true;
                firstGroupLastLine = static_cast<long>(i);
            }
            continue;
        }
        // The loop goes on after a match, so duplicates of the key all name the new application.
        // Only the text changes; the line keeps its end.
        if (inDefaults && isKeyLine(text, mimeType)) {
            lines[i].text = entry;
            replaced = true;
        }
        if (firstGroupOpen && !trim(text).empty()) {
            firstGroupLastLine = static_cast<long>(i);
        }
    }

    if (!replaced) {
        if (firstGroupSeen) {
            // A group that was seen has at least its header's index here, so the value is no
            // longer -1.
            Line& before = lines[static_cast<size_t>(firstGroupLastLine)];
            // Without an end on the file's last line, the new entry would be glued to it. This
            // must come before the insert, which invalidates the reference.
            if (before.end.empty()) {
                before.end = newline;
            }
            lines.insert(lines.begin() + firstGroupLastLine + 1, Line{entry, newline});
        } else {
            if (!lines.empty()) {
                if (lines.back().end.empty()) {
                    lines.back().end = newline;
                }
                // Sets the new group off with a blank line, unless the text already ends in one.
                if (!trim(lines.back().text).empty()) {
                    lines.push_back({"", newline});
                }
            }
            lines.push_back({kDefaultApplications, newline});
            lines.push_back({entry, newline});
        }
    }

    std::string out;
    out.reserve(mimeappsText.size() + entry.size() + 32);
    for (const Line& line : lines) {
        out += line.text;
        out += line.end;
    }
    return out;
}

void setDefaultApplicationInFile(const std::string& path, const std::string& mimeType,
                                 const std::string& desktopId) {
    std::string text;
    // O_NONBLOCK keeps the open itself from hanging on a FIFO. With ENOENT the descriptor is
    // empty, the checks and the loop below are skipped, and the text stays "".
    UniqueFd file(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK));
    if (!file && errno != ENOENT) {
        throw systemError("Cannot open file", path);
    }
    // Not a FIFO nor a device to wait on, and never more than a list of types can be.
    constexpr size_t kMaxListSize = 4 * 1024 * 1024;
    struct stat st {};
    if (file && (::fstat(file.get(), &st) != 0 || !S_ISREG(st.st_mode))) {
        throw std::runtime_error(path + " is not a regular file; it has been left as it is");
    }
    char buffer[65536];
    while (file) {
        const ssize_t n = ::read(file.get(), buffer, sizeof buffer);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n < 0) {
            throw systemError("Cannot read", path);
        }
        if (n == 0) {
            break;
        }
        text.append(buffer, static_cast<size_t>(n));
        if (text.size() > kMaxListSize) {
            throw std::runtime_error(path + " is larger than 4 MB; it has been left as it is");
        }
    }
    writeFileAtomically(path, setDefaultApplication(text, mimeType, desktopId), true);
}

} // namespace kestrune::platform::desktop_entry
