/*
 * Matches an open file to a row of one static table and derives the lists shown to users and the
 * desktop from the same rows. A FileHead reads the first bytes once. formatOf passes it to the
 * rows' sniff functions in table order, and the chosen row's open function then makes the reader.
 * Rows of the FFmpeg module look at the file itself instead of the head. The list functions share
 * splitList and column, so the order of rows decides both precedence among marks and the order of
 * every list.
 */
#include "player/engine/formats.h"

#include "player/engine/ffmpeg_formats.h"
#include "player/engine/ffmpeg_module.h"
#include "player/engine/format_input.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <unistd.h>

namespace kestrune::engine {
namespace {

// Even an empty or unreadable head gets a guess here, since has() is then false.
Match sniffMpeg(const FileHead& head) {
    // libmpg123 finds MPEG audio after junk of any kind (and says so when there is none); an
    // Ogg stream of another codec is no MPEG audio behind junk.
    return head.has(0, "OggS") ? Match::No : Match::Guess;
}

// The mark behind a tag is looked for with fileHas, because a tag holding a cover picture easily
// outgrows the head.
Match sniffFlac(const FileHead& head) {
    // Also behind an ID3v2 tag, which libFLAC skips.
    const uint64_t afterTag = head.afterId3v2();
    return head.has(0, "fLaC") || (afterTag != 0 && head.fileHas(afterTag, "fLaC")) ? Match::Mark
                                                                                    : Match::No;
}

// Whether the first packet of the first Ogg page begins with magic: it names the codec.
bool firstOggPacketIs(const FileHead& head, std::string_view magic) {
    // An Ogg page header is 27 bytes, the last of which counts the entries of the segment table
    // that follows. With one segment the packet starts at 27 + 1 = 28; with the most, 255, it
    // starts at 282, still inside the head.
    return head.has(0, "OggS") && head.has(27 + size_t(head.at(26)), magic);
}

Match sniffVorbis(const FileHead& head) {
    return firstOggPacketIs(head, "\x01vorbis") ? Match::Mark : Match::No;
}

Match sniffOpus(const FileHead& head) {
    return firstOggPacketIs(head, "OpusHead") ? Match::Mark : Match::No;
}

Match sniffWavPack(const FileHead& head) {
    return head.has(0, "wvpk") ? Match::Mark : Match::No;
}

Match sniffWave(const FileHead& head) {
    // Bytes 4 to 7 hold the chunk's size, so the form type is compared at 8. RIFX is the
    // big-endian form of RIFF.
    return (head.has(0, "RIFF") || head.has(0, "RIFX")) && head.has(8, "WAVE") ? Match::Mark
                                                                               : Match::No;
}

Match sniffAiff(const FileHead& head) {
    return head.has(0, "FORM") && (head.has(8, "AIFF") || head.has(8, "AIFC")) ? Match::Mark
                                                                               : Match::No;
}

// The formats of the FFmpeg input module, each known by the module's own look at the file
// (which reads further than the head: behind an ID3v2 tag, two ADTS frames in a row).
template <FfmpegContainer... Containers>
Match sniffFfmpeg(const FileHead& head) {
    const std::optional<FfmpegContainer> found = sniffFfmpegContainer(head.file());
    // The fold compares the one container found with each template argument, so a single row can
    // take several, as Musepack does with its two stream versions. Each such row that formatOf
    // reaches reads the file anew.
    return found && ((*found == Containers) || ...) ? Match::Mark : Match::No;
}

// The table's open signature carries no container, so the file is sniffed a second time to learn
// which one to ask the module for. failInput does not return, so the container is set when it is
// dereferenced.
std::unique_ptr<FormatInput> openFfmpeg(int fd, const std::string& name) {
    const std::optional<FfmpegContainer> container = sniffFfmpegContainer(fd);
    if (!container)
        failInput(name, "not a format that Kestrune plays");
    return openFfmpegInput(fd, name, *container);
}

using enum FfmpegContainer;

// clang-format off
const Format kFormats[] = {
    // name         sniff         open               extensions  MIME types                      tags
    // name            sniff                              open              extensions     MIME types                      tags                default
    {"MP3",            sniffMpeg,                         openMp3Input,     "mp3",         "audio/mpeg",                   TagKind::Mpeg,      true},
    {"FLAC",           sniffFlac,                         openFlacInput,    "flac",        "audio/flac",                   TagKind::Flac,      true},
    {"Ogg Vorbis",     sniffVorbis,                       openVorbisInput,  "ogg;oga",     "audio/ogg;audio/x-vorbis+ogg", TagKind::OggVorbis, true},
    {"Opus",           sniffOpus,                         openOpusInput,    "opus",        "audio/x-opus+ogg;audio/ogg",   TagKind::OggOpus,   true},
    {"WavPack",        sniffWavPack,                      openWavPackInput, "wv",          "audio/x-wavpack",              TagKind::WavPack,   true},
    {"WAV",            sniffWave,                         openPcmInput,     "wav",         "audio/x-wav",                  TagKind::Wave,      true},
    {"AIFF",           sniffAiff,                         openPcmInput,     "aif;aiff",    "audio/x-aiff",                 TagKind::Aiff,      true},
    {"MP4 (AAC, ALAC)", sniffFfmpeg<Mp4>,                 openFfmpeg,       "m4a",         "audio/mp4;audio/x-m4a",        TagKind::Mp4,       true},
    {"raw AAC",        sniffFfmpeg<Adts>,                 openFfmpeg,       "aac",         "audio/aac",                    TagKind::Mpeg,      true},
    {"Windows Media Audio", sniffFfmpeg<Asf>,             openFfmpeg,       "wma",         "audio/x-ms-wma",               TagKind::None,      false},
    {"Monkey's Audio", sniffFfmpeg<Ape>,                  openFfmpeg,       "ape",         "audio/x-ape",                  TagKind::None,      false},
    {"Musepack",       sniffFfmpeg<Musepack7, Musepack8>, openFfmpeg,       "mpc",         "audio/x-musepack",             TagKind::None,      false},
    {"TTA",            sniffFfmpeg<Tta>,                  openFfmpeg,       "tta",         "audio/x-tta",                  TagKind::None,      false},
};
// clang-format on

std::vector<std::string> splitList(const char* list) {
    std::vector<std::string> items;
    std::string_view rest(list);
    while (!rest.empty()) {
        // Without a further semicolon, find gives npos and min turns it into the rest's length.
        // For "aif;aiff" the first pass takes 3 characters and drops 4; the second takes 4, and
        // the min below keeps it from dropping 5. Empty items are skipped.
        const size_t semicolon = std::min(rest.find(';'), rest.size());
        if (semicolon > 0)
            items.emplace_back(rest.substr(0, semicolon));
        rest.remove_prefix(std::min(semicolon + 1, rest.size()));
    }
    return items;
}

// Each item of one column of every row, in the table's order, each once.
std::vector<std::string> column(const char* Format::*field, bool onlyByDefault) {
    // Rows may share an item: "audio/ogg" stands in both the Ogg Vorbis and the Opus row and is
    // kept only at its first place.
    std::vector<std::string> all;
    for (const Format& format : kFormats)
        if (format.byDefault || !onlyByDefault)
            for (std::string& item : splitList(format.*field))
                if (std::find(all.begin(), all.end(), item) == all.end())
                    all.push_back(std::move(item));
    return all;
}

} // namespace

// A failed read leaves size at 0, so has() finds nothing and at() gives 0. Bytes past size are
// never set, so every access has to be checked against it first.
FileHead::FileHead(int fd) : fd(fd) {
    ssize_t n;
    do
        n = ::pread(fd, bytes, sizeof bytes, 0);
    while (n < 0 && errno == EINTR);
    size = n > 0 ? size_t(n) : 0;
}

bool FileHead::has(size_t at, std::string_view magic) const {
    return size >= 12 && at + magic.size() <= size &&
           std::memcmp(bytes + at, magic.data(), magic.size()) == 0;
}

bool FileHead::fileHas(uint64_t offset, std::string_view magic) const {
    // A mark wholly inside the head needs no second read. One that straddles its end does: "fLaC"
    // at 510 would end at 514, past a head of 512. A failed or short read counts as no match.
    if (offset + magic.size() <= size)
        return has(size_t(offset), magic);
    std::string found(magic.size(), '\0');
    ssize_t n;
    do
        n = ::pread(fd, found.data(), found.size(), off_t(offset));
    while (n < 0 && errno == EINTR);
    return n == ssize_t(magic.size()) && found == magic;
}

uint64_t FileHead::afterId3v2() const {
    if (!has(0, "ID3"))
        return 0;
    // The size has 7 bits in each byte and leaves out the tag's own 10-byte header: 00 00 02 01 is
    // 2 * 128 + 1 = 257, so the result is 267. With a tag it is at least 10, which leaves 0 free
    // to mean none.
    return 10 + (uint64_t(bytes[6] & 0x7F) << 21 | uint64_t(bytes[7] & 0x7F) << 14 |
                 uint64_t(bytes[8] & 0x7F) << 7 | uint64_t(bytes[9] & 0x7F));
}

std::span<const Format> formats() {
    return kFormats;
}

const Format* formatOf(const FileHead& head) {
    const Format* guess = nullptr;
    for (const Format& format : kFormats) {
        const Match match = format.sniff(head);
        if (match == Match::Mark)
            return &format;
        // A guess doesn't end the search, since a later row may still show a mark. MP3 guesses
        // from the first row, yet a WAV file goes on to its own.
        if (match == Match::Guess && guess == nullptr)
            guess = &format;
    }
    return guess;
}

std::string unplayableReason(const FileHead& head) {
    // sniffMpeg refuses Ogg streams, so one whose codec no row marks ends up here without a guess.
    if (head.has(0, "OggS"))
        return "an Ogg stream of a codec that Kestrune does not play";
    return "not a format that Kestrune plays";
}

std::string playedExtensions() {
    std::string list;
    for (const std::string& extension : column(&Format::extensions, true))
        list += (list.empty() ? "" : ";") + extension;
    return list;
}

std::vector<std::string> playedMimeTypes() {
    return column(&Format::mimeTypes, false);
}

// Only one leading dot is dropped, and only ASCII letters are lowered, whatever the locale. ".OGA"
// becomes "oga" and gives "audio/ogg", the first type of its row. Every row needs at least one
// MIME type, because front() on an empty list is undefined.
std::string mimeTypeOfExtension(std::string_view extension) {
    if (extension.starts_with('.'))
        extension.remove_prefix(1);
    std::string lower(extension);
    for (char& c : lower)
        if (c >= 'A' && c <= 'Z')
            c = char(c - 'A' + 'a');
    for (const Format& format : kFormats) {
        const std::vector<std::string> extensions = splitList(format.extensions);
        if (std::find(extensions.begin(), extensions.end(), lower) != extensions.end())
            return splitList(format.mimeTypes).front();
    }
    return {};
}

std::string formatNames() {
    std::string names;
    const size_t count = std::size(kFormats);
    // The first name is tested for before the last, so a table of one row would give its bare
    // name.
    for (size_t i = 0; i < count; ++i)
        names += std::string(i == 0 ? "" : i + 1 == count ? " and " : ", ") + kFormats[i].name;
    return names;
}

} // namespace kestrune::engine
