/*
 * Writes a library's song list to one file and later draws random songs from it by entry number.
 * The file is a header, count + 1 offsets of 8 bytes each, the relative paths run together without
 * separators, and a closing checksum. Open compares the header with the one the current settings
 * would give, sums the file and hands the descriptor to a LibraryCache, which from then on reads
 * single entries with positioned reads. Draw goes through relativePath for each entry and then
 * looks on disk. Writer and reader share headerOf and the size limits, so a change of layout must
 * reach both sides and kVersion.
 */
#include "player/library/library_cache.h"

#include "player/library/byte_fields.h"
#include "player/library/folder_search.h"
#include "player/platform/folder_path.h"
#include "player/platform/ini_file.h"
#include "player/platform/unique_fd.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <system_error>
#include <unistd.h>

using kestrune::platform::UniqueFd;
using kestrune::platform::withTrailingSlash;

namespace {

constexpr char kMagic[8] = {'K', 'e', 's', 't', 'L', 'i', 'b', 'r'};
constexpr uint32_t kVersion = 2; // 1 had no checksum of the whole file
constexpr uint32_t kMaxTextLength = 64 * 1024;
constexpr uint64_t kMaxPathLength = 4096;
constexpr uint64_t kChecksumBytes = 8; // the running checksum of all bytes before it, at the end
constexpr int kRandomTries = 64;

// Little-endian: the bytes 01 02 00 00 give 0x0201, which is 513. Each byte is widened to 64 bits
// before the shift, since a shift of an int by 32 or more is undefined. At most 8 bytes fit.
uint64_t get(const unsigned char* p, int bytes) {
    uint64_t v = 0;
    for (int i = 0; i < bytes; ++i)
        v |= uint64_t{p[i]} << (8 * i);
    return v;
}

// Reads exactly size bytes or fails; reaching the end of the file early is a failure too, and into
// may then be partly filled. pread leaves the descriptor's position alone, so reads need no order
// among themselves.
bool readAt(int fd, void* into, size_t size, uint64_t offset) {
    auto* out = static_cast<char*>(into);
    size_t have = 0;
    while (have < size) {
        const ssize_t n = ::pread(fd, out + have, size - have, static_cast<off_t>(offset + have));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        have += static_cast<size_t>(n);
    }
    return true;
}

// stat follows links, so a link to a song counts, as it does in the folder walk.
bool isRegularFile(const std::string& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

// The length depends only on the two texts: "/m/" and "mp3" give 8 + 4 + 4 + 3 + 4 + 3 + 1 + 24 =
// 51 bytes. The last 24 are the count, the size of the paths and a checksum of all before it.
// Callers check the text lengths first, so the 32-bit casts lose nothing.
std::string headerOf(const LibrarySettings& settings, uint64_t count, uint64_t pathsSize) {
    std::string out(kMagic, sizeof kMagic);
    putLittleEndian32(out, kVersion);
    putLittleEndian32(out, static_cast<uint32_t>(settings.mp3dir.size()));
    out += settings.mp3dir;
    putLittleEndian32(out, static_cast<uint32_t>(settings.ext.size()));
    out += settings.ext;
    out.push_back(settings.IncSubFold ? 1 : 0);
    putLittleEndian64(out, count);
    putLittleEndian64(out, pathsSize);
    putLittleEndian64(out, fnv1a(out));
    return out;
}

} // namespace

bool LibraryCache::withinLibrary(std::string_view relative, std::string_view ext,
                                 bool inSubfolders) {
    // A NUL would end the path early once it is passed on as a C string, so that another file than
    // the one checked would be opened.
    if (relative.empty() || relative.find('\0') != std::string_view::npos ||
        relative.front() == '/')
        return false;
    // Every component a name: no "..", no ".", no empty one ("a//b", a trailing "/").
    for (std::string_view rest = relative;;) {
        const size_t slash = rest.find('/');
        const std::string_view part = rest.substr(0, slash);
        if (part.empty() || part == "." || part == "..")
            return false;
        if (slash == std::string_view::npos)
            break;
        // A slash means that the part before it is a folder: "a/b.mp3" ends here without
        // subfolders. With them the loop goes on, and for "a/" it finds an empty last part and
        // refuses that.
        if (!inSubfolders)
            return false;
        rest.remove_prefix(slash + 1);
    }
    return matchesExtension(kestrune::platform::fileNameOf(relative), ext);
}

// "/x/options.ini" gives "/x/library"; a bare "options.ini" gives "library", relative to the
// working directory.
std::string libraryCachePath(const std::string& optionsPath) {
    const size_t slash = optionsPath.rfind('/');
    return (slash == std::string::npos ? std::string() : optionsPath.substr(0, slash + 1)) +
           "library";
}

std::unique_ptr<LibraryCache> LibraryCache::Open(const std::string& path,
                                                 const Settings& settings) {
    const auto refuse = [&path](const char* why) -> std::unique_ptr<LibraryCache> {
        std::fprintf(stderr, "kestrune: %s: %s; walking the song folder first\n", path.c_str(),
                     why);
        return nullptr;
    };
    if (settings.mp3dir.size() > kMaxTextLength || settings.ext.size() > kMaxTextLength)
        return nullptr;
    // O_NONBLOCK keeps the open from waiting for a writer should the path be a FIFO; the fstat
    // below then turns it away. The checks are made on the open descriptor, so they hold for the
    // very file that is read.
    UniqueFd fd(::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY));
    // No file yet is an ordinary first start, so it gets no message.
    if (!fd)
        return errno == ENOENT ? nullptr : refuse(std::strerror(errno));
    struct stat st {};
    if (::fstat(fd.get(), &st) != 0 || !S_ISREG(st.st_mode))
        return refuse("not a regular file");
    if (const std::string why = kestrune::platform::untrustedFileReason(path, st); !why.empty())
        return refuse(why.c_str());

    // The header is exactly what these settings would give, with the counts read from it.
    const std::string expected = headerOf(settings, 0, 0);
    // The counts have a fixed width, so a header made with zeros is as long as the real one and
    // equal to it up to this offset.
    const size_t countsAt = expected.size() - 24;
    std::string header(expected.size(), '\0');
    if (!readAt(fd.get(), header.data(), header.size(), 0))
        return refuse("cut short");
    if (header.compare(0, sizeof kMagic, kMagic, sizeof kMagic) != 0)
        return refuse("not a library index");
    // Compared before the settings, because another version may lay out the rest differently; the
    // message then names the version instead of passing silently as other settings.
    if (get(reinterpret_cast<const unsigned char*>(header.data()) + 8, 4) != kVersion)
        return refuse("of another version");
    if (header.compare(0, countsAt, expected, 0, countsAt) != 0)
        return nullptr; // made for another folder, extension or subfolder switch
    const auto* counts = reinterpret_cast<const unsigned char*>(header.data()) + countsAt;
    const uint64_t count = get(counts, 8);
    const uint64_t pathsSize = get(counts + 8, 8);
    // The header has its own checksum so that the counts are verified before any size is computed
    // from them.
    if (get(counts + 16, 8) != fnv1a(std::string_view(header).substr(0, countsAt + 16)))
        return refuse("damaged");
    if (count > kMaxSongs || pathsSize > kMaxPathBytes)
        return refuse("larger than an index may be");
    const uint64_t size = static_cast<uint64_t>(st.st_size);
    const uint64_t indexStart = header.size();
    // Each path has at least one byte, so pathsSize can't be below count. The limits checked just
    // above keep this sum far from overflowing. Three songs whose paths take 16 bytes need 4
    // offsets: header + 32 + 16 + 8 bytes.
    if (count == 0 || pathsSize < count ||
        indexStart + 8 * (count + 1) + pathsSize + kChecksumBytes != size)
        return refuse("damaged");

    // Every byte is summed before one is used: a file cut, grown or filled with zeros (a
    // sparse file) since it was written is no index. Bounded by the sizes checked above.
    RunningChecksum sum;
    char block[64 * 1024];
    for (uint64_t at = 0, end = size - kChecksumBytes; at < end;) {
        const size_t want = static_cast<size_t>(std::min<uint64_t>(sizeof block, end - at));
        if (!readAt(fd.get(), block, want, at))
            return refuse("cut short");
        sum.add(block, want);
        at += want;
    }
    unsigned char stored[kChecksumBytes];
    if (!readAt(fd.get(), stored, sizeof stored, size - kChecksumBytes) ||
        get(stored, 8) != sum.value())
        return refuse("damaged");

    std::unique_ptr<LibraryCache> cache(new LibraryCache);
    cache->folder = withTrailingSlash(settings.mp3dir);
    cache->ext = settings.ext;
    cache->inSubfolders = settings.IncSubFold;
    // From here the cache owns the descriptor and its destructor closes it.
    cache->fd = fd.release();
    cache->count = count;
    cache->indexStart = indexStart;
    cache->pathsStart = indexStart + 8 * (count + 1);
    cache->pathsSize = pathsSize;
    cache->generator.seed(
        static_cast<uint64_t>(std::chrono::steady_clock::now().time_since_epoch().count()));
    return cache;
}

LibraryCache::~LibraryCache() {
    if (fd >= 0)
        ::close(fd);
}

std::string LibraryCache::relativePath(uint64_t index) const {
    if (index >= count)
        return {};
    // Entry index runs from its own offset to the next one, so two neighbours are read at once.
    // The extra offset at the end of the index gives the last entry its end: with offsets 0, 5,
    // 12, 16, entry 2 is bytes 12 to 15.
    unsigned char bounds[16];
    if (!readAt(fd, bounds, sizeof bounds, indexStart + 8 * index))
        return {};
    const uint64_t begin = get(bounds, 8);
    const uint64_t end = get(bounds + 8, 8);
    if (begin >= end || end > pathsSize || end - begin > kMaxPathLength)
        return {};
    std::string relative(static_cast<size_t>(end - begin), '\0');
    // The checksum shows only that the bytes are those written, and the writer checks no more than
    // the folder prefix, so each path is tested here.
    if (!readAt(fd, relative.data(), relative.size(), pathsStart + begin) ||
        !withinLibrary(relative, ext, inSubfolders))
        return {};
    return relative;
}

std::string LibraryCache::Draw(const std::function<bool(std::string_view relative)>& acceptable) {
    gaveUp = false;
    const auto tryEntry = [&](uint64_t index) -> std::string {
        const std::string relative = relativePath(index);
        if (relative.empty() || !acceptable(relative))
            return {};
        std::string path = folder + relative;
        return isRegularFile(path) ? path : std::string();
    };
    // Each try is any entry alike, so the first that is taken is any acceptable song alike.
    std::uniform_int_distribution<uint64_t> draw(0, count - 1);
    for (int i = 0; i < kRandomTries; ++i)
        if (std::string path = tryEntry(draw(generator)); !path.empty())
            return path;
    // Most songs are played or gone: one of the acceptable entries at random, and another
    // while the one drawn is not on disk, so that each song there is as likely as the others.
    // One draw reads at most kMaxDrawEntries entries, from a random place on (in a larger
    // index, the songs of that stretch are the ones drawn among).
    const uint64_t start = draw(generator);
    const uint64_t looks = std::min<uint64_t>(count, kMaxDrawEntries);
    std::vector<uint64_t> candidates;
    for (uint64_t i = 0; i < looks; ++i) {
        // Wraps at the end: with 10 entries and start 8 the order is 8, 9, 0, 1 and so on. As
        // looks is at most count, no entry is listed twice.
        const uint64_t index = (start + i) % count;
        if (const std::string relative = relativePath(index); !relative.empty() && acceptable(relative))
            candidates.push_back(index);
    }
    while (!candidates.empty()) {
        std::uniform_int_distribution<size_t> pick(0, candidates.size() - 1);
        const size_t at = pick(generator);
        // Should the entry not be readable this time, the path is the bare folder, which is no
        // regular file, and the candidate is dropped like a missing song.
        if (std::string path = folder + relativePath(candidates[at]); isRegularFile(path))
            return path;
        // The last candidate fills the gap, so a removal takes constant time; order doesn't matter
        // to a random pick.
        candidates[at] = candidates.back();
        candidates.pop_back();
    }
    gaveUp = looks < count;
    return {};
}

void LibraryCache::seed(uint64_t value) {
    generator.seed(value);
}

bool writeLibraryCache(const std::string& path, const LibrarySettings& settings,
                       const std::vector<std::string>& songs) {
    const std::string folder = withTrailingSlash(settings.mp3dir);
    if (songs.empty() || settings.mp3dir.size() > kMaxTextLength ||
        settings.ext.size() > kMaxTextLength)
        return false;
    // The header comes first in the file and holds this total, so all songs are measured before
    // anything is written.
    uint64_t pathsSize = 0;
    for (const std::string& song : songs) {
        // A song equal to the folder itself would become an empty entry, which relativePath
        // rejects.
        if (song.compare(0, folder.size(), folder) != 0 || song.size() == folder.size())
            return false; // not within the song folder: nothing to index by
        pathsSize += song.size() - folder.size();
    }

    if (songs.size() > LibraryCache::kMaxSongs || pathsSize > LibraryCache::kMaxPathBytes)
        return false; // would never be read back
    try {
        kestrune::platform::writePrivateFileAtomically(path, [&](int fd) {
            // Written in blocks, so that a million songs never need a second copy in memory.
            constexpr size_t kBlock = 1 << 20;
            RunningChecksum sum;
            std::string block = headerOf(settings, songs.size(), pathsSize);
            // Sums and writes the pending block; with whenFull set it does so only once 1 MiB has
            // gathered.
            const auto flush = [&](bool whenFull) {
                if (whenFull && block.size() < kBlock)
                    return true;
                sum.add(block);
                size_t done = 0;
                while (done < block.size()) {
                    const ssize_t n = ::write(fd, block.data() + done, block.size() - done);
                    if (n < 0 && errno == EINTR)
                        continue;
                    if (n <= 0)
                        return false;
                    done += static_cast<size_t>(n);
                }
                block.clear();
                return true;
            };
            uint64_t offset = 0;
            for (const std::string& song : songs) {
                putLittleEndian64(block, offset);
                offset += song.size() - folder.size();
                if (!flush(true))
                    return false;
            }
            // The closing offset, equal to pathsSize, is the end of the last song.
            putLittleEndian64(block, offset);
            for (const std::string& song : songs) {
                block.append(song, folder.size());
                if (!flush(true))
                    return false;
            }
            // Everything pending must go through the sum before its value is taken. The checksum
            // is then appended and written by itself, outside the value it stores.
            if (!flush(false))
                return false;
            putLittleEndian64(block, sum.value());
            return flush(false);
        });
    } catch (const std::system_error& e) {
        std::fprintf(stderr, "kestrune: cannot save the library index: %s\n", e.what());
        return false;
    }
    return true;
}
