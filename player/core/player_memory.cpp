/*
 * Carries the volume, the library settings and the played songs' keys from one run to the next in
 * a single binary file. Saving turns the struct into bytes that end in a checksum and hands them
 * to the atomic writer; loading reads a bounded number of bytes and parses them through Reader,
 * field by field in the order they were written. The serializer, the parser and the size constants
 * therefore have to change together. Refused input gives a line on stderr and an empty result.
 */
#include "player/core/player_memory.h"

#include "player/library/byte_fields.h"
#include "player/platform/ini_file.h"
#include "player/platform/unique_fd.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <system_error>
#include <unistd.h>

using kestrune::platform::UniqueFd;

namespace {

constexpr char kMagic[8] = {'K', 'e', 's', 't', 'S', 't', 'a', 't'};
// magic, version, volume, two text lengths, the subfolder switch, the count, the checksum
constexpr size_t kFixedBytes = 8 + 4 + 4 + 4 + 4 + 1 + 4 + 8;
// Lies outside 0..100, so the parser's range check leaves the volume unset without testing for
// this value.
constexpr uint32_t kNoVolume = 0xffffffffu;
// The most the serializer can produce: 37 + 2 * 65536 + 8 * 4000000 = 32131109 bytes.
constexpr size_t kMaxFileBytes =
    kFixedBytes + 2 * PlayerMemory::kMaxTextLength + size_t{8} * PlayerMemory::kMaxPlayed;

// Reads little-endian values off the front of a byte range; ok() turns false at the first
// read past its end.
class Reader {
public:
    explicit Reader(std::string_view bytes) : rest(bytes) {}
    bool ok() const { return good; }
    size_t left() const { return rest.size(); }
    // A short read consumes nothing and makes every later take() return an empty view, so callers
    // may read several fields and test ok() once.
    std::string_view take(size_t n) {
        if (!good || rest.size() < n) {
            good = false;
            return {};
        }
        const std::string_view part = rest.substr(0, n);
        rest.remove_prefix(n);
        return part;
    }
    uint64_t number(int bytes) {
        const std::string_view part = take(static_cast<size_t>(bytes));
        uint64_t v = 0;
        // Bytes 2C 01 00 00 give 0x2C + (0x01 << 8) = 300; a failed take() gives 0. The cast to
        // unsigned char keeps bytes from 0x80 up from sign-extending over the higher bits.
        for (size_t i = 0; i < part.size(); ++i)
            v |= uint64_t{static_cast<unsigned char>(part[i])} << (8 * i);
        return v;
    }

private:
    std::string_view rest;
    bool good = true;
};

void warn(const std::string& path, const std::string& what) {
    std::fprintf(stderr, "kestrune: %s: %s; starting without it\n", path.c_str(), what.c_str());
}

} // namespace

// "conf/options.ini" gives "conf/state"; a path without a slash gives plain "state".
std::string stateFilePath(const std::string& optionsPath) {
    const size_t slash = optionsPath.rfind('/');
    return (slash == std::string::npos ? std::string() : optionsPath.substr(0, slash + 1)) +
           "state";
}

std::string serializePlayerMemory(const PlayerMemory& memory) {
    const size_t count = std::min<size_t>(memory.played.size(), PlayerMemory::kMaxPlayed);
    // Both the stored length and the stored bytes go through this cut, so they agree even for an
    // overlong text.
    const auto text = [](const std::string& s) {
        return std::string_view(s).substr(0, PlayerMemory::kMaxTextLength);
    };
    std::string out;
    out.reserve(kFixedBytes + memory.library.mp3dir.size() + memory.library.ext.size() + 8 * count);
    out.append(kMagic, sizeof kMagic);
    putLittleEndian32(out, PlayerMemory::kVersion);
    putLittleEndian32(out, memory.volume ? static_cast<uint32_t>(std::clamp(*memory.volume, 0, 100))
                                         : kNoVolume);
    putLittleEndian32(out, static_cast<uint32_t>(text(memory.library.mp3dir).size()));
    out.append(text(memory.library.mp3dir));
    putLittleEndian32(out, static_cast<uint32_t>(text(memory.library.ext).size()));
    out.append(text(memory.library.ext));
    out.push_back(memory.library.IncSubFold ? 1 : 0);
    putLittleEndian32(out, static_cast<uint32_t>(count));
    for (size_t i = 0; i < count; ++i)
        putLittleEndian64(out, memory.played[i]);
    // The hash is computed before its own 8 bytes are appended, so it covers exactly what precedes
    // it.
    putLittleEndian64(out, fnv1a(out));
    return out;
}

std::optional<PlayerMemory> parsePlayerMemory(std::string_view bytes, std::string* why) {
    const auto refuse = [why](const char* reason) -> std::optional<PlayerMemory> {
        if (why)
            *why = reason;
        return std::nullopt;
    };
    if (bytes.empty())
        return refuse("empty");
    Reader in(bytes);
    if (in.take(sizeof kMagic) != std::string_view(kMagic, sizeof kMagic))
        return refuse("not a state file");
    const auto version = static_cast<uint32_t>(in.number(4));
    // Tested before size and checksum, since a newer layout may differ in both and would otherwise
    // be reported as damage.
    if (in.ok() && version > PlayerMemory::kVersion)
        return refuse("written by a newer version");
    // The size test also keeps the subtraction of 8 below from wrapping around.
    if (bytes.size() < kFixedBytes || version == 0)
        return refuse("cut short or damaged");
    // Everything after this is trusted only once the checksum holds.
    const std::string_view body = bytes.substr(0, bytes.size() - 8);
    Reader tail(bytes.substr(bytes.size() - 8));
    if (tail.number(8) != fnv1a(body))
        return refuse("cut short or damaged");

    PlayerMemory memory;
    const auto volume = static_cast<uint32_t>(in.number(4));
    if (volume <= 100)
        memory.volume = static_cast<int>(volume);
    const auto text = [&in](std::string& into) {
        const uint64_t length = in.number(4);
        // Even with a matching checksum, lengths and counts are checked before they size anything.
        if (length > PlayerMemory::kMaxTextLength)
            return false;
        into = std::string(in.take(static_cast<size_t>(length)));
        return in.ok();
    };
    if (!text(memory.library.mp3dir) || !text(memory.library.ext))
        return refuse("cut short or damaged");
    memory.library.IncSubFold = in.number(1) != 0;
    const uint64_t count = in.number(4);
    // What is left must be the keys plus the checksum: a count of 2 needs exactly 24 bytes, so
    // trailing extra bytes are refused too.
    if (!in.ok() || count > PlayerMemory::kMaxPlayed || in.left() != 8 * count + 8)
        return refuse("cut short or damaged");
    memory.played.reserve(static_cast<size_t>(count));
    for (uint64_t i = 0; i < count; ++i)
        memory.played.push_back(in.number(8));
    // The serializer writes keys in the order it is given; this restores the sorted, no-repeats
    // rule of the struct.
    std::sort(memory.played.begin(), memory.played.end());
    memory.played.erase(std::unique(memory.played.begin(), memory.played.end()),
                        memory.played.end());
    return memory;
}

std::optional<PlayerMemory> readPlayerMemory(const std::string& path) {
    std::string why;
    const std::optional<std::string> bytes =
        kestrune::platform::readPrivateFile(path, kMaxFileBytes, why);
    if (!bytes) {
        // An empty reason is taken to mean that there is no file yet.
        warn(path, why.empty() ? std::string("no saved state yet") : why);
        return std::nullopt;
    }
    std::optional<PlayerMemory> memory = parsePlayerMemory(*bytes, &why);
    if (!memory)
        warn(path, why);
    return memory;
}

bool writePlayerMemory(const std::string& path, const PlayerMemory& memory) {
    // Serializing is inside the try as well, so running out of memory there also returns false.
    try {
        const std::string bytes = serializePlayerMemory(memory);
        kestrune::platform::writePrivateFileAtomically(path, bytes);
        return true;
    } catch (const std::exception& e) {
        std::fprintf(stderr, "kestrune: cannot save the player's state: %s\n", e.what());
        return false;
    }
}
