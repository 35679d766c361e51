#pragma once
// The loudness measured for each song, kept in the file "loudness" beside options.ini (and the
// library index). Songs are keyed by their full path, their size and their modification time,
// so that a changed file is measured again. The file is binary, versioned and checksummed,
// bounded in entries and bytes, read only when it is a regular file of this user's own that
// others may not write, and replaced atomically as a private file (0600). No Qt.
//
// Thread-safe: the engine thread looks songs up while the measuring thread adds them.

#include "player/engine/loudness.h"

#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>

struct LoudnessEntry {
    enum class Kind : uint8_t {
        Measured = 1,     // gainDb and peak as measured
        Unmeasurable = 2, // no loudness could be measured (silence, a broken file): unity
        Tagged = 3,       // the file's own tags give its gain and peak; nothing measured
    };
    uint64_t size = 0;
    int64_t mtimeNs = 0;
    Kind kind = Kind::Measured;
    float gainDb = 0;
    float peak = 0;
    bool operator==(const LoudnessEntry&) const = default;
};

class LoudnessStore {
public:
    static constexpr uint32_t kVersion = 1;
    static constexpr uint64_t kMaxEntries = 4'000'000;
    static constexpr uint64_t kMaxFileBytes = uint64_t{512} << 20;
    static constexpr uint32_t kMaxPathLength = 4096;

    // Empty; load() reads the file.
    explicit LoudnessStore(std::string file);

    // Reads the file: a missing one gives nothing, one that breaks a rule (see above) gives
    // nothing too, with one line on stderr. load() is beginLoad() and finishLoad().
    void load();
    // Reads and checks the file; its songs can be looked up from then on, each by a read
    // through the file's bytes (about 0.13 ms for 10,000 songs) ...
    void beginLoad();
    // ... until this has made the table of them (several ms for 10,000 songs).
    void finishLoad();
    // Writes every entry when any changed since the last write or load. False, with one line
    // on stderr, when it cannot be written (the old file stays).
    bool save();

    // The entry of the song when it is one of its present size and time.
    std::optional<LoudnessEntry> find(const std::string& song, uint64_t size,
                                      int64_t mtimeNs) const;
    // What was measured for the song as it is on disk now (its size and time looked up):
    // nothing of either value when it was not measured, or it is tagged or unmeasurable.
    kestrune::engine::SongLoudness measured(const std::string& song) const;
    void put(const std::string& song, const LoudnessEntry& entry);
    size_t size() const;

    // The file's bytes, and back (a table of entries; nothing for bytes that are no whole
    // file of this version, with the reason in *why).
    using Entries = std::unordered_map<std::string, LoudnessEntry>;
    static std::string serialize(const Entries& entries);
    static std::optional<Entries> parse(std::string_view bytes, std::string* why);

private:
    const std::string file;
    mutable std::mutex mutex;
    Entries entries;
    std::shared_ptr<const std::string> unread; // the entries of a file begun, not yet in entries
    bool changed = false;
};

// The loudness file beside the options file at optionsPath.
std::string loudnessFilePath(const std::string& optionsPath);

// The size and modification time (ns) of a regular file; nothing for anything else.
std::optional<std::pair<uint64_t, int64_t>> songFileIdentity(const std::string& path);
