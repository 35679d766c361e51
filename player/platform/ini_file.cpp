/*
 * Keeps a settings file as a list of lines, looks keys up by scanning that list, and writes files
 * by replacing them whole. Reading a value parses its line afresh each time, and a change touches
 * one line or inserts new ones, so comments, order and line ends elsewhere survive. Save joins the
 * lines and passes them to the same writer that serves the free functions: it fills a temporary
 * file in the target's folder, syncs it, and renames it into place. The private-file functions add
 * ownership checks to that writer and to a bounded reader.
 */
#include "player/platform/ini_file.h"

#include "player/platform/unique_fd.h"

#include <cerrno>
#include <chrono>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <random>
#include <sys/stat.h>
#include <system_error>
#include <unistd.h>

namespace kestrune::platform {

namespace {

bool isBlank(char c) {
    return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\v' || c == '\f';
}

std::string_view trimSpaces(std::string_view s) {
    while (!s.empty() && isBlank(s.front()))
        s.remove_prefix(1);
    while (!s.empty() && isBlank(s.back()))
        s.remove_suffix(1);
    return s;
}

char asciiUpper(char c) {
    return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c;
}

bool equalsIgnoringCase(std::string_view a, std::string_view b) {
    if (a.size() != b.size())
        return false;
    for (size_t i = 0; i < a.size(); ++i) {
        if (asciiUpper(a[i]) != asciiUpper(b[i]))
            return false;
    }
    return true;
}

bool isQuote(char c) {
    return c == '"' || c == '\'';
}

// The length test keeps a lone quote from counting as both the opening and the closing one.
bool enclosedInQuotes(std::string_view s) {
    return s.size() >= 2 && isQuote(s.front()) && s.back() == s.front();
}

// The section name of a header line "[name]", or false when the line is no header.
bool sectionHeader(std::string_view text, std::string_view& name) {
    text = trimSpaces(text);
    if (text.empty() || text.front() != '[')
        return false;
    // Searching from the right lets a name contain "]", and what follows the last "]" is ignored:
    // "[view] note" gives "view". The name is a view into the line and is not trimmed inside the
    // brackets.
    const size_t close = text.rfind(']');
    if (close == std::string_view::npos)
        return false;
    name = text.substr(1, close - 1);
    return true;
}

// The key and the raw value of a line "key=value", or false when the line has no "=".
bool keyLine(std::string_view text, std::string_view& key, std::string_view& value) {
    // The first "=" divides the line, so a value may hold more of them: "a=b=c" has the key "a"
    // and the value "b=c". The value is left untrimmed for readString to deal with.
    const size_t eq = text.find('=');
    if (eq == std::string_view::npos)
        return false;
    key = trimSpaces(text.substr(0, eq));
    value = text.substr(eq + 1);
    return true;
}

// Reads a whole regular file of at most maxSize bytes. Returns 0 or an errno value.
int readBoundedFile(const std::string& path, size_t maxSize, std::string& out) {
    UniqueFd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK));
    if (!fd)
        return errno;
    // Asking the open descriptor, not the path, makes the answer hold for the very file that is
    // read.
    struct stat st {};
    if (::fstat(fd.get(), &st) != 0)
        return errno;
    if (!S_ISREG(st.st_mode))
        return EINVAL;
    if (static_cast<unsigned long long>(st.st_size) > maxSize)
        return EFBIG;
    out.clear();
    char buffer[16384];
    for (;;) {
        const ssize_t got = ::read(fd.get(), buffer, sizeof buffer);
        if (got < 0) {
            if (errno == EINTR)
                continue;
            return errno;
        }
        if (got == 0)
            return 0;
        if (out.size() + static_cast<size_t>(got) > maxSize)
            return EFBIG; // grew while being read
        out.append(buffer, static_cast<size_t>(got));
    }
}

[[noreturn]] void throwErrno(int error, const std::string& path) {
    throw std::system_error(error, std::generic_category(), path);
}

// write may take only part of the data, so each round drops what was taken and offers the rest.
bool writeAllBytes(int fd, std::string_view data) {
    while (!data.empty()) {
        const ssize_t put = ::write(fd, data.data(), data.size());
        if (put < 0) {
            if (errno == EINTR)
                continue;
            return false;
        }
        data.remove_prefix(static_cast<size_t>(put));
    }
    return true;
}

// Creates a new, empty file beside target with mode (less the umask).
UniqueFd createTemporaryBeside(const std::string& target, mode_t mode, std::string& tempPath) {
    // The folder keeps its slash, and the temporary file goes into it because a rename works only
    // within one file system. For "/a/b.ini" the name is "/a/.b.ini." followed by twelve
    // hexadecimal digits.
    const size_t slash = target.rfind('/');
    const std::string folder =
        slash == std::string::npos ? std::string() : target.substr(0, slash + 1);
    const std::string base = slash == std::string::npos ? target : target.substr(slash + 1);
    std::mt19937_64 random(
        std::random_device{}() ^
        static_cast<uint64_t>(std::chrono::steady_clock::now().time_since_epoch().count()));
    for (int attempt = 0; attempt < 100; ++attempt) {
        char suffix[24];
        std::snprintf(suffix, sizeof suffix, ".%012llx",
                      static_cast<unsigned long long>(random() & 0xffffffffffffULL));
        tempPath = folder + "." + base + suffix;
        UniqueFd fd(
            ::open(tempPath.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOCTTY, mode));
        // O_EXCL refuses a name already in use, and only that leads to another attempt. Other
        // errors return an empty descriptor with errno still set for the caller's message.
        if (fd || errno != EEXIST)
            return fd;
    }
    return UniqueFd();
}

void syncFolderOf(const std::string& path) {
    const size_t slash = path.rfind('/');
    // A file directly under the root has its slash at 0, and cutting there would leave an empty
    // name, so one character is kept.
    const std::string folder =
        slash == std::string::npos ? std::string(".") : path.substr(0, slash == 0 ? 1 : slash);
    UniqueFd fd(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (fd)
        ::fsync(fd.get()); // the rename is done either way; this only hurries it to the disk
}

} // namespace

IniFile::IniFile(std::string path) : filePath(std::move(path)) {
    std::string contents;
    const int error = readBoundedFile(filePath, kMaxFileSize, contents);
    if (error != 0) {
        // A file that does not exist counts as readable and simply has no lines; other errors
        // clear the flag.
        isReadable = error == ENOENT;
        isTooLarge = error == EFBIG;
        return;
    }
    bool newlineSeen = false;
    size_t start = 0;
    while (start < contents.size()) {
        const size_t lf = contents.find('\n', start);
        Line line;
        if (lf == std::string::npos) {
            line.text = contents.substr(start);
            start = contents.size();
        } else {
            const bool crlf = lf > start && contents[lf - 1] == '\r';
            line.text = contents.substr(start, lf - start - (crlf ? 1 : 0));
            line.ending = crlf ? "\r\n" : "\n";
            start = lf + 1;
            // The first line end found becomes the one for lines added later. Each existing line
            // keeps its own.
            if (!newlineSeen) {
                newline = line.ending;
                newlineSeen = true;
            }
        }
        lines.push_back(std::move(line));
    }
}

// Returns the first match from the top, or npos. Sections that occur more than once are all
// searched, and lines before the first header belong to none.
size_t IniFile::findKey(std::string_view section, std::string_view key) const {
    bool inSection = false;
    for (size_t i = 0; i < lines.size(); ++i) {
        std::string_view name, lineKey, value;
        if (sectionHeader(lines[i].text, name))
            inSection = equalsIgnoringCase(name, section);
        else if (inSection && keyLine(lines[i].text, lineKey, value) &&
                 equalsIgnoringCase(lineKey, key))
            return i;
    }
    return std::string::npos;
}

std::string IniFile::readString(std::string_view section, std::string_view key,
                                std::string_view fallback) const {
    const size_t index = findKey(section, key);
    std::string_view value = fallback;
    if (index != std::string::npos) {
        std::string_view lineKey;
        // The result needs no test, since findKey has already parsed this line as a key line.
        keyLine(lines[index].text, lineKey, value);
        value = trimSpaces(value);
        // Quotes come off after trimming and only one pair is removed, so blanks within them
        // survive: key = " a " reads as " a " with both blanks. This is the counterpart of the
        // quoting in writeString.
        if (enclosedInQuotes(value))
            value = value.substr(1, value.size() - 2);
        value = value.substr(0, value.find('\0')); // a C string ends there
    }
    // The length limit applies to the fallback as well.
    return std::string(value.substr(0, kMaxValueLength));
}

bool IniFile::writeString(std::string_view section, std::string_view key, std::string_view value) {
    // A line break in any part would turn one line into several when the file is next read, so
    // nothing is changed and the caller gets false.
    for (std::string_view part : {section, key, value}) {
        if (part.find_first_of("\r\n") != std::string_view::npos)
            return false;
    }
    std::string text(key);
    text += '=';
    // These are the values that readString would alter, by trimming them or by taking off their
    // quotes. An extra pair protects them: "x" with its quotes is stored as ""x"", and reading
    // removes just the outer pair.
    const bool altered = !value.empty() && (isBlank(value.front()) || isBlank(value.back()) ||
                                            enclosedInQuotes(value));
    if (altered)
        text.append("\"").append(value).append("\"");
    else
        text.append(value);

    const size_t index = findKey(section, key);
    if (index != std::string::npos) {
        lines[index].text = std::move(text);
        return true;
    }

    // After the last line of the first matching section that is not blank.
    size_t insertAfter = std::string::npos;
    bool inSection = false;
    for (size_t i = 0; i < lines.size(); ++i) {
        std::string_view name;
        if (sectionHeader(lines[i].text, name)) {
            // The next header ends the search, even if it repeats the section's name, so the key
            // goes into the first one.
            if (inSection)
                break;
            inSection = equalsIgnoringCase(name, section);
            // The header itself is the starting point, so a section with no lines gets the key
            // right below it. Blank lines that separate it from the next section stay behind the
            // new key.
            if (inSection)
                insertAfter = i;
        } else if (inSection && !trimSpaces(lines[i].text).empty()) {
            insertAfter = i;
        }
    }
    if (insertAfter != std::string::npos) {
        // Only the file's last line can lack an end, and the new line would otherwise be joined to
        // it.
        if (lines[insertAfter].ending.empty())
            lines[insertAfter].ending = newline;
        lines.insert(lines.begin() + static_cast<std::ptrdiff_t>(insertAfter) + 1,
                     Line{std::move(text), newline});
        return true;
    }

    if (!lines.empty() && lines.back().ending.empty())
        lines.back().ending = newline;
    lines.push_back(Line{"[" + std::string(section) + "]", newline});
    lines.push_back(Line{std::move(text), newline});
    return true;
}

std::string IniFile::fileContents() const {
    std::string contents;
    for (const Line& line : lines)
        contents.append(line.text).append(line.ending);
    return contents;
}

// The mode 0600 is for a file that does not exist yet; one that is replaced passes its own mode on
// to its successor.
void IniFile::Save() const {
    writeFileAtomically(filePath, fileContents(), true, 0600);
}

namespace {

[[noreturn]] void refuse(int error, const std::string& text) {
    throw RefusedWrite(error, text + "; it has been left as it is");
}

// The file a write to path replaces: path itself, or the regular file of this user's that a
// link of this user's at path names. exists tells whether there is one, st is its stat.
std::string writeTarget(const std::string& path, bool& exists, struct stat& st) {
    // lstat looks at the name itself, so a link is recognised before it is followed. A missing
    // file is no error: exists stays false and the path is its own target.
    exists = false;
    if (::lstat(path.c_str(), &st) != 0) {
        if (errno != ENOENT)
            throwErrno(errno, path);
        return path;
    }
    std::string target = path;
    if (S_ISLNK(st.st_mode)) {
        if (st.st_uid != ::geteuid())
            refuse(EPERM, path + " is a link of another user");
        char* resolved = ::realpath(path.c_str(), nullptr);
        if (resolved == nullptr)
            refuse(errno, path + " is a link to nothing that can be reached (" +
                              std::strerror(errno) + ")");
        // realpath allocated the result, so it is copied before being freed.
        target = resolved;
        std::free(resolved);
        // From here st describes the file behind the link, whose mode and owner the writer goes on
        // to use.
        if (::stat(target.c_str(), &st) != 0)
            throwErrno(errno, path);
        if (!S_ISREG(st.st_mode) || st.st_uid != ::geteuid())
            refuse(EPERM, path + " is a link to " + target + ", which is not a regular file of " +
                              "this user's own");
    } else if (!S_ISREG(st.st_mode)) {
        refuse(S_ISDIR(st.st_mode) ? EISDIR : EINVAL, path + " is not a regular file");
    }
    exists = true;
    return target;
}

// Prepares everything in a temporary file, so the target has either its old contents or the
// complete new ones. Returns false only when a file is there and may not be replaced; failures
// throw, after the temporary file has been removed if it was created.
bool writeAtomically(const std::string& path, bool replaceExisting, mode_t newFileMode,
                     bool privateFile, const FileBytesWriter& write) {
    bool exists = false;
    struct stat st {};
    const std::string target = writeTarget(path, exists, st);
    // This early test saves the work; a file that appears later is caught by the rename that does
    // not replace.
    if (exists && !replaceExisting)
        return false;
    if (exists && privateFile && st.st_uid != ::geteuid())
        refuse(EPERM, path + " belongs to another user");
    // Renaming needs only the folder's write permission; a file the user made read-only, or
    // may not write at all, must stay as it is.
    if (exists && ::faccessat(AT_FDCWD, target.c_str(), W_OK, AT_EACCESS) != 0)
        throwErrno(errno, path);

    std::string tempPath;
    UniqueFd fd = createTemporaryBeside(target, newFileMode, tempPath);
    if (!fd)
        throwErrno(errno, path);
    // The error comes in by value because closing and unlinking may change errno. throwErrno does
    // not return, so neither does this.
    auto fail = [&](int error) {
        fd.reset();
        ::unlink(tempPath.c_str());
        throwErrno(error, path);
    };
    // The mode given to open was reduced by the umask, while fchmod sets it exactly. A private
    // file gets newFileMode even when the file it replaces had a wider one.
    if (privateFile) {
        if (::fchmod(fd.get(), newFileMode) != 0)
            fail(errno);
    } else if (exists) {
        if (::fchmod(fd.get(), st.st_mode & 07777) != 0)
            fail(errno);
        // Someone else's file (writable through its group or by all) would become ours, and a
        // group we are no member of would be lost with the rights it had: leave it as it is.
        if (::fchown(fd.get(), st.st_uid, st.st_gid) != 0)
            fail(errno);
    }
    // A writer may return false without setting errno; clearing it first keeps an old value from
    // being reported, and EIO stands in.
    errno = 0;
    // The data has to reach the disk before the rename, or a power failure could leave the new
    // name on an incomplete file.
    if (!write(fd.get()) || ::fsync(fd.get()) != 0)
        fail(errno != 0 ? errno : EIO);
    // close can still report a write error, so it is called by hand; release gives up ownership so
    // that the descriptor is not closed a second time.
    if (::close(fd.release()) != 0)
        fail(errno);

    if (replaceExisting) {
        if (::rename(tempPath.c_str(), target.c_str()) != 0)
            fail(errno);
    } else if (::renameat2(AT_FDCWD, tempPath.c_str(), AT_FDCWD, target.c_str(),
                           RENAME_NOREPLACE) != 0) {
        // When the fallback link succeeds, error becomes 0 and control falls through to the
        // success path, with the temporary name already gone. Both ways report an existing target
        // as EEXIST.
        int error = errno;
        if (error == EINVAL || error == ENOSYS) {
            // A file system without the no-replace rename: a hard link refuses to replace too.
            error = ::link(tempPath.c_str(), target.c_str()) == 0 ? 0 : errno;
            ::unlink(tempPath.c_str());
        }
        if (error == EEXIST) {
            ::unlink(tempPath.c_str());
            return false;
        }
        if (error != 0)
            fail(error);
    }
    syncFolderOf(target);
    return true;
}

} // namespace

bool writeFileAtomically(const std::string& path, std::string_view contents, bool replaceExisting,
                         mode_t newFileMode) {
    // The lambda holds only a view of the contents, which is enough because it runs before this
    // call returns.
    return writeAtomically(path, replaceExisting, newFileMode, false,
                           [contents](int fd) { return writeAllBytes(fd, contents); });
}

void writePrivateFileAtomically(const std::string& path, const FileBytesWriter& write) {
    writeAtomically(path, true, 0600, true, write);
}

void writePrivateFileAtomically(const std::string& path, std::string_view contents) {
    writeAtomically(path, true, 0600, true,
                    [contents](int fd) { return writeAllBytes(fd, contents); });
}

// An empty string means no objection. st describes the opened file and the lstat here its name, so
// a foreign link is noticed even when it leads to a file of this user. With mode 0664 the file
// passes if its group is the process's effective group; with 0666 it does not.
std::string untrustedFileReason(const std::string& path, const struct stat& st) {
    struct stat link {};
    if (::lstat(path.c_str(), &link) == 0 && S_ISLNK(link.st_mode) && link.st_uid != ::geteuid())
        return "a link of another user";
    if (st.st_uid != ::geteuid())
        return "it belongs to another user";
    if ((st.st_mode & S_IWOTH) != 0 || ((st.st_mode & S_IWGRP) != 0 && st.st_gid != ::getegid()))
        return "other users may write it";
    return {};
}

// There are three outcomes: the bytes, nothing with a reason in why, or nothing with why empty
// when the file does not exist. An empty file gives an empty string, not nothing.
std::optional<std::string> readPrivateFile(const std::string& path, uint64_t maxBytes,
                                           std::string& why) {
    // Cleared first, since a reason left from an earlier call would make a missing file look like
    // a refused one.
    why.clear();
    const auto refuse = [&why](std::string reason) -> std::optional<std::string> {
        why = std::move(reason);
        return std::nullopt;
    };
    UniqueFd fd(::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY));
    if (!fd)
        return errno == ENOENT ? std::nullopt : refuse(std::strerror(errno));
    struct stat st {};
    // The checks use the descriptor, so they still hold if the path is given to another file
    // meanwhile.
    if (::fstat(fd.get(), &st) != 0 || !S_ISREG(st.st_mode))
        return refuse("not a regular file");
    if (std::string reason = untrustedFileReason(path, st); !reason.empty())
        return refuse(std::move(reason));
    if (st.st_size < 0 || static_cast<uint64_t>(st.st_size) > maxBytes)
        return refuse("too large");
    // Bounded by the size checked above (plus one byte, to see a file that grew meanwhile).
    std::string bytes(static_cast<size_t>(st.st_size) + 1, '\0');
    size_t have = 0;
    // Stops at the end of the file or when the buffer is full. A file of 10 bytes gets 11 bytes of
    // room; filling the eleventh proves that it grew, and the result is refused below.
    while (have < bytes.size()) {
        const ssize_t n = ::read(fd.get(), bytes.data() + have, bytes.size() - have);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            return refuse(std::strerror(errno));
        if (n == 0)
            break;
        have += static_cast<size_t>(n);
    }
    if (have > static_cast<size_t>(st.st_size))
        return refuse("changed while read");
    // Drops the spare byte, and the unused rest too if the file turned out shorter than its size
    // said.
    bytes.resize(have);
    return bytes;
}

} // namespace kestrune::platform
