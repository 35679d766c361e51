// The MPRIS2 objects as a client on the bus sees them: a private bus daemon, the service on
// one connection and a client on another, as playerctl or a desktop would be.

#include "gui/media_controls/mpris_service.h"
#include "support/application_environment.h"
#include "support/files_and_commands.h"
#include "support/scratch_folder.h"
#include "tests/support/event_loop.h"
#include "tests/support/private_bus.h"

#include <QCoreApplication>
#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QDBusPendingCall>
#include <QDBusVariant>
#include <QElapsedTimer>
#include <QSignalSpy>
#include <climits>
#include <gtest/gtest.h>

using kestrune::desktop::MprisService;
using kestrune::desktop::PlaybackStatus;
using test_support::run;
using test_support::shellQuote;

namespace {

// Runs MprisService and a D-Bus client in one process and one thread, on two named connections to
// a private bus. Requests travel from call over the bus to the service, which emits signals that
// the fixture or a QSignalSpy records; state travels back through setters on the service, property
// reads and the PropertiesChanged and Seeked signals kept by the recorders. Because both ends
// share the thread, nothing arrives unless the event loop turns, which is why tests poll with
// runUntil. Times are milliseconds inside the service's interface and microseconds on the bus.
const QString kService = QStringLiteral("org.mpris.MediaPlayer2.kestrune");
const QString kPath = QStringLiteral("/org/mpris/MediaPlayer2");
const QString kRoot = QStringLiteral("org.mpris.MediaPlayer2");
const QString kPlayer = QStringLiteral("org.mpris.MediaPlayer2.Player");
const QString kProperties = QStringLiteral("org.freedesktop.DBus.Properties");

// The signals a client received.
class Recorder : public QObject {
    Q_OBJECT
public:
    std::vector<QDBusMessage> messages;
public slots:
    // Takes the whole message, so one slot suits signals with different arguments. It has to be a
    // real slot, because QDBusConnection::connect finds its receiver by name.
    void record(const QDBusMessage& m) { messages.push_back(m); }
};

// Initialised before main, so the environment is registered before the tests run. A
// QCoreApplication is enough, as only an event loop is needed and no window.
const auto* const environment = test_support::addApplicationEnvironment<QCoreApplication>();

class MprisServiceTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_FALSE(bus.address.empty());
        // The two names keep the connections apart: asking for an existing name would return the
        // same connection, and client and service would then share one.
        serviceBus = QDBusConnection::connectToBus(QString::fromStdString(bus.address),
                                                   QStringLiteral("service"));
        clientBus = QDBusConnection::connectToBus(QString::fromStdString(bus.address),
                                                  QStringLiteral("client"));
        ASSERT_TRUE(serviceBus.isConnected());
        ASSERT_TRUE(clientBus.isConnected());
        service = std::make_unique<MprisService>(scratch.path() + "/covers");
        // The service asks for the position when it needs it, so a test sets the member position,
        // in milliseconds, and has nothing to announce.
        service->positionMilliseconds = [this] { return position; };
        ASSERT_TRUE(service->registerOn(serviceBus));
        QObject::connect(service.get(), &MprisService::commandRequested,
                         [this](Command command) { requested.push_back(command); });
        // The path and interface narrow the match to this object, and the slot is given as a
        // string because this overload accepts no member pointer.
        clientBus.connect(kService, kPath, kProperties, QStringLiteral("PropertiesChanged"),
                          &changes, SLOT(record(QDBusMessage)));
        clientBus.connect(kService, kPath, kPlayer, QStringLiteral("Seeked"), &seeks,
                          SLOT(record(QDBusMessage)));
    }

    void TearDown() override {
        // The service goes first, while its connection is still open. Closing both names then lets
        // the next test's SetUp open fresh connections under them.
        service.reset();
        QDBusConnection::disconnectFromBus(QStringLiteral("service"));
        QDBusConnection::disconnectFromBus(QStringLiteral("client"));
    }

    // A method call from the client, answered while the service's side runs in this thread.
    QDBusMessage call(const QString& interface, const QString& method,
                      const QVariantList& args = {}) {
        QDBusMessage message = QDBusMessage::createMethodCall(kService, kPath, interface, method);
        message.setArguments(args);
        // Asynchronous on purpose: a blocking call would stop the very thread in which the service
        // has to answer.
        QDBusPendingCall pending = clientBus.asyncCall(message, 5000);
        QElapsedTimer clock;
        clock.start();
        // The limit is above the call's own 5000 ms, so a missing answer normally ends as a D-Bus
        // error reply, not as an unfinished call.
        while (!pending.isFinished() && clock.elapsed() < 6000)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
        return pending.reply();
    }

    QVariant get(const QString& interface, const QString& property) {
        const QDBusMessage reply = call(kProperties, QStringLiteral("Get"), {interface, property});
        // After an error the test goes on: value(0) of an empty argument list is an invalid
        // QVariant, and so is the result.
        EXPECT_EQ(reply.type(), QDBusMessage::ReplyMessage) << reply.errorMessage().toStdString();
        return reply.arguments().value(0).value<QDBusVariant>().variant();
    }

    // Set expects its value as a D-Bus variant, hence the QDBusVariant wrapper; without it the
    // argument would go out as a bare double and not match the signature.
    QDBusMessage set(const QString& property, const QVariant& value) {
        return call(kProperties, QStringLiteral("Set"),
                    {kPlayer, property, QVariant::fromValue(QDBusVariant(value))});
    }

    // The map arrives as a packed QDBusArgument, which qdbus_cast unpacks. Since get turns the
    // event loop, signals and tags may arrive during this call.
    QVariantMap metadata() {
        return qdbus_cast<QVariantMap>(get(kPlayer, QStringLiteral("Metadata")));
    }

    // The properties announced by PropertiesChanged since the last look, merged.
    QVariantMap announced() {
        QVariantMap merged;
        for (const QDBusMessage& m : changes.messages) {
            // The first argument names the interface whose properties changed and the second maps
            // their names to new values. Only the Player's properties are expected to change.
            EXPECT_EQ(m.arguments().value(0).toString(), kPlayer);
            const QVariantMap props = qdbus_cast<QVariantMap>(m.arguments().value(1));
            for (auto it = props.begin(); it != props.end(); ++it)
                merged.insert(it.key(), it.value());
        }
        // Emptying the record makes each announcement visible to one caller only. A runUntil
        // condition that looks for one key therefore discards the others it meets.
        changes.messages.clear();
        return merged;
    }

    // Makes a one-second 440 Hz stereo tone with sox and encodes it with lame, both of which must
    // be installed. lameOptions goes into the shell command as it is, so callers quote values with
    // spaces. The WAV is overwritten by every call; the MP3 keeps its own name.
    std::string makeSong(const std::string& name, const std::string& lameOptions) {
        const std::string wav = scratch.path() + "/tone.wav";
        const std::string mp3 = scratch.path() + "/" + name;
        EXPECT_EQ(run("sox -q -n -r 44100 -c 2 -b 16 " + shellQuote(wav) +
                      " synth 1 sine 440 vol 0.5 && lame --quiet " + lameOptions + " " +
                      shellQuote(wav) + " " + shellQuote(mp3))
                      .first,
                  0);
        return mp3;
    }

    // Static, so all tests of this fixture share one bus daemon, while connections and service are
    // made anew for each test.
    static test_support::PrivateBus bus;
    test_support::ScratchFolder scratch;
    // QDBusConnection has no default constructor, so both members start with a handle that SetUp
    // replaces.
    QDBusConnection serviceBus{QString()};
    QDBusConnection clientBus{QString()};
    std::unique_ptr<MprisService> service;
    int64_t position = 0;
    Recorder changes;
    Recorder seeks;
    std::vector<Command> requested; // the service's commandRequested, in order
};

test_support::PrivateBus MprisServiceTest::bus;

} // namespace

TEST_F(MprisServiceTest, TheRootInterfaceNamesTheProgram) {
    const QDBusMessage reply = call(kProperties, QStringLiteral("GetAll"), {kRoot});
    ASSERT_EQ(reply.type(), QDBusMessage::ReplyMessage) << reply.errorMessage().toStdString();
    const QVariantMap all = qdbus_cast<QVariantMap>(reply.arguments().value(0));
    EXPECT_EQ(all.value("Identity").toString(), "Kestrune");
    EXPECT_EQ(all.value("DesktopEntry").toString(), "org.kestrune.Kestrune");
    EXPECT_TRUE(all.value("CanQuit").toBool());
    EXPECT_TRUE(all.value("CanRaise").toBool());
    EXPECT_FALSE(all.value("HasTrackList").toBool());
    EXPECT_EQ(qdbus_cast<QStringList>(all.value("SupportedUriSchemes")), QStringList{"file"});
    const QStringList types = qdbus_cast<QStringList>(all.value("SupportedMimeTypes"));
    for (const char* type : {"audio/mpeg", "audio/flac", "audio/x-opus+ogg", "audio/x-wavpack"})
        EXPECT_TRUE(types.contains(QString::fromLatin1(type))) << type;

    // By the time the reply is read the command has already been recorded, so no waiting is needed
    // here, unlike for Quit below.
    EXPECT_EQ(call(kRoot, "Raise").type(), QDBusMessage::ReplyMessage);
    EXPECT_EQ(requested, std::vector<Command>{Command::ShowWindow});
    // Quit is answered first; the program ends after.
    requested.clear();
    EXPECT_EQ(call(kRoot, "Quit").type(), QDBusMessage::ReplyMessage);
    EXPECT_TRUE(test_support::runUntil([&] { return !requested.empty(); }));
    EXPECT_EQ(requested, std::vector<Command>{Command::Exit});
}

TEST_F(MprisServiceTest, MetadataFollowsTheSongAndItsTags) {
    // No song yet: the reserved "no track" id.
    EXPECT_EQ(metadata().value("mpris:trackid").value<QDBusObjectPath>().path(),
              "/org/mpris/MediaPlayer2/TrackList/NoTrack");

    // Only the eight signature bytes are those of a PNG. The .png ending expected for the cover
    // below therefore cannot depend on decoding the picture.
    test_support::writeFile(scratch.path() + "/cover.png",
                            std::string("\x89PNG\r\n\x1a\n", 8) + "not really a picture");
    const std::string tagged =
        makeSong("tagged song.mp3", "--tt 'A Title' --ta 'An Artist' --tl 'An Album' --tn 3 --ti " +
                                        shellQuote(scratch.path() + "/cover.png"));
    const std::string untagged = scratch.path() + "/caf\xE9.mp3";
    // Encoded under a plain name and then renamed, which keeps the lone byte E9, not valid UTF-8,
    // out of the shell command.
    ASSERT_EQ(::rename(makeSong("plain.mp3", "").c_str(), untagged.c_str()), 0);

    service->setSong(tagged);
    // At once, before the tags: the file name. (Read from the service itself: a client's call
    // turns the event loop, in which a quick reader's tags may already arrive.)
    QVariantMap m = service->metadata();
    EXPECT_EQ(m.value("xesam:title").toString(), "tagged song.mp3");
    const QString firstId = m.value("mpris:trackid").value<QDBusObjectPath>().path();
    EXPECT_TRUE(firstId.startsWith("/org/kestrune/track/"));
    // Then the tags, announced.
    ASSERT_TRUE(test_support::runUntil([&] {
        // The poll that sees Metadata announced must also find the artist. An announcement with
        // the file name alone is used up without ending the wait.
        return announced().value("Metadata").isValid() &&
               metadata().value("xesam:artist").isValid();
    }));
    m = metadata();
    EXPECT_EQ(m.value("xesam:title").toString(), "A Title");
    EXPECT_EQ(qdbus_cast<QStringList>(m.value("xesam:artist")), QStringList{"An Artist"});
    EXPECT_EQ(m.value("xesam:album").toString(), "An Album");
    EXPECT_EQ(m.value("xesam:trackNumber").toInt(), 3);
    // The space in the name becomes %20. The folder is pasted in unescaped, so its path must not
    // need escaping.
    EXPECT_EQ(m.value("xesam:url").toString(),
              QString::fromStdString("file://" + scratch.path() + "/tagged%20song.mp3"));
    const QString art = m.value("mpris:artUrl").toString();
    ASSERT_TRUE(art.startsWith("file://")) << art.toStdString();
    EXPECT_TRUE(art.endsWith(".png"));
    EXPECT_FALSE(m.contains("mpris:length")); // not known yet

    // 61500 ms must appear as 61500000 microseconds. Knowing the length is also what turns CanSeek
    // on, and the track id must survive the change.
    service->setLength(61500);
    EXPECT_TRUE(test_support::runUntil([&] { return announced().value("CanSeek").toBool(); }));
    m = metadata();
    EXPECT_EQ(m.value("mpris:length").toLongLong(), 61500000);
    EXPECT_EQ(m.value("mpris:trackid").value<QDBusObjectPath>().path(), firstId);

    // The next song: a new id, its own name, nothing of the last one's tags or length.
    service->setSong(untagged);
    m = metadata();
    EXPECT_NE(m.value("mpris:trackid").value<QDBusObjectPath>().path(), firstId);
    // A title has to be valid text, so the byte E9 shows as U+FFFD, while the URL keeps it exactly
    // as %E9.
    EXPECT_EQ(m.value("xesam:title").toString(), QString::fromUtf8("caf\uFFFD.mp3"));
    EXPECT_EQ(m.value("xesam:url").toString(),
              QString::fromStdString("file://" + scratch.path() + "/caf%E9.mp3"));
    for (const char* gone : {"xesam:artist", "xesam:album", "mpris:artUrl", "mpris:length"})
        EXPECT_FALSE(m.contains(gone)) << gone;
    // The new song's length is unknown again, so seeking is withdrawn until setLength is called.
    EXPECT_FALSE(get(kPlayer, "CanSeek").toBool());
}

TEST_F(MprisServiceTest, PlayAndPauseOnlyWhenTheyChangeSomething) {
    using Commands = std::vector<Command>;
    struct Step {
        PlaybackStatus status;
        const char* method;
        Commands commands;
    };
    // Play asks for nothing while already playing, and Pause only acts on a playing song. From
    // Stopped, Play starts the song but Pause is left without effect.
    const Step steps[] = {
        {PlaybackStatus::Playing, "Play", {}},
        {PlaybackStatus::Playing, "Pause", {Command::Pause}},
        {PlaybackStatus::Paused, "Pause", {}},
        {PlaybackStatus::Paused, "Play", {Command::Play}},
        {PlaybackStatus::Stopped, "Play", {Command::Play}},
        {PlaybackStatus::Stopped, "Pause", {}},
    };
    for (const Step& s : steps) {
        SCOPED_TRACE(s.method);
        service->setPlaybackStatus(s.status);
        requested.clear();
        EXPECT_EQ(call(kPlayer, s.method).type(), QDBusMessage::ReplyMessage);
        EXPECT_EQ(requested, s.commands);
    }
    requested.clear();
    for (const char* method : {"PlayPause", "Next", "Previous", "Stop"})
        EXPECT_EQ(call(kPlayer, method).type(), QDBusMessage::ReplyMessage);
    // These four are passed on as they come, one command each and in the order of the calls; the
    // status left by the loop is Stopped.
    EXPECT_EQ(requested,
              (Commands{Command::PauseResume, Command::Next, Command::Previous, Command::Stop}));

    // The steps above announced Playing too. Without clearing, that old message could end the wait
    // below.
    changes.messages.clear();
    service->setPlaybackStatus(PlaybackStatus::Playing);
    EXPECT_TRUE(
        test_support::runUntil([&] { return announced().value("PlaybackStatus") == "Playing"; }));
    EXPECT_EQ(get(kPlayer, "PlaybackStatus").toString(), "Playing");
}

TEST_F(MprisServiceTest, SeeksAreCheckedAgainstTheLength) {
    QSignalSpy seek(service.get(), &MprisService::seekRequested);
    service->setSong(makeSong("s.mp3", ""));
    // Read once, as it stays the current track's id for the whole test; SetPosition compares
    // against it.
    const QString id = metadata().value("mpris:trackid").value<QDBusObjectPath>().path();

    // Unknown length: no seeking at all.
    EXPECT_EQ(call(kPlayer, "Seek", {qlonglong(1000000)}).type(), QDBusMessage::ReplyMessage);
    EXPECT_EQ(seek.count(), 0);

    // Sets the scene for the table: a song of 10 s standing at 3 s.
    service->setLength(10000);
    position = 3000;
    EXPECT_EQ(get(kPlayer, "Position").toLongLong(), 3000000);

    struct Case {
        const char* what;
        const char* method;
        QVariantList args;
        qint64 expected; // -1: no seek
        int nexts;
    };
    // Seek is relative: 3000 + 2000 gives 5000 ms, and 3000 - 5000 is raised to 0. Reaching the
    // end exactly, 3000 + 7000 = 10000, already means the next song, whereas SetPosition accepts
    // 10000000. One microsecond more is ignored, so the check cannot rest on milliseconds, where
    // 10000001 would round down to 10000. The extreme offsets guard against overflow: adding
    // 3000000 to 9223372036854000000 exceeds the 64-bit maximum.
    const Case cases[] = {
        {"forward", "Seek", {qlonglong(2000000)}, 5000, 0},
        {"back before the start", "Seek", {qlonglong(-5000000)}, 0, 0},
        {"past the end: the next song", "Seek", {qlonglong(7000000)}, -1, 1},
        {"the largest offset: the next song", "Seek", {qlonglong(INT64_MAX)}, -1, 1},
        {"a huge offset: the next song", "Seek", {qlonglong(9223372036854000000)}, -1, 1},
        {"the smallest offset: the start", "Seek", {qlonglong(INT64_MIN)}, 0, 0},
        {"to a place",
         "SetPosition",
         {QVariant::fromValue(QDBusObjectPath(id)), qlonglong(4000000)},
         4000,
         0},
        {"to the very end",
         "SetPosition",
         {QVariant::fromValue(QDBusObjectPath(id)), qlonglong(10000000)},
         10000,
         0},
        {"beyond the end",
         "SetPosition",
         {QVariant::fromValue(QDBusObjectPath(id)), qlonglong(10000001)},
         -1,
         0},
        {"before the start",
         "SetPosition",
         {QVariant::fromValue(QDBusObjectPath(id)), qlonglong(-1)},
         -1,
         0},
        {"the largest position",
         "SetPosition",
         {QVariant::fromValue(QDBusObjectPath(id)), qlonglong(INT64_MAX)},
         -1,
         0},
        {"the smallest position",
         "SetPosition",
         {QVariant::fromValue(QDBusObjectPath(id)), qlonglong(INT64_MIN)},
         -1,
         0},
        {"a stale track id",
         "SetPosition",
         {QVariant::fromValue(QDBusObjectPath("/org/kestrune/track/0")), qlonglong(4000000)},
         -1,
         0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        seek.clear();
        requested.clear();
        const QDBusMessage reply = call(kPlayer, c.method, c.args);
        // Ignored requests are answered normally too, not with an error.
        EXPECT_EQ(reply.type(), QDBusMessage::ReplyMessage) << reply.errorMessage().toStdString();
        // An ASSERT, because at(0) below must not be reached when the signal is missing.
        ASSERT_EQ(seek.count(), c.expected < 0 ? 0 : 1);
        if (c.expected >= 0) {
            EXPECT_EQ(seek.at(0).at(0).toLongLong(), c.expected);
        }
        // A vector of nexts copies of Next, thus empty for 0: a request leads to a seek, to the
        // next song or to nothing, never to both.
        EXPECT_EQ(requested, std::vector<Command>(c.nexts, Command::Next));
    }

    // The jump is told to clients in microseconds.
    service->notifySeeked(4250);
    ASSERT_TRUE(test_support::runUntil([&] { return !seeks.messages.empty(); }));
    EXPECT_EQ(seeks.messages.front().arguments().value(0).toLongLong(), 4250000);
}

TEST_F(MprisServiceTest, VolumeMapsOntoTheLevel) {
    // Hides the fixture's member of the same name; here it holds the level requests, not the
    // commands.
    QSignalSpy requested(service.get(), &MprisService::volumeRequested);
    // The value times 100 is rounded, not cut: 0.996 gives 99.6 and so 100, 0.004 gives 0. Values
    // outside 0 to 1 are limited, so 1.7 asks for 100 and -0.2 for 0.
    const std::pair<double, int> cases[] = {{0.5, 50}, {0.004, 0}, {0.996, 100}, {1.7, 100},
                                            {-0.2, 0}, {0.0, 0},   {0.333, 33}};
    for (const auto& [value, level] : cases) {
        SCOPED_TRACE(value);
        requested.clear();
        EXPECT_EQ(set("Volume", value).type(), QDBusMessage::ReplyMessage);
        ASSERT_EQ(requested.count(), 1);
        EXPECT_EQ(requested.at(0).at(0).toInt(), level);
    }
    changes.messages.clear();
    // The other direction: level 30 is announced and reads back as 0.3.
    service->setVolume(30);
    EXPECT_TRUE(test_support::runUntil([&] { return announced().value("Volume").isValid(); }));
    EXPECT_DOUBLE_EQ(get(kPlayer, "Volume").toDouble(), 0.3);
}

TEST_F(MprisServiceTest, OpenUriTakesLocalFilesOnly) {
    QSignalSpy open(service.get(), &MprisService::openFileRequested);
    EXPECT_EQ(call(kPlayer, "OpenUri", {QStringLiteral("file:///music/caf%E9%20x.mp3")}).type(),
              QDBusMessage::ReplyMessage);
    ASSERT_EQ(open.count(), 1);
    // Compared as bytes, because E9 alone would not survive a conversion to QString.
    EXPECT_EQ(open.at(0).at(0).toByteArray(), QByteArray("/music/caf\xE9 x.mp3"));

    // Another scheme; a path longer than a path can be (given plainly, or every byte
    // percent-encoded); a URI of a megabyte. The reply does not carry such a URI back.
    const QString longPath = QStringLiteral("/m/") + QString(PATH_MAX, u'a');
    // Three characters for every decoded byte: %61 is the letter a, so this decodes to the same
    // path as longPath. The limit must hold for the decoded path as well.
    const QString encodedPath = QStringLiteral("/m/") + QStringLiteral("%61").repeated(PATH_MAX);
    const struct {
        const char* what;
        QString uri;
    } refusedCases[] = {
        {"http", QStringLiteral("http://x/a.mp3")},
        {"a path of PATH_MAX bytes", QStringLiteral("file://") + longPath},
        {"a percent-encoded path of PATH_MAX bytes", QStringLiteral("file://") + encodedPath},
        {"a megabyte", QStringLiteral("file:///") + QString(1 << 20, u'b')},
    };
    for (const auto& c : refusedCases) {
        SCOPED_TRACE(c.what);
        const QDBusMessage refused = call(kPlayer, "OpenUri", {c.uri});
        EXPECT_EQ(refused.type(), QDBusMessage::ErrorMessage);
        EXPECT_EQ(refused.errorName(), "org.freedesktop.DBus.Error.InvalidArgs");
        // Shows that the message does not repeat the URI, which is a megabyte long in the last
        // case.
        EXPECT_LT(refused.errorMessage().size(), 200);
        // Still the one file accepted at the start, so a refused URI opens nothing.
        EXPECT_EQ(open.count(), 1);
    }
    // The longest path there can be is still taken.
    const QString longest = QStringLiteral("/m/") + QString(PATH_MAX - 4, u'c');
    EXPECT_EQ(call(kPlayer, "OpenUri", {QStringLiteral("file://") + longest}).type(),
              QDBusMessage::ReplyMessage);
    ASSERT_EQ(open.count(), 2);
    EXPECT_EQ(open.at(1).at(0).toByteArray().size(), PATH_MAX - 1);
}

#include "mpris_service_test.moc"
