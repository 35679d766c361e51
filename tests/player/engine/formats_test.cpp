// The table of formats: each format told by its first bytes whatever the file's name, the
// decoder opening the variants that only the table tells apart, and rows that a new format
// could get wrong.

#include "player/engine/decoder.h"
#include "player/engine/formats.h"
#include "support/files_and_commands.h"
#include "support/scratch_folder.h"

#include <algorithm>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <set>
#include <unistd.h>

using namespace kestrune::engine;
using test_support::run;
using test_support::shellQuote;

namespace {

std::string syncsafe(uint32_t n) {
    return {char((n >> 21) & 0x7F), char((n >> 14) & 0x7F), char((n >> 7) & 0x7F), char(n & 0x7F)};
}

// An ID3v2.3 tag of `size` bytes of padding.
std::string id3Tag(uint32_t size) {
    return std::string("ID3\x03\x00\x00", 6) + syncsafe(size) + std::string(size, '\0');
}

// The start of an Ogg page whose first packet begins with `packet`, after a segment table of
// `segments` entries.
std::string oggPage(int segments, const std::string& packet) {
    std::string page = "OggS" + std::string(22, '\0') + char(segments);
    page += std::string(segments, '\x01') + packet;
    return page + std::string(64, '\0');
}

std::vector<std::string> split(const std::string& list) {
    std::vector<std::string> items;
    size_t start = 0;
    while (start < list.size()) {
        const size_t end = std::min(list.find(';', start), list.size());
        if (end > start)
            items.push_back(list.substr(start, end - start));
        start = end + 1;
    }
    return items;
}

} // namespace

TEST(Formats, EachIsToldByItsFirstBytesNotItsName) {
    const std::string mpegFrame = std::string("\xFF\xFB\x90\x64", 4) + std::string(400, '\0');
    const std::string riffBody = std::string(4, '\x10') + "WAVEfmt " + std::string(40, '\0');
    const struct {
        const char* what;
        std::string bytes;
        const char* format; // nullptr: none plays it
    } cases[] = {
        {"MPEG audio", mpegFrame, "MP3"},
        {"MPEG audio behind ID3v2", id3Tag(20) + mpegFrame, "MP3"},
        {"FLAC", "fLaC" + std::string(60, '\0'), "FLAC"},
        {"FLAC behind an ID3v2 tag longer than the head",
         id3Tag(2000) + "fLaC" + std::string(60, '\0'), "FLAC"},
        {"Ogg Vorbis, its packet far into the page", oggPage(100, "\x01vorbis"), "Ogg Vorbis"},
        {"Ogg Opus", oggPage(1, "OpusHead"), "Opus"},
        {"an Ogg stream of another codec", oggPage(1, "Speex   "), nullptr},
        {"WavPack", "wvpk" + std::string(60, '\0'), "WavPack"},
        {"WAV", "RIFF" + riffBody, "WAV"},
        {"big-endian WAV", "RIFX" + riffBody, "WAV"},
        {"AIFF", "FORM" + std::string(4, '\0') + "AIFFCOMM" + std::string(40, '\0'), "AIFF"},
        {"AIFF-C", "FORM" + std::string(4, '\0') + "AIFCFVER" + std::string(40, '\0'), "AIFF"},
        // What no format marks is left to libmpg123, which looks for MPEG audio behind junk.
        {"RIFF of another kind", "RIFF" + std::string(4, '\x10') + "AVI " + std::string(40, '\0'),
         "MP3"},
        {"a head too short to tell", "fLaC" + std::string(4, '\0'), "MP3"},
        {"an empty file", "", "MP3"},
    };
    test_support::ScratchFolder scratch;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string path = scratch.path() + "/song.mp3";
        test_support::writeFile(path, c.bytes);
        const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
        ASSERT_GE(fd, 0);
        const FileHead head(fd);
        const Format* format = formatOf(head);
        if (c.format == nullptr) {
            EXPECT_EQ(format, nullptr) << format->name;
            EXPECT_EQ(unplayableReason(head),
                      "an Ogg stream of a codec that Kestrune does not play");
        } else {
            ASSERT_NE(format, nullptr);
            EXPECT_STREQ(format->name, c.format);
        }
        ::close(fd);
    }
}

// The decoder plays what the table tells apart: a big-endian WAV file, FLAC behind an ID3v2
// tag, and refuses an Ogg stream of a codec it has no reader for, with the reason.
TEST(Formats, TheDecoderOpensWhatTheTableTells) {
    test_support::ScratchFolder scratch;
    const std::string folder = scratch.path();
    const std::string tone = folder + "/tone.wav";
    ASSERT_EQ(
        run("sox -q -n -r 48000 -c 2 -b 16 " + shellQuote(tone) + " synth 0.1 sine 440").first, 0);
    const std::string rifx = folder + "/rifx.wav";
    ASSERT_EQ(run("sox -q " + shellQuote(tone) + " -B " + shellQuote(rifx)).first, 0);
    ASSERT_EQ(test_support::readFile(rifx).substr(0, 4), "RIFX");
    const std::string flac = folder + "/tagged.flac";
    ASSERT_EQ(run("flac -s -f -o " + shellQuote(flac) + " " + shellQuote(tone)).first, 0);
    test_support::writeFile(flac, id3Tag(3000) + test_support::readFile(flac));

    for (const std::string& path : {rifx, flac}) {
        SCOPED_TRACE(path);
        Decoder decoder(path);
        EXPECT_EQ(decoder.lengthFrames(), 4800u);
        EXPECT_EQ(decoder.format().rate, 48000);
    }

    const std::string speex = folder + "/speex.ogg";
    test_support::writeFile(speex, oggPage(1, "Speex   "));
    try {
        Decoder decoder(speex);
        ADD_FAILURE() << "opened";
    } catch (const InputError& error) {
        EXPECT_STREQ(error.what(),
                     "Cannot play speex.ogg: an Ogg stream of a codec that Kestrune does not play");
    }
}

// What a new row could get wrong: a missing field, an extension in upper case or in two rows
// (the ext list and the association would then not say which), a MIME type that is none.
TEST(Formats, EveryRowIsWholeAndNoExtensionIsInTwo) {
    std::set<std::string> seen;
    for (const Format& format : formats()) {
        SCOPED_TRACE(format.name);
        EXPECT_NE(std::string(format.name), "");
        EXPECT_NE(format.sniff, nullptr);
        EXPECT_NE(format.open, nullptr);
        const std::vector<std::string> types = split(format.mimeTypes);
        ASSERT_FALSE(types.empty());
        for (const std::string& type : types)
            EXPECT_TRUE(type.starts_with("audio/") && type.size() > 6 &&
                        type.find_first_of(" \t;") == std::string::npos)
                << type;
        const std::vector<std::string> extensions = split(format.extensions);
        ASSERT_FALSE(extensions.empty());
        for (const std::string& extension : extensions) {
            EXPECT_TRUE(std::all_of(extension.begin(), extension.end(), [](char c) {
                return (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9');
            })) << extension;
            EXPECT_TRUE(seen.insert(extension).second) << extension << " is in two rows";
            std::string upper = "." + extension;
            for (char& c : upper)
                c = char(std::toupper(static_cast<unsigned char>(c)));
            EXPECT_EQ(mimeTypeOfExtension(upper), types.front()) << upper;
        }
    }
    // A new options file names the extensions of the formats played by default, each once.
    std::set<std::string> byDefault;
    for (const Format& format : formats())
        if (format.byDefault)
            for (const std::string& extension : split(format.extensions))
                byDefault.insert(extension);
    const std::vector<std::string> played = split(playedExtensions());
    EXPECT_EQ(played.size(), byDefault.size());
    EXPECT_EQ(std::set<std::string>(played.begin(), played.end()), byDefault);
    EXPECT_EQ(mimeTypeOfExtension(".txt"), "");
    EXPECT_EQ(mimeTypeOfExtension(""), "");
}
