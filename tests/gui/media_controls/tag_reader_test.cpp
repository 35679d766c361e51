// The tag reader's thread: answers come on the caller's thread, and a request overtaken by a
// newer one before it began is not answered. (Not run under ThreadSanitizer: the hand-over is
// Qt's event queue, whose locking that tool cannot see in an uninstrumented Qt.)

#include "gui/media_controls/tag_reader.h"
#include "support/application_environment.h"
#include "support/files_and_commands.h"
#include "support/scratch_folder.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QThread>
#include <QTimer>
#include <cstring>
#include <fstream>
#include <gtest/gtest.h>
#include <memory>
#include <optional>
#include <unistd.h>

using test_support::run;
using test_support::shellQuote;

namespace {

const auto* const environment = test_support::addApplicationEnvironment<QCoreApplication>();

const std::string kCoverBytes = std::string("\xFF\xD8\xFF\xE0", 4) + "cover of a test song" +
                                std::string("\0\x01\x02\xFF\xD9", 5);

std::string makeSong(const std::string& folder, const std::string& name,
                     const std::string& lameOptions) {
    const std::string wav = folder + "/tone.wav";
    const std::string mp3 = folder + "/" + name;
    const auto [rc, out] = run("sox -q -n -r 44100 -c 2 -b 16 " + shellQuote(wav) +
                               " synth 1 sine 440 vol 0.5 && lame --quiet " + lameOptions + " " +
                               shellQuote(wav) + " " + shellQuote(mp3));
    EXPECT_EQ(rc, 0) << out;
    return mp3;
}

} // namespace

TEST(TagReader, AnswersTheNewestRequest) {
    test_support::ScratchFolder scratch;
    const std::string folder = scratch.path();
    test_support::writeFile(folder + "/cover.jpg", kCoverBytes);
    const std::string a = makeSong(folder, "a.mp3", "--tt 'Song A'");
    const std::string b =
        makeSong(folder, "b.mp3", "--tt 'Song B' --ti " + shellQuote(folder + "/cover.jpg"));

    auto owned = std::make_unique<kestrune::desktop::TagReader>(folder + "/covers");
    kestrune::desktop::TagReader& reader = *owned;
    std::vector<kestrune::desktop::SongInfo> answers;
    QEventLoop loop;
    QObject::connect(&reader, &kestrune::desktop::TagReader::songRead,
                     [&](const kestrune::desktop::SongInfo& info) {
                         EXPECT_EQ(QThread::currentThread(),
                                   QCoreApplication::instance()->thread());
                         answers.push_back(info);
                         if (info.serial == 12)
                             loop.quit();
                     });
    for (uint64_t serial = 1; serial <= 10; ++serial)
        reader.read(serial, a);
    reader.read(11, b);
    reader.read(12, b);
    QTimer::singleShot(10000, &loop, &QEventLoop::quit);
    loop.exec();
    ASSERT_FALSE(answers.empty());
    EXPECT_EQ(answers.back().serial, 12u);
    EXPECT_EQ(answers.back().tags.title, QStringLiteral("Song B"));
    EXPECT_TRUE(answers.back().tags.cover.isEmpty()); // stored, not carried along
    EXPECT_EQ(test_support::readFile(answers.back().coverPath), kCoverBytes);
    // At most the request that had already begun slipped in before the newest.
    EXPECT_LE(answers.size(), 2u);

    // The program's end: the covers go, with their folder.
    owned.reset();
    EXPECT_FALSE(std::ifstream(answers.back().coverPath));
    EXPECT_NE(::access((folder + "/covers").c_str(), F_OK), 0);
}

namespace {

long statusKb(const char* key) {
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line))
        if (line.rfind(key, 0) == 0)
            return std::stol(line.substr(std::strlen(key)));
    return -1;
}

} // namespace

// A tag of 70,000 tiny frames, and an APE tag of 100,000 items: one reading holds a bounded
// amount of memory, and gives it back once done (the peak is measured from a reset of the
// kernel's high-water mark).
TEST(TagReader, AHugeTagCostsBoundedMemoryForAMoment) {
    test_support::ScratchFolder scratch;
    const std::string folder = scratch.path();
    const std::string plain = makeSong(folder, "plain.mp3", "");
    {
        std::string frames;
        const auto frame = [&](const std::string& id, const std::string& body) {
            const uint32_t size = static_cast<uint32_t>(body.size());
            frames += id + std::string{char(size >> 24), char(size >> 16), char(size >> 8),
                                       char(size), '\0', '\0'} + body;
        };
        frame("TIT2", std::string(1, '\0') + "Many Frames");
        for (int i = 0; i < 70000; ++i)
            frame("TXXX", std::string(1, '\0') + "k" + std::to_string(i) + '\0' + "v");
        const uint32_t n = static_cast<uint32_t>(frames.size());
        test_support::writeFile(folder + "/many.mp3",
                                std::string("ID3\x03\x00\x00", 6) +
                                    std::string{char((n >> 21) & 0x7F), char((n >> 14) & 0x7F),
                                                char((n >> 7) & 0x7F), char(n & 0x7F)} +
                                    frames + test_support::readFile(plain));
        const auto le = [](uint32_t v) {
            return std::string{char(v), char(v >> 8), char(v >> 16), char(v >> 24)};
        };
        std::string items;
        for (int i = 0; i < 100000; ++i)
            items += le(1) + le(0) + "K" + std::to_string(i) + '\0' + "v";
        test_support::writeFile(folder + "/ape.mp3",
                                test_support::readFile(plain) + items + "APETAGEX" + le(2000) +
                                    le(static_cast<uint32_t>(items.size() + 32)) + le(100000) +
                                    le(0) + std::string(8, '\0'));
    }

    kestrune::desktop::TagReader reader(folder + "/covers");
    std::optional<kestrune::desktop::SongInfo> answer;
    QEventLoop loop;
    QObject::connect(&reader, &kestrune::desktop::TagReader::songRead,
                     [&](const kestrune::desktop::SongInfo& info) {
                         answer = info;
                         loop.quit();
                     });
    // A first reading, so that the thread and the library have what they keep anyway.
    reader.read(1, plain);
    QTimer::singleShot(10000, &loop, &QEventLoop::quit);
    loop.exec();
    ASSERT_TRUE(answer);

    uint64_t serial = 1;
    for (const char* song : {"many.mp3", "ape.mp3"}) {
        SCOPED_TRACE(song);
        const long before = statusKb("VmRSS:");
        std::ofstream("/proc/self/clear_refs") << "5"; // the peak starts again from here
        answer.reset();
        reader.read(++serial, folder + "/" + song);
        QTimer::singleShot(20000, &loop, &QEventLoop::quit);
        loop.exec();
        ASSERT_TRUE(answer);
        const long peak = statusKb("VmHWM:");
        const long after = statusKb("VmRSS:");
        std::printf("%s: RSS %ld kB before, peak %ld kB while reading, %ld kB after\n", song,
                    before, peak, after);
        EXPECT_LT(peak - before, 16 * 1024) << "while reading";
        EXPECT_LT(after - before, 4 * 1024) << "after reading";
    }
    EXPECT_EQ(answer->serial, serial);
}
