// The tag reader's thread: answers come on the caller's thread, and a request overtaken by a
// newer one before it began is not answered. (Not run under ThreadSanitizer: the hand-over is
// Qt's event queue, whose locking that tool cannot see in an uninstrumented Qt.)

#include "desktop/tag_reader.h"
#include "support/files_and_commands.h"
#include "support/scratch_folder.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QThread>
#include <QTimer>
#include <gtest/gtest.h>

using test_support::run;
using test_support::shellQuote;

namespace {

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
    int argc = 1;
    char name[] = "tag_reader_test";
    char* argv[] = {name, nullptr};
    QCoreApplication app(argc, argv);
    test_support::writeFile(folder + "/cover.jpg", kCoverBytes);
    const std::string a = makeSong(folder, "a.mp3", "--tt 'Song A'");
    const std::string b =
        makeSong(folder, "b.mp3", "--tt 'Song B' --ti " + shellQuote(folder + "/cover.jpg"));

    kestrune::desktop::TagReader reader(folder + "/covers");
    std::vector<kestrune::desktop::SongInfo> answers;
    QEventLoop loop;
    QObject::connect(&reader, &kestrune::desktop::TagReader::songRead,
                     [&](const kestrune::desktop::SongInfo& info) {
                         EXPECT_EQ(QThread::currentThread(), app.thread());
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
}
