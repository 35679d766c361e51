#include "gui/tray/tray_host.h"

#include <QAbstractNativeEventFilter>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusServiceWatcher>
#include <QDBusVariant>
#include <QGuiApplication>
#include <QTimer>
#include <cstdlib>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <xcb/xcb.h>
#include <xcb/xfixes.h>

namespace {

const char* const kWatcherService = "org.kde.StatusNotifierWatcher";
const char* const kWatcherPath = "/StatusNotifierWatcher";
// Long enough for a busy panel, short enough that a hung one holds nothing up for long.
constexpr int kWatcherAnswerMilliseconds = 2000;
// A watcher that did not answer is asked again after a while, a few times in a row at most.
constexpr int kAskAgainMilliseconds = 1000;
constexpr int kMostFailedAsks = 3;

QDBusMessage isHostRegisteredQuestion() {
    QDBusMessage get = QDBusMessage::createMethodCall(
        QString::fromLatin1(kWatcherService), QString::fromLatin1(kWatcherPath),
        QStringLiteral("org.freedesktop.DBus.Properties"), QStringLiteral("Get"));
    get << QString::fromLatin1(kWatcherService) << QStringLiteral("IsStatusNotifierHostRegistered");
    // A question to a name nobody owns must not start a service.
    get.setAutoStartService(false);
    return get;
}

bool statusNotifierHostRegistered() {
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected() || bus.interface() == nullptr)
        return false;
    // Asking the bus first: a call to a name nobody owns could start a service and wait.
    if (!bus.interface()->isServiceRegistered(QString::fromLatin1(kWatcherService)))
        return false;
    const QDBusMessage reply =
        bus.call(isHostRegisteredQuestion(), QDBus::Block, kWatcherAnswerMilliseconds);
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

xcb_connection_t* qtX11Connection() {
    auto* x11 = qGuiApp ? qGuiApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
    return x11 ? x11->connection() : nullptr;
}

// The tray's selection, _NET_SYSTEM_TRAY_S<screen>; XCB_ATOM_NONE when the server did not say.
xcb_atom_t traySelection(xcb_connection_t* connection) {
    const std::string name = "_NET_SYSTEM_TRAY_S" + std::to_string(displayScreen());
    std::unique_ptr<xcb_intern_atom_reply_t, decltype(&std::free)> atom(
        xcb_intern_atom_reply(
            connection,
            xcb_intern_atom(connection, 0, static_cast<uint16_t>(name.size()), name.c_str()),
            nullptr),
        &std::free);
    return atom ? atom->atom : xcb_atom_t{XCB_ATOM_NONE};
}

bool selectionOwned(xcb_connection_t* connection, xcb_atom_t selection) {
    std::unique_ptr<xcb_get_selection_owner_reply_t, decltype(&std::free)> owner(
        xcb_get_selection_owner_reply(connection, xcb_get_selection_owner(connection, selection),
                                      nullptr),
        &std::free);
    return owner && owner->owner != XCB_WINDOW_NONE;
}

bool xembedTrayPresent() {
    xcb_connection_t* connection = qtX11Connection();
    if (connection == nullptr)
        return false;
    const xcb_atom_t selection = traySelection(connection);
    return selection != XCB_ATOM_NONE && selectionOwned(connection, selection);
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

// Reads, on Qt's own X connection, the XFixes events of the tray's selection: a new owner, or
// the owner's window or connection gone. Qt sees the events too; its clipboard ignores
// selections other than its own.
class TrayHostWatch::SelectionOwnerFilter : public QAbstractNativeEventFilter {
public:
    SelectionOwnerFilter(xcb_connection_t* connection, xcb_window_t root, xcb_atom_t selection,
                         uint8_t firstEvent, std::function<void(bool)> ownerChanged)
        : connection(connection), root(root), selection(selection), firstEvent(firstEvent),
          ownerChanged(std::move(ownerChanged)) {}

    ~SelectionOwnerFilter() override {
        if (qGuiApp != nullptr && qtX11Connection() == connection) {
            xcb_xfixes_select_selection_input(connection, root, selection, 0);
            xcb_flush(connection);
        }
    }

    bool nativeEventFilter(const QByteArray& eventType, void* message, qintptr*) override {
        if (eventType != "xcb_generic_event_t")
            return false;
        const auto* event = static_cast<const xcb_generic_event_t*>(message);
        if ((event->response_type & 0x7f) != firstEvent + XCB_XFIXES_SELECTION_NOTIFY)
            return false;
        const auto* notify = reinterpret_cast<const xcb_xfixes_selection_notify_event_t*>(event);
        if (notify->selection == selection)
            ownerChanged(notify->subtype == XCB_XFIXES_SELECTION_EVENT_SET_SELECTION_OWNER &&
                         notify->owner != XCB_WINDOW_NONE);
        return false;
    }

private:
    xcb_connection_t* connection;
    xcb_window_t root;
    xcb_atom_t selection;
    uint8_t firstEvent;
    std::function<void(bool)> ownerChanged;
};

TrayHostWatch::TrayHostWatch(TrayHost current, int firstWait, int graceMilliseconds,
                             QObject* parent)
    : QObject(parent), noHostTimer(new QTimer(this)), lastHost(current),
      statusNotifierHost(current == TrayHost::StatusNotifier),
      xembedTray(current == TrayHost::XEmbed), grace(graceMilliseconds) {
    noHostTimer->setSingleShot(true);
    connect(noHostTimer, &QTimer::timeout, this, &TrayHostWatch::waitedForHost);
    if (current == TrayHost::None)
        noHostTimer->start(firstWait);
    followXEmbedTray();
    followStatusNotifierHosts();
}

TrayHostWatch::~TrayHostWatch() = default;

void TrayHostWatch::followStatusNotifierHosts() {
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected())
        return;
    auto* watcherName = new QDBusServiceWatcher(QString::fromLatin1(kWatcherService), bus,
                                                QDBusServiceWatcher::WatchForOwnerChange, this);
    connect(watcherName, &QDBusServiceWatcher::serviceOwnerChanged, this,
            [this](const QString&, const QString&, const QString& newOwner) {
                if (newOwner.isEmpty()) {
                    statusNotifierHost = false;
                    settle();
                } else {
                    askWatcher(); // a new watcher may come with its host already registered
                }
            });
    // From whichever watcher sends them: the one on the bus now may differ from the first.
    for (const char* signal : {"StatusNotifierHostRegistered", "StatusNotifierHostUnregistered"})
        bus.connect(QString(), QString::fromLatin1(kWatcherPath),
                    QString::fromLatin1(kWatcherService), QString::fromLatin1(signal), this,
                    SLOT(askWatcher()));
    // What changed between the look at start and now.
    askWatcher();
}

void TrayHostWatch::followXEmbedTray() {
    xcb_connection_t* connection = qtX11Connection();
    if (connection == nullptr)
        return;
    // Qt has set up XFixes on its connection (its clipboard uses it); without the extension
    // the tray is known only as it was at start.
    const xcb_query_extension_reply_t* xfixes = xcb_get_extension_data(connection, &xcb_xfixes_id);
    if (xfixes == nullptr || !xfixes->present)
        return;
    const int screenNumber = displayScreen();
    xcb_screen_iterator_t screens = xcb_setup_roots_iterator(xcb_get_setup(connection));
    for (int i = 0; i < screenNumber && screens.rem > 0; ++i)
        xcb_screen_next(&screens);
    if (screens.rem == 0)
        return;
    const xcb_window_t root = screens.data->root;
    const xcb_atom_t selection = traySelection(connection);
    if (selection == XCB_ATOM_NONE)
        return;
    xcb_xfixes_select_selection_input(connection, root, selection,
                                      XCB_XFIXES_SELECTION_EVENT_MASK_SET_SELECTION_OWNER |
                                          XCB_XFIXES_SELECTION_EVENT_MASK_SELECTION_WINDOW_DESTROY |
                                          XCB_XFIXES_SELECTION_EVENT_MASK_SELECTION_CLIENT_CLOSE);
    selectionFilter = std::make_unique<SelectionOwnerFilter>(
        connection, root, selection, xfixes->first_event, [this](bool owned) {
            // Acted on after Qt has handled the event: a new icon is not made inside it.
            QMetaObject::invokeMethod(
                this,
                [this, owned] {
                    xembedTray = owned;
                    settle();
                },
                Qt::QueuedConnection);
        });
    QCoreApplication::instance()->installNativeEventFilter(selectionFilter.get());
    // The owner now, asked after the events were asked for, so that no change falls between.
    xembedTray = selectionOwned(connection, selection);
    // Told once the caller has connected to the signals.
    QMetaObject::invokeMethod(this, &TrayHostWatch::settle, Qt::QueuedConnection);
}

void TrayHostWatch::askWatcher() {
    if (asking) {
        askAgain = true;
        return;
    }
    QDBusConnection bus = QDBusConnection::sessionBus();
    asking = true;
    auto* call = new QDBusPendingCallWatcher(
        bus.asyncCall(isHostRegisteredQuestion(), kWatcherAnswerMilliseconds), this);
    connect(call, &QDBusPendingCallWatcher::finished, this, &TrayHostWatch::watcherAnswered);
}

void TrayHostWatch::watcherAnswered(QDBusPendingCallWatcher* call) {
    call->deleteLater();
    asking = false;
    if (std::exchange(askAgain, false)) {
        askWatcher();
        return;
    }
    const QDBusMessage reply = call->reply();
    const bool answered = reply.type() == QDBusMessage::ReplyMessage;
    statusNotifierHost =
        answered && reply.arguments().value(0).value<QDBusVariant>().variant().toBool();
    settle();
    const QDBusError::ErrorType error = call->error().type();
    if (answered || (error != QDBusError::NoReply && error != QDBusError::Timeout)) {
        failedAsks = 0;
    } else if (++failedAsks < kMostFailedAsks) {
        // A watcher too busy to answer in time: asked again, a little later.
        QTimer::singleShot(kAskAgainMilliseconds, this, [this] {
            if (!asking)
                askWatcher();
        });
    }
}

void TrayHostWatch::settle() {
    const TrayHost host = statusNotifierHost ? TrayHost::StatusNotifier
                          : xembedTray       ? TrayHost::XEmbed
                                             : TrayHost::None;
    const TrayHost before = std::exchange(lastHost, host);
    if (host != TrayHost::None) {
        noHostTimer->stop();
        noHostSaid = false;
        if (host != before)
            emit hostAppeared(host);
    } else if (before != TrayHost::None) {
        noHostTimer->start(grace);
    }
}

void TrayHostWatch::waitedForHost() {
    if (lastHost != TrayHost::None || noHostSaid)
        return;
    noHostSaid = true;
    emit noHost();
}
