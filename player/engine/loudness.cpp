/*
 * Turns loudness tags into a decibel gain and a peak, and those into one linear volume factor.
 * Comments of the form KEY=value and ID3v2 tags are taken apart by different routes, but both end
 * in takeLoudnessTag, which picks the parser by key and style. Each parser yields a value or
 * nothing, and nothing leaves the earlier entry as it was, so a broken tag cannot erase a good
 * one. levellingFactor comes last and weighs the tags against measured values. No state is kept
 * between calls; results gather in the SongLoudness passed along.
 */
#include "player/engine/loudness.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

namespace kestrune::engine {
namespace {

bool isBlank(char c) {
    return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\0';
}

// The result is a view into the caller's text, not a copy. Zero bytes count as blank, so padded or
// terminated values parse too.
std::string_view trimmed(std::string_view text) {
    while (!text.empty() && isBlank(text.front()))
        text.remove_prefix(1);
    while (!text.empty() && isBlank(text.back()))
        text.remove_suffix(1);
    return text;
}

// Folds ASCII letters only, independent of the locale. Sizes are compared first because std::equal
// reads as many characters from b as a has.
bool equalsIgnoringCase(std::string_view a, std::string_view b) {
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c; };
               return lower(x) == lower(y);
           });
}

// The whole text one finite number (a leading "+" allowed), else nothing.
std::optional<double> number(std::string_view text) {
    // std::from_chars does not accept a leading plus sign, which gain tags often carry.
    if (!text.empty() && text.front() == '+')
        text.remove_prefix(1);
    if (text.empty() || text.front() == '+')
        return std::nullopt;
    // Some taggers write a decimal comma.
    std::string copy(text);
    // "-6,5" reads as -6.5, while "1,234.5" becomes "1.234.5" and is rejected below for its unread
    // rest.
    std::replace(copy.begin(), copy.end(), ',', '.');
    double value = 0;
    const auto [end, error] = std::from_chars(copy.data(), copy.data() + copy.size(), value);
    // The end test refuses trailing text; the finite test is needed because from_chars accepts
    // "inf" and "nan".
    if (error != std::errc() || end != copy.data() + copy.size() || !std::isfinite(value))
        return std::nullopt;
    return value;
}

std::optional<double> withinGainRange(std::optional<double> db) {
    if (db && std::fabs(*db) <= kMaxGainDb)
        return db;
    return std::nullopt;
}

} // namespace

// The unit is optional and its case is ignored: "-7.03 dB" is cut to "-7.03", and a lone "dB"
// leaves an empty text, which gives nothing.
std::optional<double> parseReplayGainDb(std::string_view text) {
    text = trimmed(text);
    if (text.size() >= 2 && equalsIgnoringCase(text.substr(text.size() - 2), "db"))
        text = trimmed(text.substr(0, text.size() - 2));
    return withinGainRange(number(text));
}

// Linear, with 1.0 as full scale. Zero is refused because levellingFactor divides by the peak.
std::optional<double> parseReplayGainPeak(std::string_view text) {
    const std::optional<double> peak = number(trimmed(text));
    if (peak && *peak > 0 && *peak <= 64)
        return peak;
    return std::nullopt;
}

// The text must be a whole number in 1/256 dB that fits 16 bits, so "-2.5" is refused. For
// example, -1280 is -5 dB, which the 5 dB step between the references brings to 0 dB.
std::optional<double> parseR128GainDb(std::string_view text) {
    text = trimmed(text);
    if (!text.empty() && text.front() == '+')
        text.remove_prefix(1);
    int q78 = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), q78);
    if (text.empty() || error != std::errc() || end != text.data() + text.size() ||
        q78 < INT16_MIN || q78 > INT16_MAX)
        return std::nullopt;
    // Relative to -23 LUFS; the reference here is 5 dB louder.
    return withinGainRange(q78 / 256.0 + (kReferenceLufs - -23.0));
}

// Only keys of the given style count. If a key occurs twice, the last value that parses wins.
void takeLoudnessTag(SongLoudness& into, std::string_view key, std::string_view value,
                     TagStyle style) {
    key = trimmed(key);
    if (style == TagStyle::R128) {
        if (equalsIgnoringCase(key, "R128_TRACK_GAIN"))
            if (auto db = parseR128GainDb(value))
                into.gainDb = db;
        return;
    }
    if (equalsIgnoringCase(key, "REPLAYGAIN_TRACK_GAIN")) {
        if (auto db = parseReplayGainDb(value))
            into.gainDb = db;
    } else if (equalsIgnoringCase(key, "REPLAYGAIN_TRACK_PEAK")) {
        if (auto peak = parseReplayGainPeak(value))
            into.peak = peak;
    }
}

void takeLoudnessComment(SongLoudness& into, std::string_view comment, TagStyle style) {
    // Splits at the first equals sign, so the value may contain more of them; a comment without
    // one is ignored.
    const size_t equals = comment.find('=');
    if (equals != std::string_view::npos)
        takeLoudnessTag(into, comment.substr(0, equals), comment.substr(equals + 1), style);
}

namespace {

// Seven bits count in each byte: 00 00 02 01 is 2 * 128 + 1 = 257. The caller makes sure four
// bytes are there.
uint32_t syncsafe(const unsigned char* b) {
    return uint32_t(b[0] & 0x7F) << 21 | uint32_t(b[1] & 0x7F) << 14 | uint32_t(b[2] & 0x7F) << 7 |
           uint32_t(b[3] & 0x7F);
}

uint32_t bigEndian(const unsigned char* b, int bytes) {
    uint32_t v = 0;
    for (int i = 0; i < bytes; ++i)
        v = v << 8 | b[i];
    return v;
}

// Undoes the unsynchronisation scheme: every 0xFF 0x00 was written for 0xFF.
std::vector<unsigned char> resynchronised(const unsigned char* b, size_t size) {
    std::vector<unsigned char> out;
    out.reserve(size);
    for (size_t i = 0; i < size; ++i) {
        out.push_back(b[i]);
        // FF 00 00 becomes FF 00: only the zero right after an FF is dropped. A final FF is copied
        // as it is.
        if (b[i] == 0xFF && i + 1 < size && b[i + 1] == 0x00)
            ++i;
    }
    return out;
}

// A text of the frame in its encoding, down to the ASCII the entries we read are written in;
// every other character becomes '?', which no number holds. `at` moves past the text and its
// terminator.
std::string asciiText(const unsigned char* b, size_t size, size_t& at, unsigned encoding) {
    std::string out;
    if (encoding == 1 || encoding == 2) {
        bool big = encoding == 2;
        // Each text may open with its own byte order mark, so this is checked on every call;
        // without one, encoding 1 is read as little-endian.
        if (encoding == 1 && at + 2 <= size &&
            ((b[at] == 0xFF && b[at + 1] == 0xFE) || (b[at] == 0xFE && b[at + 1] == 0xFF))) {
            big = b[at] == 0xFE;
            at += 2;
        }
        for (; at + 2 <= size; at += 2) {
            const unsigned unit = big ? b[at] << 8 | b[at + 1] : b[at + 1] << 8 | b[at];
            if (unit == 0) {
                at += 2;
                return out;
            }
            out.push_back(unit < 0x80 ? char(unit) : '?');
        }
        // Without a terminator the text runs to the end; an odd last byte is dropped, and the next
        // call finds nothing.
        at = size;
        return out;
    }
    for (; at < size; ++at) {
        if (b[at] == 0) {
            ++at;
            return out;
        }
        out.push_back(b[at] < 0x80 ? char(b[at]) : '?');
    }
    return out;
}

// The data is an encoding byte, a key, a terminator and a value. Without a terminator the key
// takes everything, the value is empty, and no parser accepts it.
void takeTxxx(SongLoudness& into, const unsigned char* b, size_t size) {
    if (size < 1)
        return;
    const unsigned encoding = b[0];
    if (encoding > 3)
        return;
    size_t at = 1;
    const std::string key = asciiText(b, size, at, encoding);
    const std::string value = asciiText(b, size, at, encoding);
    takeLoudnessTag(into, key, value, TagStyle::ReplayGain);
}

} // namespace

// Walks the frames and passes each readable user text frame on. Whatever was found before damage
// or a cut-off end is still returned.
SongLoudness loudnessFromId3v2(const unsigned char* tag, size_t size) {
    SongLoudness found;
    if (size < 10 || tag[0] != 'I' || tag[1] != 'D' || tag[2] != '3')
        return found;
    const unsigned version = tag[3];
    const unsigned flags = tag[5];
    if (version < 2 || version > 4)
        return found;
    const size_t stated = syncsafe(tag + 6);
    // The buffer may hold less than the tag states, so the smaller size counts.
    size_t bodySize = std::min(stated, size - 10);
    std::vector<unsigned char> body(tag + 10, tag + 10 + bodySize);
    // Before version 4 the scheme covers the whole body and must be undone before frame sizes are
    // read; in version 4 it is undone per frame, below.
    if ((flags & 0x80) && version < 4)
        body = resynchronised(body.data(), body.size());
    size_t at = 0;
    if ((flags & 0x40) && version >= 3) {
        if (body.size() < 4)
            return found;
        // The version 4 size includes its own four bytes and the version 3 size does not: a stated
        // 6 there means skipping 10.
        const size_t extended =
            version == 4 ? syncsafe(body.data()) : bigEndian(body.data(), 4) + 4;
        at = extended;
    }
    const size_t idBytes = version == 2 ? 3 : 4;
    const size_t headerBytes = version == 2 ? 6 : 10;
    while (at + headerBytes <= body.size()) {
        const unsigned char* h = body.data() + at;
        if (h[0] == 0)
            break; // padding
        const size_t frameSize = version == 2   ? bigEndian(h + 3, 3)
                                 : version == 4 ? syncsafe(h + 4)
                                                : bigEndian(h + 4, 4);
        const size_t start = at + headerBytes;
        // The loop condition guarantees start <= body.size(), so this subtraction cannot wrap,
        // whereas adding frameSize to start first might.
        if (frameSize > body.size() - start)
            break;
        const std::string_view id(reinterpret_cast<const char*>(h), idBytes);
        if (id == "TXXX" || id == "TXX") {
            const unsigned frameFlags = version == 2 ? 0 : h[9];
            // Versions 3 and 4 keep these flags in different bits of the second flag byte; version
            // 2 frames have none.
            const bool compressed = version == 4 ? (frameFlags & 0x08) : (frameFlags & 0x80);
            const bool encrypted = version == 4 ? (frameFlags & 0x04) : (frameFlags & 0x40);
            if (!compressed && !encrypted) {
                size_t skip = version == 4 && (frameFlags & 0x01) ? 4 : 0; // data length
                if (skip <= frameSize) {
                    const unsigned char* data = body.data() + start + skip;
                    const size_t dataSize = frameSize - skip;
                    if (version == 4 && (frameFlags & 0x02)) {
                        const std::vector<unsigned char> plain = resynchronised(data, dataSize);
                        takeTxxx(found, plain.data(), plain.size());
                    } else {
                        takeTxxx(found, data, dataSize);
                    }
                }
            }
        }
        // Moves by the stored size, not the resynchronised one. Even an empty frame advances past
        // its header, so the loop ends.
        at = start + frameSize;
    }
    return found;
}

// A tagged gain wins and uses the tagged peak, or the measured one if that is absent. Without a
// tagged gain both values are the measured ones, and a lone tagged peak is ignored. With no gain
// at all the volume stays unchanged.
double levellingFactor(const SongLoudness& tags, const SongLoudness& measured) {
    std::optional<double> gainDb = tags.gainDb;
    std::optional<double> peak;
    if (gainDb) {
        peak = tags.peak ? tags.peak : measured.peak;
    } else {
        gainDb = measured.gainDb;
        peak = measured.peak;
    }
    if (!gainDb)
        return 1.0;
    const double factor = std::pow(10.0, *gainDb / 20.0);
    // The factor may not lift the peak above full scale: +6 dB is about 1.995, but a peak of 0.8
    // limits it to 1.25. An unknown peak counts as 1.0, so such a song is never made louder. The
    // 1e-9 floor rules out division by zero.
    return std::min(factor, 1.0 / std::max(peak.value_or(1.0), 1e-9));
}

} // namespace kestrune::engine
