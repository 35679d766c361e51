// The desktop's media controls as a view of the controller: the player's reports, through the
// controller, become the PropertiesChanged signals a client on the bus receives, one for each
// change a client must learn of and none for reports that change nothing it sees (the time,
// the stream, what the window shows of the state).

#include "gui/media_controls/mpris_service.h"
#include "gui/shell/commands.h"
#include "gui/wiring/media_controls.h"
#include "player/core/player_controller.h"
#include "support/application_environment.h"
#include "support/scratch_folder.h"
#include "tests/support/fake_engine.h"
#include "tests/support/private_bus.h"

#include <QCoreApplication>
#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusPendingCall>
#include <QDBusVariant>
#include <QElapsedTimer>
#include <QSignalSpy>
#include <algorithm>
#include <functional>
#include <gtest/gtest.h>
#include <memory>
#include <string>
#include <vector>

using kestrune::desktop::MprisService;
using kestrune::engine::Notification;

namespace {

const auto* const qtApplication = test_support::addApplicationEnvironment<QCoreApplication>();

const QString kService = QString::fromLatin1(MprisService::ServiceName);
const QString kPath = QString::fromLatin1(MprisService::ObjectPath);
const QString kProperties = QStringLiteral("org.freedesktop.DBus.Properties");

// Each PropertiesChanged a client received, written as its properties in order of name, with
// the values that tell the steps apart: "Metadata(length=N)", "PlaybackStatus=Paused".
class Recorder : public QObject {
    Q_OBJECT
public:
    std::vector<std::string> received;
public slots:
    void record(const QDBusMessage& m) {
        const QVariantMap props = qdbus_cast<QVariantMap>(m.arguments().value(1));
        std::string line;
        for (auto it = props.begin(); it != props.end(); ++it) {
            line += line.empty() ? "" : " ";
            line += it.key().toStdString();
            if (it.key() == "PlaybackStatus")
                line += "=" + it.value().toString().toStdString();
            if (it.key() == "Metadata") {
                const QVariantMap metadata = qdbus_cast<QVariantMap>(it.value());
                line += "(length=" +
                        std::to_string(metadata.value("mpris:length").toLongLong() / 1000) + ")";
            }
        }
        received.push_back(line);
    }
};

class MediaControlsTest : public ::testing::Test {
public: // the steps' table reaches in
    void SetUp() override {
        ASSERT_FALSE(bus.address.empty());
        serviceBus = QDBusConnection::connectToBus(QString::fromStdString(bus.address),
                                                   QStringLiteral("service"));
        clientBus = QDBusConnection::connectToBus(QString::fromStdString(bus.address),
                                                  QStringLiteral("client"));
        ASSERT_TRUE(serviceBus.isConnected() && clientBus.isConnected());

        PlayerControllerSetup setup;
        setup.appFolder = scratch.path() + "/";
        setup.engineFactory = kestrune_test::fakeEngineFactory(engine);
        controller = std::make_unique<PlayerController>(std::move(setup));
        controller->Create();
        mpris = std::make_unique<MprisService>(scratch.path() + "/covers");
        ASSERT_TRUE(mpris->registerOn(serviceBus));
        commands = std::make_unique<CommandDispatcher>(*controller);
        connectMediaControls(*mpris, *controller, *commands, [](const std::string&) {});
        clientBus.connect(kService, kPath, kProperties, QStringLiteral("PropertiesChanged"),
                          &changes, SLOT(record(QDBusMessage)));
        settle();
        changes.received.clear();
    }

    void TearDown() override {
        mpris.reset();
        commands.reset();
        controller.reset();
        QDBusConnection::disconnectFromBus(QStringLiteral("service"));
        QDBusConnection::disconnectFromBus(QStringLiteral("client"));
    }

    // Until what the step changed has reached the client. The service sends its changes at a
    // turn of its event loop, which may come after it answers a call made at once; a second
    // call, made once the first was answered, is answered after them, and the bus keeps the
    // order of what one connection sends.
    void settle() {
        for (int round = 0; round < 2; ++round) {
            QDBusMessage ping = QDBusMessage::createMethodCall(kService, kPath, kProperties,
                                                               QStringLiteral("GetAll"));
            ping.setArguments({QStringLiteral("org.mpris.MediaPlayer2.Player")});
            QDBusPendingCall pending = clientBus.asyncCall(ping, 5000);
            QElapsedTimer clock;
            clock.start();
            while (!pending.isFinished() && clock.elapsed() < 6000)
                QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
            ASSERT_TRUE(pending.isFinished());
        }
        QCoreApplication::processEvents();
    }

    // A song started by the controller, once its tags have been read (a missing file reads
    // as one without tags).
    void startSong(const std::function<void()>& command) {
        QSignalSpy described(mpris.get(), &MprisService::songDescribed);
        command();
        ASSERT_TRUE(described.wait(5000));
    }

    // The length as the engine reports it and publishes it.
    void reportLength(int64_t milliseconds) {
        engine->position = {engine->lastSerial, 0, milliseconds};
        report(Notification::Kind::StreamDuration, [milliseconds](Notification& n) {
            n.duration = static_cast<uint32_t>(milliseconds / 1000);
            n.lengthMs = milliseconds;
        });
    }

    void report(Notification::Kind kind, const std::function<void(Notification&)>& set = {}) {
        Notification n;
        n.kind = kind;
        n.serial = engine->lastSerial;
        if (set)
            set(n);
        controller->audioPlayer()->handleNotification(n);
    }
    void reportState(int state) {
        report(Notification::Kind::PlayerState, [state](Notification& n) { n.state = state; });
    }

    test_support::PrivateBus bus;
    test_support::ScratchFolder scratch;
    QDBusConnection serviceBus{QString()};
    QDBusConnection clientBus{QString()};
    std::shared_ptr<kestrune_test::EngineRecord> engine =
        std::make_shared<kestrune_test::EngineRecord>();
    std::unique_ptr<PlayerController> controller;
    std::unique_ptr<CommandDispatcher> commands;
    std::unique_ptr<MprisService> mpris;
    Recorder changes;
};

TEST_F(MediaControlsTest, EachReportAClientSeesIsOneSignalAndTheOthersNone) {
    struct Step {
        const char* what;
        std::function<void(MediaControlsTest&)> run;
        std::vector<std::string> expected;
    };
    const std::string song = scratch.path() + "/song.mp3";
    const Step steps[] = {
        {"a song starts",
         [&](MediaControlsTest& t) { t.startSong([&] { t.controller->PlayFile(song); }); },
         {"Metadata(length=0)"}},
        {"its length",
         [](MediaControlsTest& t) { t.reportLength(125480); },
         {"CanSeek Metadata(length=125480)"}},
        {"it plays", [](MediaControlsTest& t) { t.reportState(1); }, {"PlaybackStatus=Playing"}},
        {"the time, the place and the stream",
         [](MediaControlsTest& t) {
             t.report(Notification::Kind::InputTimecode, [](Notification& n) { n.seconds = 3; });
             t.report(Notification::Kind::InputPosition, [](Notification& n) {
                 n.offset = 240;
                 n.range = 10000;
             });
             t.report(Notification::Kind::StreamParameters, [](Notification& n) {
                 n.bitrate = 128;
                 n.frequency = 44100;
                 n.channels = 2;
             });
         },
         {}},
        {"pause, shown before the engine answers",
         [](MediaControlsTest& t) { t.controller->pauseResume(); },
         {}},
        {"the engine paused",
         [](MediaControlsTest& t) { t.reportState(2); },
         {"PlaybackStatus=Paused"}},
        {"the same song again",
         [](MediaControlsTest& t) { t.startSong([&] { t.controller->Again(); }); },
         {"CanSeek Metadata(length=0)"}},
        {"its length again",
         [](MediaControlsTest& t) { t.reportLength(125480); },
         {"CanSeek Metadata(length=125480)"}},
        {"it ends", [](MediaControlsTest& t) { t.reportState(3); }, {}},
        {"it stops", [](MediaControlsTest& t) { t.reportState(0); }, {"PlaybackStatus=Stopped"}},
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(step.what);
        step.run(*this);
        settle();
        // A song's tags are read on a thread of their own: they come in a signal of their own
        // or, read quickly, in the song's own.
        std::vector<std::string>& got = changes.received;
        for (size_t i = 1; i < got.size(); ++i)
            if (got[i] == "Metadata(length=0)" &&
                got[i - 1].find("Metadata(length=0)") != std::string::npos)
                got.erase(got.begin() + static_cast<std::ptrdiff_t>(i--));
        EXPECT_EQ(got, step.expected);
        changes.received.clear();
    }
}

} // namespace

#include "media_controls_test.moc"
