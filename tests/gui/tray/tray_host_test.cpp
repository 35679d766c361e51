// The tray host watch against a StatusNotifierWatcher of the test's own on a bus of the test's
// own: a host that registers late, one that leaves (by the watcher's word, or with the watcher)
// and comes back, no host at all, and a watcher that does not answer. The XEmbed side needs an
// X server and a tray; the end-to-end tests drive it.

#include "tests/support/event_loop.h"
#include "tests/support/private_bus.h"
#include "gui/tray/tray_host.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusVariant>
#include <QDBusVirtualObject>
#include <QElapsedTimer>
#include <QGuiApplication>
#include <QSignalSpy>
#include <QTimer>
#include <atomic>
#include <cstdlib>
#include <gtest/gtest.h>
#include <memory>
#include <stdexcept>
#include <string>

namespace {

const QString kWatcherService = QStringLiteral("org.kde.StatusNotifierWatcher");
const QString kWatcherPath = QStringLiteral("/StatusNotifierWatcher");

// A bus daemon of the test's own, which starts no services on demand; the program's session
// bus is this one, and one QGuiApplication serves every test.
class BusAndApplication : public ::testing::Environment {
public:
    void SetUp() override {
        bus = std::make_unique<test_support::PrivateBus>();
        if (bus->address.empty())
            throw std::runtime_error("the bus daemon gave no address");
        ::setenv("DBUS_SESSION_BUS_ADDRESS", bus->address.c_str(), 1);
        app = new QGuiApplication(argc, argv);
    }
    void TearDown() override {
        delete app;
        bus.reset();
    }

private:
    int argc = 1;
    char name[16] = "tray_host_test";
    char* argv[2] = {name, nullptr};
    QGuiApplication* app = nullptr;
    std::unique_ptr<test_support::PrivateBus> bus;
};

const auto* const busAndApplication = ::testing::AddGlobalTestEnvironment(new BusAndApplication);

// The watcher's part the program relies on: the IsStatusNotifierHostRegistered property and
// the host signals. It may also be told to leave questions unanswered, as a hung panel does.
class FakeWatcher : public QDBusVirtualObject {
public:
    std::atomic<bool> host{false};
    std::atomic<bool> answers{true};

    FakeWatcher()
        : connection(QDBusConnection::connectToBus(QDBusConnection::SessionBus, "fake")) {}
    ~FakeWatcher() override {
        leave();
        QDBusConnection::disconnectFromBus("fake");
    }

    // Takes the watcher's name, with a host registered already or not (no signal: a panel
    // that is watcher and host at once comes so).
    void appear(bool withHost) {
        host = withHost;
        ASSERT_TRUE(connection.registerVirtualObject(kWatcherPath, this));
        ASSERT_TRUE(connection.registerService(kWatcherService));
    }
    void leave() {
        connection.unregisterService(kWatcherService);
        connection.unregisterObject(kWatcherPath);
    }
    void hostRegistered() {
        host = true;
        connection.send(QDBusMessage::createSignal(kWatcherPath, kWatcherService,
                                                   "StatusNotifierHostRegistered"));
    }
    void hostUnregistered() {
        host = false;
        connection.send(QDBusMessage::createSignal(kWatcherPath, kWatcherService,
                                                   "StatusNotifierHostUnregistered"));
    }

    QString introspect(const QString&) const override { return {}; }
    bool handleMessage(const QDBusMessage& message, const QDBusConnection& bus) override {
        if (message.interface() != "org.freedesktop.DBus.Properties" || message.member() != "Get")
            return false;
        if (!answers)
            return true; // never answered
        if (message.arguments().value(1).toString() != "IsStatusNotifierHostRegistered")
            return false;
        bus.send(message.createReply(QVariant::fromValue(QDBusVariant(bool(host)))));
        return true;
    }

private:
    QDBusConnection connection;
};

using test_support::runFor;

// Whether any of the watch's timers runs: none may while a host is there.
bool watchHasTimerRunning(const TrayHostWatch& watch) {
    for (const QTimer* timer : watch.findChildren<QTimer*>())
        if (timer->isActive())
            return true;
    return false;
}

} // namespace

TEST(TrayHostWatch, NoHostAtAllIsSaidOnceWhenTheFirstWaitEnds) {
    QElapsedTimer clock;
    clock.start();
    TrayHostWatch watch(TrayHost::None, 1000, 500);
    QSignalSpy noHost(&watch, &TrayHostWatch::noHost);
    QSignalSpy appeared(&watch, &TrayHostWatch::hostAppeared);
    ASSERT_TRUE(noHost.wait(10000));
    EXPECT_GE(clock.elapsed(), 900); // a coarse timer may end up to 5% early
    runFor(2000);
    EXPECT_EQ(noHost.count(), 1);
    EXPECT_EQ(appeared.count(), 0);
}

TEST(TrayHostWatch, AStatusNotifierHostThatComesLateIsSeenAtOnce) {
    struct Case {
        const char* how;
        bool watcherFirst; // the watcher comes first and its host registers later
    };
    for (const Case c : {Case{"host registers with a watcher already there", true},
                         Case{"watcher comes with its host", false}}) {
        SCOPED_TRACE(c.how);
        FakeWatcher watcher;
        TrayHostWatch watch(TrayHost::None, 8000, 500);
        QSignalSpy noHost(&watch, &TrayHostWatch::noHost);
        QSignalSpy appeared(&watch, &TrayHostWatch::hostAppeared);
        runFor(300);
        watcher.appear(!c.watcherFirst);
        if (c.watcherFirst) {
            runFor(300);
            EXPECT_EQ(appeared.count(), 0) << "a watcher without a host is no host";
            watcher.hostRegistered();
        }
        QElapsedTimer clock;
        clock.start();
        ASSERT_TRUE(appeared.wait(5000));
        EXPECT_LT(clock.elapsed(), 3000);
        EXPECT_EQ(appeared.at(0).at(0).value<TrayHost>(), TrayHost::StatusNotifier);
        EXPECT_FALSE(watchHasTimerRunning(watch));
        runFor(300);
        EXPECT_EQ(appeared.count(), 1);
        EXPECT_EQ(noHost.count(), 0);
    }
}

TEST(TrayHostWatch, AHostThatLeavesIsMissedAfterTheGraceAndFoundWhenItComesBack) {
    struct Case {
        const char* how;
        bool watcherLeavesToo; // the panel that was watcher and host ends
    };
    for (const Case c : {Case{"the watcher says the host left", false},
                         Case{"the watcher leaves the bus with its host", true}}) {
        SCOPED_TRACE(c.how);
        FakeWatcher watcher;
        watcher.appear(true);
        TrayHostWatch watch(TrayHost::StatusNotifier, 60000, 1000);
        QSignalSpy noHost(&watch, &TrayHostWatch::noHost);
        QSignalSpy appeared(&watch, &TrayHostWatch::hostAppeared);
        runFor(500);
        EXPECT_EQ(appeared.count(), 0) << "the host it started with is not new";
        EXPECT_FALSE(watchHasTimerRunning(watch));

        for (int round = 0; round < 2; ++round) {
            SCOPED_TRACE(round);
            QElapsedTimer clock;
            clock.start();
            if (c.watcherLeavesToo)
                watcher.leave();
            else
                watcher.hostUnregistered();
            ASSERT_TRUE(noHost.wait(10000));
            EXPECT_GE(clock.elapsed(), 900) << "no grace"; // the timer may end 5% early
            EXPECT_EQ(noHost.count(), 1);
            runFor(1500);
            EXPECT_EQ(noHost.count(), 1) << "said again without a host in between";

            if (c.watcherLeavesToo)
                watcher.appear(true);
            else
                watcher.hostRegistered();
            ASSERT_TRUE(appeared.wait(5000));
            EXPECT_EQ(appeared.at(0).at(0).value<TrayHost>(), TrayHost::StatusNotifier);
            EXPECT_FALSE(watchHasTimerRunning(watch));
            noHost.clear();
            appeared.clear();
        }
    }
}

TEST(TrayHostWatch, AWatcherThatDoesNotAnswerHoldsNothingUp) {
    FakeWatcher watcher;
    watcher.answers = false;
    watcher.appear(true);
    QElapsedTimer clock;
    clock.start();
    TrayHostWatch watch(TrayHost::None, 300, 300);
    QSignalSpy noHost(&watch, &TrayHostWatch::noHost);
    QSignalSpy appeared(&watch, &TrayHostWatch::hostAppeared);
    // The question is on its way for seconds; the event loop runs on, and the first wait ends
    // on time.
    ASSERT_TRUE(noHost.wait(10000));
    EXPECT_LT(clock.elapsed(), 1500);
    EXPECT_EQ(appeared.count(), 0);
    // The watcher answers again, and says its host is there.
    watcher.answers = true;
    watcher.hostRegistered();
    ASSERT_TRUE(appeared.wait(8000));
    EXPECT_EQ(appeared.at(0).at(0).value<TrayHost>(), TrayHost::StatusNotifier);
}
