#pragma once
// The small binary files the player keeps beside its options (the cycle's state, the library
// index) are written as little-endian numbers with an FNV-1a checksum; these are the pieces
// both use.

#include <cstdint>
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

inline void putLittleEndian32(std::string& out, uint32_t v) {
    for (int i = 0; i < 4; ++i)
        out.push_back(static_cast<char>(v >> (8 * i)));
}

inline void putLittleEndian64(std::string& out, uint64_t v) {
    for (int i = 0; i < 8; ++i)
        out.push_back(static_cast<char>(v >> (8 * i)));
}
