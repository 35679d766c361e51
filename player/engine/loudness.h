#pragma once
// A song's loudness as its tags give it (ReplayGain 2.0 or R128, all reduced to one gain
// relative to the -18 LUFS reference) or as it was measured, and the one rule that turns the
// two into the factor its samples are scaled by. No Qt in here.

#include <cstddef>
#include <optional>
#include <string_view>

namespace kestrune::engine {

// The reference loudness every gain is relative to, in LUFS.
inline constexpr double kReferenceLufs = -18.0;
// A gain outside this range (in dB) is no gain a tagger writes: it is ignored.
inline constexpr double kMaxGainDb = 64.0;

struct SongLoudness {
    std::optional<double> gainDb; // track gain, dB, within +-kMaxGainDb
    std::optional<double> peak;   // track peak, linear (1.0 is full scale), > 0
    bool operator==(const SongLoudness&) const = default;
};

// "-6.48 dB", "+2.1", "3 dB": a number, optionally followed by "dB"; nothing when the text is
// no number or out of range.
std::optional<double> parseReplayGainDb(std::string_view text);
// "0.988312": a positive number, at most 64 (what a float file can hold); nothing otherwise.
std::optional<double> parseReplayGainPeak(std::string_view text);
// R128_TRACK_GAIN: an integer in Q7.8 dB relative to -23 LUFS, given here relative to
// kReferenceLufs (+5 dB); nothing when it is no integer of 16 bits.
std::optional<double> parseR128GainDb(std::string_view text);

// Which tags a format's comments carry.
enum class TagStyle {
    ReplayGain, // REPLAYGAIN_TRACK_GAIN / REPLAYGAIN_TRACK_PEAK (FLAC, Vorbis, WavPack, ID3)
    R128,       // R128_TRACK_GAIN (Opus; on top of the header's output gain)
};
// Takes one comment (key compared without regard to case) into `into` when it is one of the
// style's; a bad value leaves `into` as it was.
void takeLoudnessTag(SongLoudness& into, std::string_view key, std::string_view value,
                     TagStyle style);
// A "KEY=value" comment (Vorbis comments).
void takeLoudnessComment(SongLoudness& into, std::string_view comment, TagStyle style);

// The ReplayGain entries of an ID3v2 tag (TXXX frames), from the tag's first byte on; a tag
// that is cut short or damaged gives what was read before the damage.
SongLoudness loudnessFromId3v2(const unsigned char* tag, size_t size);

// The factor a song's samples are scaled by: the tag's gain when it has one, else the
// measured one, else none (1.0); limited so that the peak times the factor stays at most 1 (the
// tag's peak with the tag's gain, else the measured peak; an unknown peak counts as full
// scale, so that a song of unknown peak is never raised).
double levellingFactor(const SongLoudness& tags, const SongLoudness& measured);

} // namespace kestrune::engine
