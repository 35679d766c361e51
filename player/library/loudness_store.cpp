/*
 * Keeps a table of song loudness in memory and moves it to and from a checksummed binary file.
 * Loading has two stages: beginLoad() validates the bytes and parks them in unread, and
 * finishLoad() turns them into the entries table. Between the two, find() looks in the table first
 * and then scans the parked bytes. save() completes a begun load, takes a snapshot of the table
 * under the mutex and writes it with the mutex released. The mutex guards entries, unread and
 * changed.
 */
#include "player/library/loudness_store.h"

#include "player/library/byte_fields.h"
#include "player/platform/ini_file.h"
#include "player/platform/unique_fd.h"

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

using kestrune::platform::UniqueFd;

namespace {

constexpr char kMagic[8] = {'K', 'e', 's', 't', 'L', 'o', 'u', 'd'};
// magic, version, count, ..., checksum
constexpr size_t kFixedBytes = 8 + 4 + 8 + 8;
// Path length, size, time, kind, gain and peak: 29 bytes before the path itself. As the least an
// entry can take, it bounds the count a file may claim.
constexpr size_t kEntryFixedBytes = 4 + 8 + 8 + 1 + 4 + 4;

void warn(const std::string& path, const std::string& why) {
    std::fprintf(stderr, "kestrune: %s: %s; songs are measured again\n", path.c_str(), why.c_str());
}

// Copies the representation, since reading a float through an integer pointer would be undefined
// behaviour. The exact bits survive a round trip, NaN included.
uint32_t floatBits(float f) {
    uint32_t bits;
    std::memcpy(&bits, &f, 4);
    return bits;
}

float bitsFloat(uint32_t bits) {
    float f;
    std::memcpy(&f, &bits, 4);
    return f;
}

// A cursor over little-endian fields whose failure sticks: after one short read, later reads give
// 0 or an empty view and the position stays put. A caller can therefore read several fields and
// test ok() once. at never passes the end, so the subtractions cannot wrap.
class Reader {
public:
    explicit Reader(std::string_view bytes) : bytes(bytes) {}
    uint64_t number(int size) {
        if (!ok_ || bytes.size() - at < size_t(size)) {
            ok_ = false;
            return 0;
        }
        // The lowest byte comes first: bytes 01 02 read with size 2 give 1 | 2 << 8 = 513. The
        // cast to unsigned char keeps a byte above 127 from being sign-extended over the higher
        // bits. size may be at most 8.
        uint64_t v = 0;
        for (int i = 0; i < size; ++i)
            v |= uint64_t{static_cast<unsigned char>(bytes[at + size_t(i)])} << (8 * i);
        at += size_t(size);
        return v;
    }
    std::string_view take(size_t size) {
        if (!ok_ || bytes.size() - at < size) {
            ok_ = false;
            return {};
        }
        std::string_view part = bytes.substr(at, size);
        at += size;
        return part;
    }
    bool ok() const { return ok_; }
    size_t left() const { return bytes.size() - at; }

private:
    std::string_view bytes;
    size_t at = 0;
    bool ok_ = true;
};

// Must cover the values of LoudnessEntry::Kind: a kind outside this range makes the whole file be
// refused, not just its entry.
bool validKind(uint8_t kind) {
    return kind >= 1 && kind <= 3;
}

} // namespace

LoudnessStore::LoudnessStore(std::string file) : file(std::move(file)) {}

// Entries come out in the hash table's order, so equal tables may give different bytes. Path
// lengths are not checked here; put() keeps them within what forEachEntry() accepts.
std::string LoudnessStore::serialize(const Entries& entries) {
    std::string out(kMagic, sizeof kMagic);
    putLittleEndian32(out, kVersion);
    putLittleEndian64(out, entries.size());
    for (const auto& [song, e] : entries) {
        putLittleEndian32(out, static_cast<uint32_t>(song.size()));
        out += song;
        putLittleEndian64(out, e.size);
        putLittleEndian64(out, static_cast<uint64_t>(e.mtimeNs));
        out.push_back(static_cast<char>(e.kind));
        putLittleEndian32(out, floatBits(e.gainDb));
        putLittleEndian32(out, floatBits(e.peak));
    }
    RunningChecksum sum;
    sum.add(out);
    putLittleEndian64(out, sum.value());
    return out;
}

namespace {

// The count and entries of a whole file of this version, and its checksum (what follows the
// magic and the version); nothing, with the reason in *why, for anything else.
std::optional<std::string_view> entryBytes(std::string_view bytes, std::string* why) {
    const auto refuse = [why](const char* reason) -> std::optional<std::string_view> {
        if (why)
            *why = reason;
        return std::nullopt;
    };
    Reader in(bytes);
    if (in.take(sizeof kMagic) != std::string_view(kMagic, sizeof kMagic))
        return refuse("not a loudness file");
    const uint64_t version = in.number(4);
    if (!in.ok() || bytes.size() < kFixedBytes)
        return refuse("cut short or damaged");
    // Tested before the checksum, so that a file of another version is reported as such, however
    // the rest of it is laid out.
    if (version != LoudnessStore::kVersion)
        return refuse("of another version");
    RunningChecksum sum;
    sum.add(bytes.substr(0, bytes.size() - 8));
    Reader tail(bytes.substr(bytes.size() - 8));
    if (tail.number(8) != sum.value())
        return refuse("cut short or damaged");
    // The count starts at byte 12, after magic and version. The returned view runs from there
    // through the checksum, which forEachEntry() expects to find left over.
    const size_t countAt = bytes.size() - in.left();
    const uint64_t count = in.number(8);
    // Checked before anyone reserves room for count entries. With 100 bytes left, a count above
    // 100 / 29 = 3 is refused.
    if (count > LoudnessStore::kMaxEntries || count > in.left() / kEntryFixedBytes)
        return refuse("larger than a loudness file may be");
    return bytes.substr(countAt);
}

// Calls each(song, entry) for every entry of entryBytes' result, in the file's order; false
// when an entry is damaged or the entries do not end at the checksum (those before were given).
template <typename Each>
bool forEachEntry(std::string_view bytes, Each&& each) {
    Reader in(bytes);
    const uint64_t count = in.number(8);
    for (uint64_t i = 0; i < count; ++i) {
        const uint64_t length = in.number(4);
        // A length that could not be read is 0 and so is refused here too, along with an empty
        // path.
        if (length == 0 || length > LoudnessStore::kMaxPathLength)
            return false;
        const std::string_view song = in.take(static_cast<size_t>(length));
        LoudnessEntry e;
        e.size = in.number(8);
        e.mtimeNs = static_cast<int64_t>(in.number(8));
        const auto kind = static_cast<uint8_t>(in.number(1));
        e.gainDb = bitsFloat(static_cast<uint32_t>(in.number(4)));
        e.peak = bitsFloat(static_cast<uint32_t>(in.number(4)));
        if (!in.ok() || !validKind(kind))
            return false;
        e.kind = static_cast<LoudnessEntry::Kind>(kind);
        each(song, e);
    }
    return in.ok() && in.left() == 8;
}

} // namespace

std::optional<LoudnessStore::Entries> LoudnessStore::parse(std::string_view bytes,
                                                           std::string* why) {
    const std::optional<std::string_view> fields = entryBytes(bytes, why);
    if (!fields)
        return std::nullopt;
    Entries entries;
    // The count was bounded by entryBytes(), so a damaged file cannot ask for an arbitrary amount
    // of memory.
    entries.reserve(static_cast<size_t>(Reader(*fields).number(8)));
    if (!forEachEntry(*fields, [&](std::string_view song, const LoudnessEntry& e) {
            entries.insert_or_assign(std::string(song), e);
        })) {
        if (why)
            *why = "cut short or damaged";
        return std::nullopt;
    }
    return entries;
}

void LoudnessStore::beginLoad() {
    std::string why;
    std::optional<std::string> read = kestrune::platform::readPrivateFile(file, kMaxFileBytes, why);
    if (!read) {
        if (!why.empty())
            warn(file, why);
        return;
    }
    std::string bytes = std::move(*read);
    const std::optional<std::string_view> fields = entryBytes(bytes, &why);
    if (!fields)
        return warn(file, why);
    // Every entry is checked here, at the cost of a read through them: a song looked up before
    // finishLoad() is found in a file that finishLoad() takes as it is.
    if (!forEachEntry(*fields, [](std::string_view, const LoudnessEntry&) {}))
        return warn(file, "cut short or damaged");
    // Taken before the erase, because fields points into bytes and is no longer valid once they
    // shift.
    const size_t header = bytes.size() - fields->size();
    bytes.erase(0, header);
    const std::lock_guard lock(mutex);
    unread = std::make_shared<const std::string>(std::move(bytes));
}

void LoudnessStore::finishLoad() {
    std::shared_ptr<const std::string> bytes;
    {
        // Copying the pointer keeps the bytes alive while they are parsed without the lock, so
        // lookups from other threads are not held up.
        const std::lock_guard lock(mutex);
        bytes = unread;
    }
    if (!bytes)
        return;
    Entries read;
    read.reserve(static_cast<size_t>(Reader(*bytes).number(8)));
    forEachEntry(*bytes, [&](std::string_view song, const LoudnessEntry& e) {
        read.insert_or_assign(std::string(song), e);
    });
    // The table is replaced and unread dropped under one lock, so find() meets either the parked
    // bytes or the finished table, never a gap between them.
    const std::lock_guard lock(mutex);
    for (auto& [song, entry] : entries) // put since beginLoad(): newer than the file's
        read.insert_or_assign(song, entry);
    entries = std::move(read);
    unread.reset();
}

void LoudnessStore::load() {
    beginLoad();
    finishLoad();
}

bool LoudnessStore::save() {
    finishLoad(); // what the file held is written again with the rest
    std::string bytes;
    {
        const std::lock_guard lock(mutex);
        if (!changed)
            return true;
        bytes = serialize(entries);
        // Cleared together with the snapshot: a put() during the write sets it again, and the next
        // save() picks that entry up.
        changed = false;
    }
    try {
        kestrune::platform::writePrivateFileAtomically(file, bytes);
        return true;
    } catch (const std::exception& e) {
        std::fprintf(stderr, "kestrune: cannot save the songs' loudness: %s\n", e.what());
        const std::lock_guard lock(mutex);
        changed = true; // tried again with the next write
        return false;
    }
}

std::optional<LoudnessEntry> LoudnessStore::find(const std::string& song, uint64_t size,
                                                 int64_t mtimeNs) const {
    std::optional<LoudnessEntry> found;
    std::shared_ptr<const std::string> bytes;
    {
        const std::lock_guard lock(mutex);
        // An entry in the table hides the file's, even when its size or time turns out not to
        // match below; the older one is not tried.
        if (const auto at = entries.find(song); at != entries.end())
            found = at->second;
        else
            bytes = unread;
    }
    if (bytes) {
        // Before finishLoad(): the file's bytes, read through (the last entry of a song is the
        // one that counts, as in the table).
        forEachEntry(*bytes, [&](std::string_view name, const LoudnessEntry& e) {
            if (name == song)
                found = e;
        });
    }
    if (!found || found->size != size || found->mtimeNs != mtimeNs)
        return std::nullopt;
    return found;
}

kestrune::engine::SongLoudness LoudnessStore::measured(const std::string& song) const {
    const auto identity = songFileIdentity(song);
    if (!identity)
        return {};
    const std::optional<LoudnessEntry> e = find(song, identity->first, identity->second);
    if (!e || e->kind != LoudnessEntry::Kind::Measured)
        return {};
    kestrune::engine::SongLoudness loudness;
    // The file's floats are not range-checked on loading, so each is judged here by itself: a NaN
    // gain is left out while a good peak is still returned.
    if (std::isfinite(e->gainDb) && std::fabs(e->gainDb) <= kestrune::engine::kMaxGainDb)
        loudness.gainDb = e->gainDb;
    if (std::isfinite(e->peak) && e->peak > 0)
        loudness.peak = e->peak;
    return loudness;
}

void LoudnessStore::put(const std::string& song, const LoudnessEntry& entry) {
    if (song.empty() || song.size() > kMaxPathLength)
        return;
    const std::lock_guard lock(mutex);
    // A full table takes no new songs but still updates those it has.
    if (entries.size() >= kMaxEntries && entries.find(song) == entries.end())
        return;
    auto [at, added] = entries.try_emplace(song, entry);
    // An identical entry leaves changed alone, which spares a rewrite of the file. An entry
    // holding NaN never compares equal and so counts as a change.
    if (!added && at->second == entry)
        return;
    at->second = entry;
    changed = true;
}

// Songs of a file begun but not finished are not counted yet.
size_t LoudnessStore::size() const {
    const std::lock_guard lock(mutex);
    return entries.size();
}

// "/a/options.ini" gives "/a/loudness"; a path without a slash gives plain "loudness", relative to
// the working directory.
std::string loudnessFilePath(const std::string& optionsPath) {
    const size_t slash = optionsPath.rfind('/');
    return (slash == std::string::npos ? std::string() : optionsPath.substr(0, slash + 1)) +
           "loudness";
}

std::optional<std::pair<uint64_t, int64_t>> songFileIdentity(const std::string& path) {
    struct stat st {};
    // stat() follows symbolic links, so a link is identified by its target's size and time.
    if (::stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode))
        return std::nullopt;
    // Seconds are widened before multiplying, so a narrower time type cannot overflow: 5 s and 7
    // ns become 5,000,000,007.
    return std::pair<uint64_t, int64_t>{static_cast<uint64_t>(st.st_size),
                                        int64_t(st.st_mtim.tv_sec) * 1'000'000'000 +
                                            st.st_mtim.tv_nsec};
}
