// Song tags as the desktop's media controls show them, read from small generated MP3 files:
// each kind of tag the field uses, an untagged song, a name that is not UTF-8, and the cover
// picture kept as a file written only once.

#include "gui/media_controls/song_tags.h"
#include "support/files_and_commands.h"
#include "support/scratch_folder.h"

#include <chrono>
#include <functional>
#include <future>
#include <gtest/gtest.h>
#include <optional>
#include <sys/stat.h>
#include <taglib/mp4coverart.h>
#include <taglib/mp4file.h>
#include <taglib/apeitem.h>
#include <taglib/apetag.h>
#include <taglib/attachedpictureframe.h>
#include <taglib/flacfile.h>
#include <taglib/flacpicture.h>
#include <taglib/id3v2tag.h>
#include <taglib/infotag.h>
#include <taglib/mpegfile.h>
#include <taglib/opusfile.h>
#include <taglib/vorbisfile.h>
#include <taglib/wavfile.h>
#include <taglib/wavpackfile.h>
#include <taglib/xiphcomment.h>
#include <thread>

using kestrune::desktop::readSongTags;
using kestrune::desktop::SongTags;
using test_support::run;
using test_support::shellQuote;

namespace {

// Not a picture anyone could view, but it begins as a JPEG file does, which is all lame and
// the tag formats look at.
const std::string kCoverBytes = std::string("\xFF\xD8\xFF\xE0", 4) + "cover of a test song" +
                                std::string("\0\x01\x02\xFF\xD9", 5);

class SongTagsTest : public ::testing::Test {
protected:
    test_support::ScratchFolder scratch;
    std::string folder = scratch.path();

    // A one-second tone, encoded with the given extra lame options (the tags).
    std::string makeSong(const std::string& name, const std::string& lameOptions) {
        const std::string wav = folder + "/tone.wav";
        const std::string mp3 = folder + "/" + name;
        if (!std::ifstream(wav)) {
            const auto [rc, out] = run("sox -q -n -r 44100 -c 2 -b 16 " + shellQuote(wav) +
                                       " synth 1 sine 440 vol 0.5");
            EXPECT_EQ(rc, 0) << out;
        }
        const auto [rc, out] =
            run("lame --quiet " + lameOptions + " " + shellQuote(wav) + " " + shellQuote(mp3));
        EXPECT_EQ(rc, 0) << out;
        return mp3;
    }
};

std::string syncsafe(uint32_t n) {
    return {char((n >> 21) & 0x7F), char((n >> 14) & 0x7F), char((n >> 7) & 0x7F), char(n & 0x7F)};
}

// An ID3v2.2 frame: a three-letter id, a three-byte size, Latin-1 text.
std::string v22Frame(const std::string& id, const std::string& text) {
    const uint32_t size = static_cast<uint32_t>(text.size() + 1);
    return id + std::string{char(size >> 16), char(size >> 8), char(size)} + '\0' + text;
}

} // namespace

TEST_F(SongTagsTest, EachKindOfTagGivesTitleArtistAlbumAndTrack) {
    struct Case {
        const char* kind;
        std::function<std::string()> make;
    };
    const std::vector<Case> cases = {
        {"ID3v1",
         [&] {
             return makeSong("v1.mp3",
                             "--id3v1-only --tt 'Title One' --ta 'Artist One' --tl 'Album One' "
                             "--tn 7");
         }},
        {"ID3v2.3",
         [&] {
             return makeSong("v23.mp3", "--id3v2-only --tt 'Title One' --ta 'Artist One' "
                                        "--tl 'Album One' --tn 7/12");
         }},
        {"ID3v2.2",
         [&] {
             // Nothing writes this old version any more: the tag is put together by hand.
             const std::string plain = makeSong("plain22.mp3", "");
             const std::string frames = v22Frame("TT2", "Title One") +
                                        v22Frame("TP1", "Artist One") +
                                        v22Frame("TAL", "Album One") + v22Frame("TRK", "7");
             const std::string tag =
                 std::string("ID3\x02\x00\x00", 6) + syncsafe(frames.size()) + frames;
             const std::string path = folder + "/v22.mp3";
             test_support::writeFile(path, tag + test_support::readFile(plain));
             return path;
         }},
        {"ID3v2.4",
         [&] {
             const std::string path = makeSong("v24.mp3", "");
             TagLib::MPEG::File file(path.c_str());
             TagLib::ID3v2::Tag* tag = file.ID3v2Tag(true);
             tag->setTitle(TagLib::String("Title One", TagLib::String::UTF8));
             tag->setArtist("Artist One");
             tag->setAlbum("Album One");
             tag->setTrack(7);
             EXPECT_TRUE(file.save(TagLib::MPEG::File::ID3v2, TagLib::File::StripOthers,
                                   TagLib::ID3v2::v4));
             return path;
         }},
        {"APE",
         [&] {
             const std::string path = makeSong("ape.mp3", "");
             TagLib::MPEG::File file(path.c_str());
             TagLib::APE::Tag* tag = file.APETag(true);
             tag->setTitle("Title One");
             tag->setArtist("Artist One");
             tag->setAlbum("Album One");
             tag->setTrack(7);
             EXPECT_TRUE(file.save(TagLib::MPEG::File::APE, TagLib::File::StripOthers));
             return path;
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.kind);
        const SongTags tags = readSongTags(c.make());
        EXPECT_TRUE(tags.hasTitleTag);
        EXPECT_EQ(tags.title.toStdString(), "Title One");
        EXPECT_EQ(tags.artist.toStdString(), "Artist One");
        EXPECT_EQ(tags.album.toStdString(), "Album One");
        EXPECT_EQ(tags.trackNumber, 7);
        EXPECT_TRUE(tags.cover.isEmpty());
    }
}

TEST_F(SongTagsTest, TextsBeyondLatin1AreKept) {
    const std::string path =
        makeSong("utf16.mp3", "--id3v2-only --id3v2-utf16 --tt 'Ça va — 東京' --ta 'Мария'");
    const SongTags tags = readSongTags(path);
    EXPECT_EQ(tags.title, QString::fromUtf8("Ça va — 東京"));
    EXPECT_EQ(tags.artist, QString::fromUtf8("Мария"));
}

TEST_F(SongTagsTest, WithoutTitleTheFileNameStands) {
    struct Case {
        const char* what;
        std::string path;
        QString title;
    };
    const std::string artistOnly = makeSong("artist only.mp3", "--id3v2-only --ta 'Someone'");
    const std::string untagged = makeSong("no tags at all.mp3", "");
    // A name that is not UTF-8 (Latin-1 "é"): the file is still read, and shown with a
    // replacement character.
    const std::string latin1 = folder + "/caf\xE9 tagged.mp3";
    ASSERT_EQ(::rename(makeSong("latin1.mp3", "--id3v2-only --tt 'Cafe' --ta 'Them'").c_str(),
                       latin1.c_str()),
              0);
    const std::string latin1Untagged = folder + "/caf\xE9.mp3";
    ASSERT_EQ(::rename(untagged.c_str(), latin1Untagged.c_str()), 0);

    const std::vector<Case> cases = {
        {"an artist but no title", artistOnly, QStringLiteral("artist only.mp3")},
        {"no tags, not UTF-8", latin1Untagged, QString::fromUtf8("caf\uFFFD.mp3")},
        {"a missing file", folder + "/gone.mp3", QStringLiteral("gone.mp3")},
        {"a folder", folder, QString::fromStdString(folder.substr(folder.rfind('/') + 1))},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const SongTags tags = readSongTags(c.path);
        EXPECT_FALSE(tags.hasTitleTag);
        EXPECT_EQ(tags.title, c.title);
    }
    EXPECT_EQ(readSongTags(artistOnly).artist, QStringLiteral("Someone"));
    const SongTags named = readSongTags(latin1);
    EXPECT_EQ(named.title, QStringLiteral("Cafe"));
    EXPECT_EQ(named.artist, QStringLiteral("Them"));
}

TEST_F(SongTagsTest, CoverComesFromId3v2OrApeAndIsWrittenOnce) {
    test_support::writeFile(folder + "/cover.jpg", kCoverBytes);
    const std::string id3 =
        makeSong("cover.mp3", "--tt 'With cover' --ti " + shellQuote(folder + "/cover.jpg"));
    const std::string ape = makeSong("apecover.mp3", "");
    {
        TagLib::MPEG::File file(ape.c_str());
        TagLib::ByteVector value("cover.jpg", 9);
        value.append('\0');
        value.append(TagLib::ByteVector(kCoverBytes.data(), kCoverBytes.size()));
        file.APETag(true)->setItem("Cover Art (Front)",
                                   TagLib::APE::Item("Cover Art (Front)", value, true));
        ASSERT_TRUE(file.save(TagLib::MPEG::File::APE, TagLib::File::StripOthers));
    }

    const std::string covers = folder + "/covers";
    std::string firstStored;
    for (const std::string& path : {id3, ape}) {
        SCOPED_TRACE(path);
        const SongTags tags = readSongTags(path);
        ASSERT_EQ(tags.cover.toStdString(), kCoverBytes);
        const std::string stored = kestrune::desktop::storeCover(tags, covers);
        ASSERT_FALSE(stored.empty());
        EXPECT_EQ(stored.substr(stored.size() - 4), ".jpg");
        EXPECT_EQ(test_support::readFile(stored), kCoverBytes);
        if (firstStored.empty())
            firstStored = stored;
        EXPECT_EQ(stored, firstStored); // the same picture, the same file
    }
    struct stat folderInfo {};
    ASSERT_EQ(::stat(covers.c_str(), &folderInfo), 0);
    EXPECT_EQ(folderInfo.st_mode & 0777, 0700u);

    // Written once: a second song with that picture leaves the file as it is.
    struct stat before {};
    ASSERT_EQ(::stat(firstStored.c_str(), &before), 0);
    ::utimensat(AT_FDCWD, firstStored.c_str(), nullptr, 0);
    const timespec old[2] = {{1000, 0}, {1000, 0}};
    ASSERT_EQ(::utimensat(AT_FDCWD, firstStored.c_str(), old, 0), 0);
    EXPECT_EQ(kestrune::desktop::storeCover(readSongTags(id3), covers), firstStored);
    struct stat after {};
    ASSERT_EQ(::stat(firstStored.c_str(), &after), 0);
    EXPECT_EQ(after.st_mtim.tv_sec, 1000);
    EXPECT_EQ(after.st_ino, before.st_ino);

    // No picture, no file; a folder that cannot be made, no file either.
    EXPECT_EQ(kestrune::desktop::storeCover(readSongTags(makeSong("bare.mp3", "")), covers), "");
    EXPECT_EQ(kestrune::desktop::storeCover(readSongTags(id3), "/proc/no/such/folder"), "");
}

namespace {

// readSongTags on a thread of its own; nothing when it has not returned within limit (the
// thread is then left behind, blocked or spinning, as the program's reader would be).
std::optional<SongTags> readWithin(const std::string& path, std::chrono::seconds limit) {
    auto done = std::make_shared<std::promise<SongTags>>();
    std::future<SongTags> result = done->get_future();
    std::thread([done, path] { done->set_value(readSongTags(path)); }).detach();
    if (result.wait_for(limit) != std::future_status::ready)
        return std::nullopt;
    return result.get();
}

// An ID3v2.3 text frame.
std::string v23Frame(const std::string& id, const std::string& body) {
    const uint32_t size = static_cast<uint32_t>(body.size());
    return id + std::string{char(size >> 24), char(size >> 16), char(size >> 8), char(size)} +
           std::string(2, '\0') + body;
}

} // namespace

// Only a regular file is read: a FIFO with no writer, an endless device, a folder and the
// process's own memory (a regular file to fstat, of no size) give the file name at once.
TEST_F(SongTagsTest, OnlyRegularFilesAreRead) {
    const std::string fifo = folder + "/fifo.mp3";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    const std::string named = makeSong("named.mp3", "--id3v2-only --tt 'Named'");
    const std::string link = folder + "/zero.mp3";
    ASSERT_EQ(::symlink("/dev/zero", link.c_str()), 0);
    const struct {
        std::string path;
        QString title;
    } cases[] = {
        {fifo, QStringLiteral("fifo.mp3")},
        {"/dev/zero", QStringLiteral("zero")},
        {link, QStringLiteral("zero.mp3")},
        {folder + "/", QString()},
        {"/proc/self/mem", QStringLiteral("mem")},
        {named, QStringLiteral("Named")}, // and a song read after them all
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        const std::optional<SongTags> tags = readWithin(c.path, std::chrono::seconds(5));
        ASSERT_TRUE(tags) << "still reading after 5 s";
        EXPECT_EQ(tags->title, c.title);
        EXPECT_TRUE(tags->artist.isEmpty());
        EXPECT_TRUE(tags->cover.isEmpty());
    }
}

// An ID3v2 tag of many frames, or with a picture of many megabytes: the frames within the
// bounds are read (the title comes first), the rest is left out, and the audio after the tag
// is still found, so that an APE tag at the end still counts. An APE tag of too many items is
// not read.
TEST_F(SongTagsTest, TagsBeyondTheBoundsAreCut) {
    const std::string audio = test_support::readFile(makeSong("plain.mp3", ""));
    const std::string title = v23Frame("TIT2", std::string(1, '\0') + "Many Frames");
    std::string many;
    for (int i = 0; i < 70000; ++i)
        many += v23Frame("TXXX", std::string(1, '\0') + "k" + std::to_string(i) + '\0' + "v");
    many += v23Frame("TPE1", std::string(1, '\0') + "Past The Bound");
    const std::string picture = std::string("\xFF\xD8\xFF\xE0", 4) + std::string(9 << 20, 'p');
    const std::string bigCover =
        v23Frame("APIC", std::string(1, '\0') + "image/jpeg" + '\0' + '\3' + '\0' + picture);
    const auto song = [&](const std::string& name, const std::string& frames) {
        const std::string path = folder + "/" + name;
        test_support::writeFile(path, std::string("ID3\x03\x00\x00", 6) +
                                          syncsafe(static_cast<uint32_t>(frames.size())) +
                                          frames + audio);
        return path;
    };
    const std::string manyFrames = song("many.mp3", title + many);
    const std::string hugePicture = song("picture.mp3", title + bigCover);
    {
        TagLib::MPEG::File file(hugePicture.c_str());
        file.APETag(true)->setArtist("At The End");
        ASSERT_TRUE(file.save(TagLib::MPEG::File::APE, TagLib::File::StripNone));
    }

    // An APE tag of 100,000 items at the end (written by hand: the items, then the footer).
    const auto le = [](uint32_t n) {
        return std::string{char(n), char(n >> 8), char(n >> 16), char(n >> 24)};
    };
    const auto apeItem = [&](const std::string& key, const std::string& value) {
        return le(static_cast<uint32_t>(value.size())) + le(0) + key + '\0' + value;
    };
    std::string items = apeItem("Title", "Ape Flood");
    for (int i = 0; i < 100000; ++i)
        items += apeItem("K" + std::to_string(i), "v");
    const std::string apeFlood = folder + "/ape flood.mp3";
    test_support::writeFile(apeFlood, audio + items + "APETAGEX" + le(2000) +
                                          le(static_cast<uint32_t>(items.size() + 32)) +
                                          le(100001) + le(0) + std::string(8, '\0'));

    const SongTags fromApeFlood = readSongTags(apeFlood);
    EXPECT_FALSE(fromApeFlood.hasTitleTag); // the whole APE tag is left unread
    EXPECT_EQ(fromApeFlood.title, QStringLiteral("ape flood.mp3"));
    const SongTags fromMany = readSongTags(manyFrames);
    EXPECT_EQ(fromMany.title, QStringLiteral("Many Frames"));
    EXPECT_TRUE(fromMany.artist.isEmpty()); // the frame past the bound is not read
    const SongTags fromPicture = readSongTags(hugePicture);
    EXPECT_EQ(fromPicture.title, QStringLiteral("Many Frames"));
    EXPECT_EQ(fromPicture.artist, QStringLiteral("At The End"));
    EXPECT_TRUE(fromPicture.cover.isEmpty());
}

// The covers folder: only pictures of a bounded size are stored, never through a planted
// link or into a folder that others may open, and the folder keeps only the newest pictures
// within its bounds; at the end it is removed.
TEST_F(SongTagsTest, CoversFolderIsBoundedAndPrivate) {
    using kestrune::desktop::storeCover;
    const auto cover = [](const std::string& bytes) {
        SongTags tags;
        tags.cover = QByteArray(bytes.data(), static_cast<qsizetype>(bytes.size()));
        return tags;
    };
    const std::string jpeg = std::string("\xFF\xD8\xFF\xE0", 4) + "a picture";
    const std::string covers = folder + "/covers";

    // What is not a picture, or too large a one, is not stored.
    const struct {
        const char* what;
        std::string bytes;
        const char* extension; // nullptr: not stored
    } pictures[] = {
        {"JPEG", jpeg, ".jpg"},
        {"PNG", std::string("\x89PNG\r\n\x1A\n", 8) + "rest", ".png"},
        {"GIF", "GIF89a rest", ".gif"},
        {"WebP", std::string("RIFF\x10\0\0\0WEBPVP8 ", 16), ".webp"},
        {"a script", "#!/bin/sh\nrm -rf ~\n", nullptr},
        {"HTML", "<html><script>x()</script></html>", nullptr},
        {"a picture over the bound",
         std::string("\xFF\xD8\xFF\xE0", 4) + std::string(kestrune::desktop::kMaxCoverBytes, 'x'),
         nullptr},
    };
    for (const auto& p : pictures) {
        SCOPED_TRACE(p.what);
        const std::string stored = storeCover(cover(p.bytes), covers);
        if (p.extension == nullptr) {
            EXPECT_EQ(stored, "");
            continue;
        }
        ASSERT_NE(stored, "");
        EXPECT_EQ(stored.substr(stored.rfind('.')), p.extension);
        EXPECT_EQ(test_support::readFile(stored), p.bytes);
    }
    const auto filesIn = [](const std::string& path) {
        const auto [rc, out] = run("ls -A " + shellQuote(path) + " | wc -l");
        return std::stoi(out);
    };
    EXPECT_EQ(filesIn(covers), 4);

    // Bounded by count: the oldest go first.
    std::string first;
    std::string last;
    for (int i = 0; i < kestrune::desktop::kMaxCovers + 8; ++i) {
        last = storeCover(cover(jpeg + std::to_string(i)), covers);
        ASSERT_NE(last, "");
        if (i == 0)
            first = last;
    }
    EXPECT_EQ(filesIn(covers), kestrune::desktop::kMaxCovers);
    EXPECT_FALSE(std::ifstream(first));
    EXPECT_TRUE(std::ifstream(last));
    // Bounded by bytes.
    const std::string large = jpeg + std::string(3 << 20, 'l');
    for (int i = 0; i < 8; ++i)
        ASSERT_NE(storeCover(cover(large + std::to_string(i)), covers), "");
    const auto [rc, du] = run("du -sb " + shellQuote(covers) + " | cut -f1");
    EXPECT_LE(std::stoll(du), kestrune::desktop::kMaxCoverFolderBytes + 65536);

    kestrune::desktop::removeCoverFolder(covers);
    EXPECT_FALSE(std::ifstream(covers + "/.")) << "the folder is left";

    // A planted link to someone's folder, and a folder others may open: nothing is written.
    const std::string theirs = folder + "/theirs";
    ASSERT_EQ(::mkdir(theirs.c_str(), 0777), 0);
    ASSERT_EQ(::symlink(theirs.c_str(), (folder + "/planted").c_str()), 0);
    EXPECT_EQ(storeCover(cover(jpeg), folder + "/planted"), "");
    EXPECT_EQ(storeCover(cover(jpeg), theirs), "");
    EXPECT_EQ(filesIn(theirs), 0);
    // A planted link in place of a picture's name is not followed either.
    const std::string mine = folder + "/mine";
    const std::string target = storeCover(cover(jpeg), mine);
    ASSERT_NE(target, "");
    ASSERT_EQ(::unlink(target.c_str()), 0);
    ASSERT_EQ(::symlink((theirs + "/x").c_str(), target.c_str()), 0);
    EXPECT_EQ(storeCover(cover(jpeg), mine), target);
    EXPECT_EQ(filesIn(theirs), 0);
    if (::geteuid() == 0) { // another user's folder (only root can make one here)
        const std::string other = folder + "/other";
        ASSERT_EQ(::mkdir(other.c_str(), 0700), 0);
        ASSERT_EQ(::chown(other.c_str(), 65534, 65534), 0);
        EXPECT_EQ(storeCover(cover(jpeg), other), "");
        EXPECT_EQ(filesIn(other), 0);
    }
}

// Each format the engine plays keeps its title and cover in its own kind of tag (Vorbis
// comments and pictures, FLAC picture blocks, WavPack's APE tag, a WAV's INFO list and ID3v2
// chunk, MP4's items); each is found, also when the file has another format's name, and also
// in the variants the engine plays: a big-endian WAV (RIFX) and FLAC behind an ID3v2 tag.
TEST_F(SongTagsTest, EveryFormatGivesItsTitleAndCoverUnderAnyName) {
    const std::string wav = folder + "/tone48.wav";
    ASSERT_EQ(run("sox -q -n -r 48000 -c 2 -b 16 " + shellQuote(wav) + " synth 0.3 sine 440").first,
              0);
    auto picture = [] {
        auto* p = new TagLib::FLAC::Picture;
        p->setType(TagLib::FLAC::Picture::FrontCover);
        p->setMimeType("image/jpeg");
        p->setData(TagLib::ByteVector(kCoverBytes.data(), kCoverBytes.size()));
        return p;
    };
    const struct {
        const char* name;
        const char* encode; // IN, OUT
        std::function<bool(const std::string&)> addCover;
    } cases[] = {
        {"song.flac", "flac -s -f -T TITLE=Flac\\ title -o OUT IN",
         [&](const std::string& path) {
             TagLib::FLAC::File f(path.c_str());
             f.addPicture(picture());
             return f.save();
         }},
        {"song.ogg", "oggenc -Q -t 'Vorbis title' -o OUT IN",
         [&](const std::string& path) {
             TagLib::Ogg::Vorbis::File f(path.c_str());
             f.tag()->addPicture(picture());
             return f.save();
         }},
        {"song.opus", "opusenc --quiet --title 'Opus title' IN OUT",
         [&](const std::string& path) {
             TagLib::Ogg::Opus::File f(path.c_str());
             f.tag()->addPicture(picture());
             return f.save();
         }},
        {"song.wv", "wavpack -q -y -w 'Title=WavPack title' IN -o OUT",
         [&](const std::string& path) {
             TagLib::WavPack::File f(path.c_str());
             TagLib::ByteVector value("cover.jpg", 9);
             value.append('\0');
             value.append(TagLib::ByteVector(kCoverBytes.data(), kCoverBytes.size()));
             f.APETag(true)->setItem("Cover Art (Front)",
                                     TagLib::APE::Item("Cover Art (Front)", value, true));
             return f.save();
         }},
        {"song.wav", "cp IN OUT",
         [&](const std::string& path) {
             TagLib::RIFF::WAV::File f(path.c_str());
             f.InfoTag()->setTitle("WAV title");
             auto* frame = new TagLib::ID3v2::AttachedPictureFrame;
             frame->setType(TagLib::ID3v2::AttachedPictureFrame::FrontCover);
             frame->setMimeType("image/jpeg");
             frame->setPicture(TagLib::ByteVector(kCoverBytes.data(), kCoverBytes.size()));
             f.ID3v2Tag()->addFrame(frame);
             return f.save();
         }},
        {"song-rifx.wav", "sox -q IN -B OUT",
         [&](const std::string& path) {
             // TagLib writes no RIFX: the INFO list and the ID3v2 chunk are put in by hand,
             // every size big-endian.
             const auto be32 = [](size_t n) {
                 return std::string{char(n >> 24), char(n >> 16), char(n >> 8), char(n)};
             };
             const std::string name = std::string("RIFX title") + '\0';
             const std::string info = "INFO" + std::string("ISFT") + be32(4) + "sox " + "INAM" +
                                      be32(name.size()) + name + '\0';
             const std::string frames = v23Frame("APIC", std::string(1, '\0') + "image/jpeg" +
                                                             '\0' + '\3' + '\0' + kCoverBytes);
             const std::string id3 = std::string("ID3\x03\x00\x00", 6) +
                                     syncsafe(static_cast<uint32_t>(frames.size())) + frames;
             std::string bytes = test_support::readFile(path) + "LIST" + be32(info.size()) + info +
                                 "id3 " + be32(id3.size()) + id3;
             bytes.replace(4, 4, be32(bytes.size() - 8));
             test_support::writeFile(path, bytes);
             return bytes.compare(0, 4, "RIFX") == 0;
         }},
        {"song-id3.flac", "flac -s -f -T TITLE=Flac\\ after\\ ID3 -o OUT IN",
         [&](const std::string& path) {
             {
                 TagLib::FLAC::File f(path.c_str());
                 f.addPicture(picture());
                 if (!f.save())
                     return false;
             }
             // An ID3v2 tag without a title before the FLAC stream, as some taggers leave.
             const std::string frames =
                 v23Frame("TXXX", std::string(1, '\0') + "tagger" + '\0' + "something");
             test_support::writeFile(path, std::string("ID3\x03\x00\x00", 6) +
                                               syncsafe(static_cast<uint32_t>(frames.size())) +
                                               frames + test_support::readFile(path));
             return true;
         }},
        {"song.m4a", "ffmpeg -v error -i IN -c:a aac -metadata title='M4A title' OUT",
         [&](const std::string& path) {
             TagLib::MP4::File f(path.c_str());
             TagLib::MP4::CoverArtList covers;
             covers.append(
                 TagLib::MP4::CoverArt(TagLib::MP4::CoverArt::JPEG,
                                       TagLib::ByteVector(kCoverBytes.data(), kCoverBytes.size())));
             f.tag()->setItem("covr", covers);
             return f.save();
         }},
    };
    const std::string titles[] = {"Flac title", "Vorbis title", "Opus title",     "WavPack title",
                                  "WAV title",  "RIFX title",   "Flac after ID3", "M4A title"};
    for (size_t i = 0; i < std::size(cases); ++i) {
        SCOPED_TRACE(cases[i].name);
        const std::string path = folder + "/" + cases[i].name;
        std::string command = cases[i].encode;
        command.replace(command.find("IN"), 2, shellQuote(wav));
        command.replace(command.find("OUT"), 3, shellQuote(path));
        const auto [rc, out] = run(command);
        ASSERT_EQ(rc, 0) << command << out;
        ASSERT_TRUE(cases[i].addCover(path));

        SongTags tags = readSongTags(path);
        EXPECT_EQ(tags.title.toStdString(), titles[i]);
        EXPECT_EQ(tags.cover.toStdString(), kCoverBytes);

        const std::string renamed = path + ".mp3";
        ASSERT_EQ(::rename(path.c_str(), renamed.c_str()), 0);
        tags = readSongTags(renamed);
        EXPECT_EQ(tags.title.toStdString(), titles[i]);
        EXPECT_EQ(tags.cover.toStdString(), kCoverBytes);
    }
}
