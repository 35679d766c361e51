// Song-change notifications as a notification server on the bus receives them: a private bus
// daemon, the media controls' service with the notifier on one connection and a stand-in
// notification server on another.

#include "player/core/options.h"
#include "gui/media_controls/file_uri.h"
#include "gui/media_controls/mpris_service.h"
#include "gui/media_controls/song_notifier.h"
#include "support/application_environment.h"
#include "support/files_and_commands.h"
#include "support/scratch_folder.h"
#include "tests/support/event_loop.h"
#include "tests/support/private_bus.h"

#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusContext>
#include <QDBusMessage>
#include <QElapsedTimer>
#include <QStringList>
#include <QVariantMap>
#include <gtest/gtest.h>

using kestrune::desktop::fileUriFromPath;
using kestrune::desktop::MprisService;
using kestrune::desktop::SongNotifier;
using kestrune::desktop::startSongNotifications;
using test_support::run;
using test_support::shellQuote;

namespace {

struct Notification {
    QString appName;
    uint replacesId;
    QString summary;
    QString body;
    QVariantMap hints;
};

// The notification server's part that matters here: Notify records the call and answers with
// the id shown (the one replaced, or a new one); held answers wait until release().
class FakeNotificationServer : public QObject, protected QDBusContext {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.Notifications")
public:
    std::vector<Notification> received;
    bool holdAnswers = false;

    void release() {
        for (auto& [message, id] : held)
            connection.send(message.createReply(id));
        held.clear();
    }

    QDBusConnection connection{QString()};

public slots:
    Q_SCRIPTABLE uint Notify(const QString& appName, uint replacesId, const QString& /*icon*/,
                             const QString& summary, const QString& body,
                             const QStringList& /*actions*/, const QVariantMap& hints,
                             int /*timeout*/) {
        received.push_back({appName, replacesId, summary, body, hints});
        const uint id = replacesId != 0 ? replacesId : nextId++;
        if (holdAnswers) {
            setDelayedReply(true);
            held.emplace_back(message(), id);
        }
        return id;
    }

private:
    uint nextId = 41;
    std::vector<std::pair<QDBusMessage, uint>> held;
};

const auto* const environment = test_support::addApplicationEnvironment<QCoreApplication>();

class SongNotifierTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_FALSE(bus.address.empty());
        serviceBus = QDBusConnection::connectToBus(QString::fromStdString(bus.address),
                                                   QStringLiteral("service"));
        server.connection = QDBusConnection::connectToBus(QString::fromStdString(bus.address),
                                                          QStringLiteral("server"));
        ASSERT_TRUE(serviceBus.isConnected());
        ASSERT_TRUE(server.connection.isConnected());
        service = std::make_unique<MprisService>(scratch.path() + "/covers");
        ASSERT_TRUE(service->registerOn(serviceBus));
    }

    void TearDown() override {
        notifier.reset();
        service.reset();
        server.connection.unregisterService(QString::fromLatin1(SongNotifier::ServiceName));
        QDBusConnection::disconnectFromBus(QStringLiteral("service"));
        QDBusConnection::disconnectFromBus(QStringLiteral("server"));
    }

    void startServer() {
        ASSERT_TRUE(server.connection.registerObject(QString::fromLatin1(SongNotifier::ObjectPath),
                                                     &server,
                                                     QDBusConnection::ExportScriptableSlots));
        ASSERT_TRUE(
            server.connection.registerService(QString::fromLatin1(SongNotifier::ServiceName)));
    }

    // The notifier as the program starts it, switched by an options file with these lines.
    void startNotifier(const std::string& optionLines) {
        const std::string ini = scratch.path() + "/options.ini";
        if (!optionLines.empty())
            test_support::writeFile(ini, "[Options]\r\nmp3dir=/m\r\n" + optionLines);
        TOpciones options(ini); // writes the default file when there is none
        options.Load();
        notifier = startSongNotifications(*service, options.NotifySongChange, serviceBus);
    }

    // The event loop turned long enough for a call that would come to arrive.
    void settle() { test_support::runFor(700); }

    std::string makeSong(const std::string& name, const std::string& lameOptions) {
        const std::string wav = scratch.path() + "/tone.wav";
        const std::string mp3 = scratch.path() + "/" + name;
        EXPECT_EQ(run("sox -q -n -r 44100 -c 2 -b 16 " + shellQuote(wav) +
                      " synth 0.2 sine 440 vol 0.5 && lame --quiet " + lameOptions + " " +
                      shellQuote(wav) + " " + shellQuote(mp3))
                      .first,
                  0);
        return mp3;
    }

    static test_support::PrivateBus bus;
    test_support::ScratchFolder scratch;
    QDBusConnection serviceBus{QString()};
    FakeNotificationServer server;
    std::unique_ptr<MprisService> service;
    std::unique_ptr<SongNotifier> notifier;
};

test_support::PrivateBus SongNotifierTest::bus;

} // namespace

// The default options file has no switch, and "No" is off: songs come and go, and the server
// hears nothing.
TEST_F(SongNotifierTest, OffUnlessTheOptionsSayYes) {
    startServer();
    const std::string song = makeSong("song.mp3", "--tt 'A Title' --ta 'An Artist'");
    for (const std::string& lines : {std::string(), std::string("NotifySongChange=No\r\n")}) {
        startNotifier(lines);
        EXPECT_EQ(notifier, nullptr);
        service->setSong(song);
        settle();
        service->setSong(song);
        settle();
        EXPECT_TRUE(server.received.empty()) << lines;
    }
}

// Switched on: one notification per song, named by its tags (the file name when it has
// none), with its cover, each replacing the one before.
TEST_F(SongNotifierTest, EachSongReplacesTheLastNotification) {
    startServer();
    startNotifier("NotifySongChange=Yes\r\n");
    ASSERT_NE(notifier, nullptr);
    test_support::writeFile(scratch.path() + "/cover.png",
                            std::string("\x89PNG\r\n\x1a\n", 8) + "not really a picture");
    const std::string tagged =
        makeSong("tagged.mp3", "--tt 'A Title' --ta 'Rock & Roll' --ti " +
                                   shellQuote(scratch.path() + "/cover.png"));
    const std::string untagged = makeSong("plain song.mp3", "");

    service->setSong(tagged);
    ASSERT_TRUE(test_support::runUntil([&] { return server.received.size() == 1; }));
    Notification first = server.received[0];
    EXPECT_EQ(first.appName, "Kestrune");
    EXPECT_EQ(first.replacesId, 0u);
    EXPECT_EQ(first.summary, "A Title");
    EXPECT_EQ(first.body, "Rock &amp; Roll"); // the body may be read as markup
    const QString image = first.hints.value("image-path").toString();
    ASSERT_TRUE(image.startsWith("file://" + QString::fromStdString(scratch.path() + "/covers/")))
        << image.toStdString();
    EXPECT_TRUE(image.endsWith(".png"));

    service->setSong(untagged);
    ASSERT_TRUE(test_support::runUntil([&] { return server.received.size() == 2; }));
    EXPECT_EQ(server.received[1].replacesId, 41u) << "the first notification's id";
    EXPECT_EQ(server.received[1].summary, "plain song.mp3");
    EXPECT_EQ(server.received[1].body, "");
    EXPECT_FALSE(server.received[1].hints.contains("image-path"));

    // The same song again is a new start, and a new notification in the same place.
    service->setSong(untagged);
    ASSERT_TRUE(test_support::runUntil([&] { return server.received.size() == 3; }));
    EXPECT_EQ(server.received[2].replacesId, 41u);
    settle();
    EXPECT_EQ(server.received.size(), 3u) << "one call per song";
}

// Songs that start while the server has not answered yet wait for its answer, so that they
// replace the notification shown rather than add one; only the newest is shown then.
TEST_F(SongNotifierTest, SongsDuringAnUnansweredCallReplaceItOnceAnswered) {
    startServer();
    startNotifier("NotifySongChange=Yes\r\n");
    const std::string a = makeSong("a.mp3", "--tt A");
    const std::string b = makeSong("b.mp3", "--tt B");
    const std::string c = makeSong("c.mp3", "--tt C");

    server.holdAnswers = true;
    service->setSong(a);
    ASSERT_TRUE(test_support::runUntil([&] { return server.received.size() == 1; }));
    server.holdAnswers = false;
    service->setSong(b);
    settle();
    service->setSong(c);
    settle();
    EXPECT_EQ(server.received.size(), 1u) << "nothing sent while the first call is unanswered";

    server.release();
    ASSERT_TRUE(test_support::runUntil([&] { return server.received.size() == 2; }));
    EXPECT_EQ(server.received[1].replacesId, 41u);
    EXPECT_EQ(server.received[1].summary, "C");
    settle();
    EXPECT_EQ(server.received.size(), 2u);
}

// No notification server on the bus: songs play on without it, and once a server comes the
// next song is shown there as a new notification.
TEST_F(SongNotifierTest, NoServerIsNoFault) {
    startNotifier("NotifySongChange=Yes\r\n");
    const std::string song = makeSong("song.mp3", "--tt 'A Title'");
    service->setSong(song);
    settle();
    service->setSong(song);
    settle();

    startServer();
    service->setSong(song);
    ASSERT_TRUE(test_support::runUntil([&] { return server.received.size() == 1; }));
    EXPECT_EQ(server.received[0].replacesId, 0u);
    EXPECT_EQ(server.received[0].summary, "A Title");
}

#include "song_notifier_test.moc"
