#pragma once
// Whether a file can be played, found the way the engine opens it: before a chosen file (a
// hand-over, Open File, a drop) takes the place of the song that plays. No Qt in here.

#include <chrono>
#include <functional>
#include <optional>
#include <string>

namespace kestrune::engine {

// Opens path as the engine would and decodes its first audio. Nothing: it plays; otherwise
// the reason, fit to show a user. Reads the file, so it blocks as long as its file system.
std::optional<std::string> whyNotPlayable(const std::string& path);

// How long a chosen file may take to open and give its first audio.
inline constexpr std::chrono::milliseconds kPlayableCheckLimit{10000};

using PlayableAnswer = std::function<void(const std::optional<std::string>& problem)>;

// Runs whyNotPlayable on a thread of its own and calls answer exactly once, on a thread of the
// check's own: with its result, or, when the file has not answered within limit (a disk that
// hangs), with the reason that it did not. A check that hangs is left to end by itself; while
// several hang, further checks are refused at once.
void checkPlayable(const std::string& path, std::chrono::milliseconds limit, PlayableAnswer answer);

// checkPlayable, waited for (at most about limit).
std::optional<std::string> whyNotPlayableWithin(const std::string& path,
                                                std::chrono::milliseconds limit);

} // namespace kestrune::engine
