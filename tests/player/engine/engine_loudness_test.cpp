// Loudness levelling in the engine: the rules that read a gain or a peak from a tag's text,
// the factor they give (the tag over the measure, never above what the peak allows), each
// format's tags as its own tagger writes them, and the engine's output with levelling on and
// off (off: the same bytes as a song without tags).

#include "tests/support/engine_fixtures.h"
#include "player/engine/decoder.h"
#include "player/engine/gain.h"
#include "player/engine/loudness.h"

#include <cmath>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <optional>

using namespace kestrune::engine;
using namespace kestrune::engine::testing;

namespace {} // namespace

namespace kestrune::engine {
void PrintTo(const SongLoudness& l, std::ostream* os) {
    *os << "{gain " << (l.gainDb ? std::to_string(*l.gainDb) : "none") << ", peak "
        << (l.peak ? std::to_string(*l.peak) : "none") << "}";
}
} // namespace kestrune::engine

namespace {

std::string readBytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}
void writeBytes(const std::string& path, const std::string& bytes) {
    std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
}

// ---- the text of a tag

struct TextCase {
    const char* text;
    std::optional<double> value;
};

void expectParsed(std::optional<double> (*parse)(std::string_view), const TextCase& c) {
    SCOPED_TRACE(std::string("\"") + c.text + "\"");
    const std::optional<double> got = parse(c.text);
    ASSERT_EQ(got.has_value(), c.value.has_value());
    if (got) {
        EXPECT_NEAR(*got, *c.value, 1e-9);
    }
}

TEST(LoudnessTags, ReplayGainTextsInRangeAreNumbersAndNothingElseIs) {
    const TextCase cases[] = {
        {"-6.48 dB", -6.48}, {"+2.10 dB", 2.10}, {"3", 3.0},        {" -1.5dB ", -1.5},
        {"-1,5 dB", -1.5},   {"64.00 dB", 64.0}, {"-64 dB", -64.0}, {"0.00 DB", 0.0},
        {"64.01 dB", {}},    {"-65 dB", {}},     {"loud", {}},      {"", {}},
        {"dB", {}},          {"nan", {}},        {"inf dB", {}},    {"1e400", {}},
        {"-6.48 dB!", {}},   {"++1 dB", {}},     {"- 6 dB", {}},
    };
    for (const TextCase& c : cases)
        expectParsed(parseReplayGainDb, c);
}

TEST(LoudnessTags, APeakIsAPositiveNumber) {
    const TextCase cases[] = {
        {"0.988312", 0.988312}, {"1.5", 1.5}, {" 0.25 ", 0.25}, {"0", {}},
        {"-0.5", {}},           {"x", {}},    {"65", {}},       {"", {}},
    };
    for (const TextCase& c : cases)
        expectParsed(parseReplayGainPeak, c);
}

// Q7.8 dB relative to -23 LUFS: 256 is 1 dB, and the -18 LUFS reference adds 5 dB.
TEST(LoudnessTags, R128GainIsQ78RelativeToMinus23Lufs) {
    const TextCase cases[] = {
        {"0", 5.0},      {"-2560", -5.0}, {"256", 6.0},  {"+512", 7.0},  {"-3840", -10.0},
        {"15104", 64.0}, {"15105", {}},   {"32767", {}}, {"-32768", {}}, {"40000", {}},
        {"1.5", {}},     {"-10 dB", {}},  {"", {}},
    };
    for (const TextCase& c : cases)
        expectParsed(parseR128GainDb, c);
}

TEST(LoudnessTags, CommentsOfEachStyleAndOnlyThose) {
    SongLoudness rg;
    for (const char* comment : {"replaygain_track_gain=-7.5 dB", "REPLAYGAIN_TRACK_PEAK=0.5",
                                "REPLAYGAIN_ALBUM_GAIN=+3 dB", "R128_TRACK_GAIN=1000",
                                "REPLAYGAIN_TRACK_GAIN", "TITLE=x=y"})
        takeLoudnessComment(rg, comment, TagStyle::ReplayGain);
    EXPECT_EQ(rg, (SongLoudness{-7.5, 0.5}));

    SongLoudness opus;
    for (const char* comment : {"REPLAYGAIN_TRACK_GAIN=-7.5 dB", "r128_track_gain=-2560"})
        takeLoudnessComment(opus, comment, TagStyle::R128);
    EXPECT_EQ(opus, (SongLoudness{-5.0, std::nullopt}));

    // A bad value later leaves a good one before it in place.
    takeLoudnessComment(rg, "REPLAYGAIN_TRACK_GAIN=999 dB", TagStyle::ReplayGain);
    EXPECT_EQ(rg.gainDb, -7.5);
}

// ---- the factor

TEST(LoudnessFactor, TheTagWinsAndThePeakLimitsEveryGain) {
    struct Case {
        const char* what;
        SongLoudness tags, measured;
        double factor;
    };
    const double minus10 = std::pow(10.0, -0.5), plus6 = std::pow(10.0, 0.3);
    const Case cases[] = {
        {"nothing known: unity", {}, {}, 1.0},
        {"the tag over the measure", {-10.0, 0.9}, {-3.0, 0.5}, minus10},
        {"the measure alone", {}, {-10.0, 0.9}, minus10},
        {"a peak that leaves room", {6.0, 0.25}, {}, plus6},
        {"a peak that does not", {6.0, 0.8}, {}, 1.0 / 0.8},
        {"the tag's gain with the measured peak", {6.0, {}}, {-1.0, 0.25}, plus6},
        {"unknown peak: never raised", {6.0, {}}, {}, 1.0},
        {"a measured gain that would clip", {}, {12.0, 0.5}, 2.0},
        {"a float file above full scale", {-3.0, 2.0}, {}, 0.5},
        {"a peak without a gain", {{}, 0.1}, {}, 1.0},
    };
    for (const Case& c : cases)
        EXPECT_NEAR(levellingFactor(c.tags, c.measured), c.factor, 1e-9) << c.what;
}

TEST(LoudnessFactor, TheGainStageScalesWithoutEverWrappingAround) {
    int16_t loud[] = {30000, -30000, 100, -100};
    Gain gain;
    gain.setSongFactor(2.0);
    gain.apply(loud, 2, 2);
    EXPECT_EQ(loud[0], INT16_MAX);
    EXPECT_EQ(loud[1], INT16_MIN);
    EXPECT_EQ(loud[2], 200);
    EXPECT_EQ(loud[3], -200);

    // The volume goes on top of the song's factor where the output has no volume of its own,
    // and is left to an output that has one.
    int16_t quiet[] = {10000, 10000};
    gain.set(100, 50, 50); // (0.5)^3 = 1/8
    gain.setSongFactor(0.5);
    int16_t withVolume[] = {10000, 10000};
    gain.apply(withVolume, 1, 2, true);
    gain.apply(quiet, 1, 2, false);
    EXPECT_EQ(withVolume[0], 625);
    EXPECT_EQ(quiet[0], 5000);

    gain.set(100, 100, 50);
    gain.setSongFactor(1.0);
    EXPECT_TRUE(gain.isUnity());
}

// ---- ID3v2, which MP3 carries itself and WAV and AIFF carry in a chunk

std::string syncsafe(uint32_t n) {
    return {char((n >> 21) & 0x7F), char((n >> 14) & 0x7F), char((n >> 7) & 0x7F), char(n & 0x7F)};
}
std::string bigEndian32(uint32_t n) {
    return {char(n >> 24), char(n >> 16), char(n >> 8), char(n)};
}

// A TXXX frame of ID3v2.`version`; encoding 0 Latin-1, 1 UTF-16 with BOM, 2 UTF-16BE, 3 UTF-8.
std::string txxx(int version, int encoding, const std::string& key, const std::string& value,
                 char frameFlags = 0) {
    auto text = [encoding](const std::string& s) {
        std::string out = encoding == 1 ? std::string("\xFF\xFE", 2) : std::string();
        for (char c : s) {
            if (encoding == 1)
                out += std::string{c, '\0'};
            else if (encoding == 2)
                out += std::string{'\0', c};
            else
                out += c;
        }
        return out + (encoding == 1 || encoding == 2 ? std::string(2, '\0') : std::string(1, '\0'));
    };
    const std::string body = std::string(1, char(encoding)) + text(key) + text(value);
    if (version == 2)
        return "TXX" + bigEndian32(uint32_t(body.size())).substr(1) + body;
    return "TXXX" +
           (version == 4 ? syncsafe(uint32_t(body.size())) : bigEndian32(uint32_t(body.size()))) +
           std::string{'\0', frameFlags} + body;
}

std::string id3Tag(int version, const std::string& frames, size_t padding = 16) {
    const std::string body = frames + std::string(padding, '\0');
    return std::string("ID3") + char(version) + '\0' + '\0' + syncsafe(uint32_t(body.size())) +
           body;
}

SongLoudness fromId3(const std::string& tag) {
    return loudnessFromId3v2(reinterpret_cast<const unsigned char*>(tag.data()), tag.size());
}

TEST(LoudnessId3, TxxxFramesOfEveryVersionAndEncoding) {
    const std::string longValue = "-10.00 dB" + std::string(200, ' '); // a syncsafe size > 127
    struct Case {
        const char* what;
        std::string tag;
        SongLoudness expected;
    };
    const Case cases[] = {
        {"2.3, Latin-1",
         id3Tag(3, txxx(3, 0, "REPLAYGAIN_TRACK_GAIN", "-10.00 dB") +
                       txxx(3, 0, "REPLAYGAIN_TRACK_PEAK", "0.5")),
         {-10.0, 0.5}},
        {"2.4, UTF-8, a long frame",
         id3Tag(4, txxx(4, 3, "TITLE", "x") + txxx(4, 3, "replaygain_track_gain", longValue)),
         {-10.0, {}}},
        {"2.3, UTF-16 with its BOM",
         id3Tag(3, txxx(3, 1, "REPLAYGAIN_TRACK_GAIN", "+2.5 dB")),
         {2.5, {}}},
        {"2.4, UTF-16BE", id3Tag(4, txxx(4, 2, "REPLAYGAIN_TRACK_PEAK", "0.75")), {{}, 0.75}},
        {"2.2", id3Tag(2, txxx(2, 0, "REPLAYGAIN_TRACK_GAIN", "-3 dB")), {-3.0, {}}},
        {"a compressed frame is not read",
         id3Tag(3, txxx(3, 0, "REPLAYGAIN_TRACK_GAIN", "-3 dB", char(0x80))),
         {}},
        {"a frame larger than the tag ends it",
         id3Tag(3,
                txxx(3, 0, "REPLAYGAIN_TRACK_PEAK", "0.5") +
                    txxx(3, 0, "REPLAYGAIN_TRACK_GAIN", "-3 dB").substr(0, 12),
                0),
         {{}, 0.5}},
        {"no ID3 at all", "TAG" + std::string(125, '\0'), {}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(fromId3(c.tag), c.expected) << c.what;
    // Cut anywhere, a tag gives what came before the cut, and never reads past it.
    const std::string whole = cases[0].tag;
    for (size_t cut = 0; cut < whole.size(); ++cut)
        (void)fromId3(whole.substr(0, cut));
}

// ---- each format's own tags, written by its own tools

constexpr uint32_t kRate = 44100;

// A WAV or AIFF file with an ID3 chunk added at its end (the container's size mended).
void addId3Chunk(const std::string& path, const std::string& tag, bool aiff) {
    std::string bytes = readBytes(path);
    std::string chunk = aiff ? "ID3 " + bigEndian32(uint32_t(tag.size()))
                             : std::string("id3 ") + char(tag.size()) + char(tag.size() >> 8) +
                                   char(tag.size() >> 16) + char(tag.size() >> 24);
    chunk += tag;
    if (tag.size() & 1)
        chunk += '\0';
    bytes += chunk;
    const uint32_t size = uint32_t(bytes.size() - 8);
    const std::string field =
        aiff ? bigEndian32(size)
             : std::string{char(size), char(size >> 8), char(size >> 16), char(size >> 24)};
    bytes.replace(4, 4, field);
    writeBytes(path, bytes);
}

class FormatTags : public ::testing::Test {
protected:
    ScratchFolder dir;
    std::string tone(const std::string& name, double volume = 0.5) {
        const std::string wav = dir.file(name + ".wav");
        Shell("sox -R -q -n -r " + std::to_string(kRate) + " -c 2 -b 16 '" + wav +
              "' synth 1 sine 440 vol " + std::to_string(volume));
        return wav;
    }
    const std::string rgTag = id3Tag(3, txxx(3, 0, "REPLAYGAIN_TRACK_GAIN", "-10.00 dB") +
                                            txxx(3, 0, "REPLAYGAIN_TRACK_PEAK", "0.5"));
};

TEST_F(FormatTags, EachFormatReportsTheGainAndPeakItsTaggerWrote) {
    const std::string wav = tone("tone");
    const std::string rg = "REPLAYGAIN_TRACK_GAIN=-10.00 dB";
    const std::string peak = "REPLAYGAIN_TRACK_PEAK=0.500000";
    struct Case {
        const char* name;
        std::string command; // makes {out} from {in}
        SongLoudness expected;
    };
    const Case cases[] = {
        {"song.flac",
         "flac -s -f -o {out} {in} && metaflac '--set-tag=" + rg + "' '--set-tag=" + peak +
             "' {out}",
         {-10.0, 0.5}},
        {"bad.flac",
         "flac -s -f -o {out} {in} && metaflac '--set-tag=REPLAYGAIN_TRACK_GAIN=loud' {out}",
         {}},
        {"song.ogg", "oggenc -Q -c '" + rg + "' -c '" + peak + "' -o {out} {in}", {-10.0, 0.5}},
        {"song.opus", "opusenc --quiet --comment R128_TRACK_GAIN=-3840 {in} {out}", {-10.0, {}}},
        {"plain.opus", "opusenc --quiet {in} {out}", {}},
        {"song.wv",
         "wavpack -q -y {in} -o {out} && wvtag -q -w 'replaygain_track_gain=-10.00 dB' -w "
         "'replaygain_track_peak=0.5' {out}",
         {-10.0, 0.5}},
        {"plain.mp3", "lame --quiet -t {in} {out}", {}},
        {"plain.wav", "cp {in} {out}", {}},
    };
    auto quoted = [](const std::string& p) { return "'" + p + "'"; };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string out = dir.file(c.name);
        std::string command = c.command;
        for (auto [from, to] : {std::pair{"{out}", quoted(out)}, std::pair{"{in}", quoted(wav)}})
            for (size_t at = command.find(from); at != std::string::npos;
                 at = command.find(from, at + to.size()))
                command.replace(at, std::string(from).size(), to);
        Shell(command);
        EXPECT_EQ(Decoder(out).loudness(), c.expected);
    }
}

// MP3 in both of its places: TXXX frames of an ID3v2 tag, and the LAME header's track gain
// (which lame measures itself); WAV and AIFF in an ID3 chunk.
TEST_F(FormatTags, Id3InMp3WavAndAiffAndTheLameHeader) {
    const std::string wav = tone("tone");
    const std::string mp3 = dir.file("tagged.mp3");
    Shell("lame --quiet -t '" + wav + "' '" + dir.file("bare.mp3") + "'");
    writeBytes(mp3, rgTag + readBytes(dir.file("bare.mp3")));
    EXPECT_EQ(Decoder(mp3).loudness(), (SongLoudness{-10.0, 0.5}));

    // A quieter tone needs more gain: lame's own measure says so, in the header libmpg123 reads.
    const std::string loud = dir.file("loud.mp3"), quiet = dir.file("quiet.mp3");
    Shell("lame --quiet --replaygain-accurate '" + wav + "' '" + loud + "'");
    Shell("lame --quiet --replaygain-accurate '" + tone("quiet", 0.05) + "' '" + quiet + "'");
    const SongLoudness loudTags = Decoder(loud).loudness(), quietTags = Decoder(quiet).loudness();
    ASSERT_TRUE(loudTags.gainDb && quietTags.gainDb);
    EXPECT_NEAR(*quietTags.gainDb - *loudTags.gainDb, 20.0, 0.5);

    const std::string riff = dir.file("tagged.wav"), aiff = dir.file("tagged.aiff");
    std::filesystem::copy_file(wav, riff);
    addId3Chunk(riff, rgTag, false);
    Shell("sox '" + wav + "' '" + aiff + "'");
    addId3Chunk(aiff, rgTag, true);
    for (const std::string& path : {riff, aiff}) {
        SCOPED_TRACE(path);
        Decoder decoder(path);
        EXPECT_EQ(decoder.loudness(), (SongLoudness{-10.0, 0.5}));
        EXPECT_EQ(decoder.lengthFrames(), kRate) << "the tag is not audio";
    }
}

// ---- the engine's output

class LevelledOutput : public FormatTags {
protected:
    // Plays path to its end on the unpaced WAV output; levelling on when measured is given.
    Pcm play(const std::string& path, std::optional<MeasuredLoudness> measured) {
        const std::string out = dir.file("out.wav");
        std::filesystem::remove(out);
        Recorder recorder;
        {
            auto engine = createEngine(recorder.post(), "wav-fast:" + out);
            if (measured)
                engine->setLevelling(*measured);
            engine->InputOpen(path);
            engine->Play();
            EXPECT_TRUE(recorder.waitForState(3)) << path;
        }
        return readWavFile(out);
    }
    std::string rawBytes(const std::string& path) { return readBytes(path); }
    static double rms(const Pcm& pcm) {
        double sum = 0;
        for (int16_t s : pcm.samples)
            sum += double(s) * s;
        return std::sqrt(sum / double(pcm.samples.size()));
    }
    static MeasuredLoudness nothingMeasured() {
        return [](const std::string&) { return SongLoudness{}; };
    }
};

// Off: a song's tags change nothing, and the output is byte for byte that of the same song
// without them. On: the tag's -10 dB is what plays, over anything measured.
TEST_F(LevelledOutput, OffIsBitExactAndOnPlaysTheTagOverTheMeasure) {
    const std::string wav = tone("tone");
    const std::string plain = dir.file("plain.flac"), tagged = dir.file("tagged.flac");
    Shell("flac -s -f -o '" + plain + "' '" + wav + "'");
    std::filesystem::copy_file(plain, tagged);
    Shell("metaflac '--set-tag=REPLAYGAIN_TRACK_GAIN=-10.00 dB' "
          "'--set-tag=REPLAYGAIN_TRACK_PEAK=0.5' '" +
          tagged + "'");

    play(plain, std::nullopt);
    const std::string plainBytes = rawBytes(dir.file("out.wav"));
    const Pcm plainOut = readWavFile(dir.file("out.wav"));
    play(tagged, std::nullopt);
    EXPECT_EQ(rawBytes(dir.file("out.wav")), plainBytes) << "levelling off";
    EXPECT_EQ(plainOut.samples, readWavFile(wav).samples) << "the decoder's own samples";

    const MeasuredLoudness measuredLouder = [](const std::string&) {
        return SongLoudness{+3.0, 0.5};
    };
    const Pcm levelled = play(tagged, measuredLouder);
    EXPECT_NEAR(20 * std::log10(rms(levelled) / rms(plainOut)), -10.0, 0.05);

    // Without tags the measure decides; nothing measured plays at unity.
    const Pcm measured = play(plain, [](const std::string&) { return SongLoudness{-6.0, 0.5}; });
    EXPECT_NEAR(20 * std::log10(rms(measured) / rms(plainOut)), -6.0, 0.05);
    play(plain, nothingMeasured());
    EXPECT_EQ(rawBytes(dir.file("out.wav")), plainBytes) << "unmeasured: unity";
}

// A loud song (its peak 0.9, tagged 0.95) tagged +12 dB is raised only as far as its peak
// allows: its top comes near full scale and is never cut flat there.
TEST_F(LevelledOutput, APositiveGainNeverClips) {
    const std::string path = dir.file("loud.flac");
    Shell("flac -s -f -o '" + path + "' '" + tone("loud", 0.9) + "'");
    Shell("metaflac '--set-tag=REPLAYGAIN_TRACK_GAIN=+12.00 dB' "
          "'--set-tag=REPLAYGAIN_TRACK_PEAK=0.95' '" +
          path + "'");
    const Pcm out = play(path, nothingMeasured());
    size_t atFullScale = 0;
    int peak = 0;
    for (int16_t s : out.samples) {
        peak = std::max(peak, std::abs(int(s)));
        atFullScale += s == INT16_MAX || s == INT16_MIN;
    }
    EXPECT_GT(peak, 30500) << "raised up to its peak";
    EXPECT_EQ(atFullScale, 0u) << "cut flat at full scale";
}

} // namespace
