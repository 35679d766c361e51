#pragma once
// The small binary files the player keeps beside its options (the cycle's state, the library
// index) are written as little-endian numbers with an FNV-1a checksum (the index also with a
// running checksum of the whole file); these are the pieces both use.

#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>

inline uint64_t fnv1a(std::string_view bytes) {
    uint64_t h = 0xcbf29ce484222325ULL;
    for (const char c : bytes) {
        h ^= static_cast<unsigned char>(c);
        h *= 0x100000001b3ULL;
    }
    return h;
}

// The key of a song's path relative to the song folder: FNV-1a spread by a final mix, so that
// nearby names land far apart.
inline uint64_t songKey(std::string_view relativePath) {
    uint64_t z = fnv1a(relativePath);
    z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9ULL;
    z = (z ^ (z >> 27)) * 0x94d049bb133111ebULL;
    return z ^ (z >> 31);
}

// A checksum of a long run of bytes, fed in pieces of any size: eight bytes at a time, so that
// a file of hundreds of MB is summed in a fraction of the time FNV-1a would take.
class RunningChecksum {
public:
    void add(const char* bytes, size_t size) {
        length += size;
        while (size > 0 && pendingSize > 0) {
            addByte(static_cast<unsigned char>(*bytes++));
            --size;
        }
        for (; size >= 8; bytes += 8, size -= 8) {
            uint64_t word;
            std::memcpy(&word, bytes, 8);
            if constexpr (std::endian::native == std::endian::big)
                word = __builtin_bswap64(word); // the words are little-endian everywhere
            mix(word);
        }
        while (size-- > 0)
            addByte(static_cast<unsigned char>(*bytes++));
    }
    void add(std::string_view bytes) { add(bytes.data(), bytes.size()); }
    uint64_t value() const {
        uint64_t h = state ^ (length * 0x9e3779b97f4a7c15ULL);
        if (pendingSize > 0)
            h = (h ^ pending) * 0xff51afd7ed558ccdULL;
        h ^= h >> 33;
        h *= 0xc4ceb9fe1a85ec53ULL;
        return h ^ (h >> 33);
    }

private:
    void mix(uint64_t word) {
        state = ((state ^ word) * 0x100000001b3ULL);
        state ^= state >> 29;
    }
    void addByte(unsigned char c) {
        pending |= uint64_t{c} << (8 * pendingSize);
        if (++pendingSize == 8) {
            mix(pending);
            pending = 0;
            pendingSize = 0;
        }
    }
    uint64_t state = 0xcbf29ce484222325ULL;
    uint64_t length = 0;
    uint64_t pending = 0;
    int pendingSize = 0;
};

inline void putLittleEndian32(std::string& out, uint32_t v) {
    for (int i = 0; i < 4; ++i)
        out.push_back(static_cast<char>(v >> (8 * i)));
}

inline void putLittleEndian64(std::string& out, uint64_t v) {
    for (int i = 0; i < 8; ++i)
        out.push_back(static_cast<char>(v >> (8 * i)));
}
