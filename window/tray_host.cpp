#include "window/tray_host.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusVariant>
#include <QDateTime>
#include <QGuiApplication>
#include <QTimer>
#include <algorithm>
#include <cstdlib>
#include <string>
#include <utility>
#include <xcb/xcb.h>

namespace {

const char* const kWatcherService = "org.kde.StatusNotifierWatcher";

bool statusNotifierHostRegistered() {
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected() || bus.interface() == nullptr)
        return false;
    // Asking the bus first: a call to a name nobody owns could start a service and wait.
    if (!bus.interface()->isServiceRegistered(QString::fromLatin1(kWatcherService)))
        return false;
    QDBusMessage get = QDBusMessage::createMethodCall(
        QString::fromLatin1(kWatcherService), QStringLiteral("/StatusNotifierWatcher"),
        QStringLiteral("org.freedesktop.DBus.Properties"), QStringLiteral("Get"));
    get << QString::fromLatin1(kWatcherService) << QStringLiteral("IsStatusNotifierHostRegistered");
    const QDBusMessage reply = bus.call(get, QDBus::Block, 2000);
    return reply.type() == QDBusMessage::ReplyMessage &&
           reply.arguments().value(0).value<QDBusVariant>().variant().toBool();
}

// The screen number of $DISPLAY (":0.1" is screen 1), 0 when none is given.
int displayScreen() {
    const char* display = std::getenv("DISPLAY");
    if (display == nullptr)
        return 0;
    const std::string text(display);
    const size_t colon = text.rfind(':');
    const size_t dot = text.find('.', colon == std::string::npos ? 0 : colon);
    return dot == std::string::npos ? 0 : std::atoi(text.c_str() + dot + 1);
}

bool xembedTrayPresent() {
    auto* x11 = qGuiApp ? qGuiApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
    xcb_connection_t* connection = x11 ? x11->connection() : nullptr;
    if (connection == nullptr)
        return false;
    const std::string name = "_NET_SYSTEM_TRAY_S" + std::to_string(displayScreen());
    xcb_intern_atom_reply_t* atom = xcb_intern_atom_reply(
        connection,
        xcb_intern_atom(connection, 0, static_cast<uint16_t>(name.size()), name.c_str()), nullptr);
    if (atom == nullptr)
        return false;
    xcb_get_selection_owner_reply_t* owner = xcb_get_selection_owner_reply(
        connection, xcb_get_selection_owner(connection, atom->atom), nullptr);
    const bool present = owner != nullptr && owner->owner != XCB_WINDOW_NONE;
    std::free(owner);
    std::free(atom);
    return present;
}

} // namespace

TrayHost currentTrayHost() {
    if (statusNotifierHostRegistered())
        return TrayHost::StatusNotifier;
    if (xembedTrayPresent())
        return TrayHost::XEmbed;
    return TrayHost::None;
}

bool canLookForTrayHost() {
    const QString platform = QGuiApplication::platformName();
    if (platform == QLatin1String("xcb"))
        return true;
    return platform.startsWith(QLatin1String("wayland")) &&
           QDBusConnection::sessionBus().isConnected();
}

namespace {
// Often while none has ever been seen, so that the icon comes soon after a panel starts; about
// once a second while none is there after one was; and while a host is there, only as often
// as noticing its end within the grace needs, since each look asks the bus and the X server
// and wakes the hidden player's threads several times.
constexpr int kLookWhileWaitingMilliseconds = 250;
constexpr int kLookWithoutHostMilliseconds = 1000;
constexpr int kLookWithHostMilliseconds = 4000;
} // namespace

TrayHostWatch::TrayHostWatch(TrayHost current, int firstWait, int graceMilliseconds,
                             QObject* parent)
    : QObject(parent), timer(new QTimer(this)), lastHost(current),
      lastSeen(QDateTime::currentMSecsSinceEpoch()),
      waitForHost(current == TrayHost::None ? firstWait : graceMilliseconds),
      grace(graceMilliseconds) {
    timer->setInterval(current == TrayHost::None ? kLookWhileWaitingMilliseconds
                                                 : std::min(kLookWithHostMilliseconds,
                                                            std::max(graceMilliseconds / 2, 1)));
    connect(timer, &QTimer::timeout, this, &TrayHostWatch::look);
    timer->start();
}

void TrayHostWatch::look() {
    const TrayHost host = currentTrayHost();
    const qint64 now = QDateTime::currentMSecsSinceEpoch();
    const TrayHost before = std::exchange(lastHost, host);
    if (host != TrayHost::None) {
        lastSeen = now;
        waitForHost = grace;
        noHostSaid = false;
        timer->setInterval(std::min(kLookWithHostMilliseconds, std::max(grace / 2, 1)));
        if (host != before)
            emit hostAppeared(host);
    } else if (before != TrayHost::None) {
        timer->setInterval(kLookWithoutHostMilliseconds);
    }
    if (host == TrayHost::None && !noHostSaid && now - lastSeen >= waitForHost) {
        noHostSaid = true;
        emit noHost();
    }
}
