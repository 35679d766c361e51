// The item lives at /StatusNotifierItem under a name of its own
// (org.kde.StatusNotifierItem-PID-N), the menu at /MenuBar. Hosts read the properties when
// told by the New* signals; pictures go as ARGB32 in network byte order, in the sizes panels
// draw.

#include "gui/tray/status_notifier_item.h"

#include "gui/tray/dbus_menu.h"

#include <QCoreApplication>
#include <QDBusAbstractAdaptor>
#include <QDBusArgument>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusMetaType>
#include <QDBusObjectPath>
#include <QDBusServiceWatcher>
#include <QImage>
#include <QMenu>
#include <QPixmap>
#include <QtEndian>
#include <algorithm>
#include <cstdlib>

namespace {

const char* const kWatcherService = "org.kde.StatusNotifierWatcher";
const char* const kItemPath = "/StatusNotifierItem";
const char* const kMenuPath = "/MenuBar";
// One notch of a wheel, in the units hosts pass on (eighths of a degree).
constexpr int kNotchDelta = 120;
// The volume runs 0..100 in steps of 10: more notches than this change nothing more.
constexpr int kMostNotches = 10;

struct SniIcon {
    int width = 0;
    int height = 0;
    QByteArray argb; // network byte order
};
using SniIconList = QList<SniIcon>;

struct SniToolTip {
    QString iconName;
    SniIconList icons;
    QString title;
    QString text;
};

} // namespace

Q_DECLARE_METATYPE(SniIcon)
Q_DECLARE_METATYPE(SniToolTip)

namespace {

QDBusArgument& operator<<(QDBusArgument& arg, const SniIcon& icon) {
    arg.beginStructure();
    arg << icon.width << icon.height << icon.argb;
    arg.endStructure();
    return arg;
}

const QDBusArgument& operator>>(const QDBusArgument& arg, SniIcon& icon) {
    arg.beginStructure();
    arg >> icon.width >> icon.height >> icon.argb;
    arg.endStructure();
    return arg;
}

QDBusArgument& operator<<(QDBusArgument& arg, const SniToolTip& tip) {
    arg.beginStructure();
    arg << tip.iconName << tip.icons << tip.title << tip.text;
    arg.endStructure();
    return arg;
}

const QDBusArgument& operator>>(const QDBusArgument& arg, SniToolTip& tip) {
    arg.beginStructure();
    arg >> tip.iconName >> tip.icons >> tip.title >> tip.text;
    arg.endStructure();
    return arg;
}

void registerTypes() {
    static const bool done = [] {
        qDBusRegisterMetaType<SniIcon>();
        qDBusRegisterMetaType<SniIconList>();
        qDBusRegisterMetaType<SniToolTip>();
        return true;
    }();
    (void)done;
}

SniIconList pixmaps(const QIcon& icon) {
    SniIconList list;
    if (icon.isNull())
        return list;
    // Up to 64 pixels: the 32-pixel icon of a panel at a scale factor of 2.
    for (const int size : {16, 22, 24, 32, 48, 64}) {
        const QImage image = icon.pixmap(size, size)
                                 .toImage()
                                 .scaled(size, size, Qt::KeepAspectRatio, Qt::SmoothTransformation)
                                 .convertToFormat(QImage::Format_ARGB32);
        if (image.isNull())
            continue;
        SniIcon one{image.width(), image.height(), {}};
        one.argb.resize(static_cast<qsizetype>(image.width()) * image.height() * 4);
        auto* out = reinterpret_cast<uchar*>(one.argb.data());
        for (int y = 0; y < image.height(); ++y) {
            const auto* row = reinterpret_cast<const quint32*>(image.constScanLine(y));
            for (int x = 0; x < image.width(); ++x, out += 4)
                qToBigEndian<quint32>(row[x], out);
        }
        list.append(one);
    }
    return list;
}

int nextItemNumber() {
    static int number = 0;
    return ++number;
}

} // namespace

int scrollNotches(int delta, const QString& orientation) {
    if (delta == 0 || orientation.compare(QLatin1String("vertical"), Qt::CaseInsensitive) != 0)
        return 0;
    // In 64 bits: the magnitude of INT_MIN does not fit an int.
    const qint64 size = std::abs(static_cast<qint64>(delta));
    // Hosts built on Qt pass the wheel's angle, positive up: KDE Plasma as "Vertical", LXQt as
    // "vertical", in eighths of a degree (120 a notch). GTK's hosts pass "vertical" with a few
    // of their toolkit's scroll units, positive down, one call a notch: xfce4-panel 1 on X11,
    // waybar 2 for libinput's 15 degrees on Wayland, GNOME's AppIndicator extension 1.
    if (orientation == QLatin1String("Vertical") || size >= kNotchDelta) {
        const int notches =
            static_cast<int>(std::clamp<qint64>(size / kNotchDelta, 1, kMostNotches));
        return delta > 0 ? notches : -notches;
    }
    return delta < 0 ? 1 : -1;
}

// The interface as hosts call it.
class StatusNotifierItemAdaptor : public QDBusAbstractAdaptor {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.kde.StatusNotifierItem")
    Q_PROPERTY(QString Category READ category)
    Q_PROPERTY(QString Id READ id)
    Q_PROPERTY(QString Title READ id)
    Q_PROPERTY(QString Status READ status)
    Q_PROPERTY(int WindowId READ windowId)
    Q_PROPERTY(QString IconName READ noName)
    Q_PROPERTY(SniIconList IconPixmap READ iconPixmap)
    Q_PROPERTY(QString OverlayIconName READ noName)
    Q_PROPERTY(SniIconList OverlayIconPixmap READ noPixmap)
    Q_PROPERTY(QString AttentionIconName READ noName)
    Q_PROPERTY(SniIconList AttentionIconPixmap READ noPixmap)
    Q_PROPERTY(QString AttentionMovieName READ noName)
    Q_PROPERTY(SniToolTip ToolTip READ toolTip)
    Q_PROPERTY(bool ItemIsMenu READ itemIsMenu)
    Q_PROPERTY(QDBusObjectPath Menu READ menu)

public:
    explicit StatusNotifierItemAdaptor(StatusNotifierItem* item)
        : QDBusAbstractAdaptor(item), item(item) {
        setAutoRelaySignals(false);
        connect(item, &StatusNotifierItem::iconChanged, this, [this] {
            emit NewIcon();
            emit NewToolTip(); // the tooltip shows the same picture
        });
        connect(item, &StatusNotifierItem::toolTipChanged, this,
                &StatusNotifierItemAdaptor::NewToolTip);
    }

    QString category() const { return QStringLiteral("ApplicationStatus"); }
    QString id() const { return item->id(); }
    QString status() const { return QStringLiteral("Active"); }
    int windowId() const { return 0; }
    QString noName() const { return {}; }
    SniIconList noPixmap() const { return {}; }
    SniIconList iconPixmap() const { return pixmaps(item->icon()); }
    SniToolTip toolTip() const {
        const QString text = item->toolTip();
        const qsizetype lineEnd = text.indexOf(u'\n');
        QString rest = lineEnd < 0 ? QString() : text.mid(lineEnd + 1);
        if (!item->toolTipDetail().isEmpty())
            rest = rest.isEmpty() ? item->toolTipDetail() : item->toolTipDetail() + "\n" + rest;
        return SniToolTip{QString(), pixmaps(item->icon()),
                          lineEnd < 0 ? text.trimmed() : text.left(lineEnd).trimmed(), rest};
    }
    bool itemIsMenu() const { return false; }
    QDBusObjectPath menu() const { return QDBusObjectPath(item->menuPath()); }

public slots:
    void Activate(int x, int y) {
        if (item->OnActivate)
            item->OnActivate(x, y);
    }
    void SecondaryActivate(int x, int y) {
        if (item->OnSecondaryActivate)
            item->OnSecondaryActivate(x, y);
    }
    void ContextMenu(int x, int y) {
        if (item->OnContextMenu)
            item->OnContextMenu(x, y);
    }
    void Scroll(int delta, const QString& orientation) {
        const int notches = scrollNotches(delta, orientation);
        if (notches != 0 && item->OnScroll)
            item->OnScroll(notches);
    }

signals:
    void NewTitle();
    void NewIcon();
    void NewAttentionIcon();
    void NewOverlayIcon();
    void NewToolTip();
    void NewStatus(const QString& status);

private:
    StatusNotifierItem* item;
};

StatusNotifierItem::StatusNotifierItem(const QString& id, QDBusConnection bus)
    : Bus(std::move(bus)), Id(id) {
    registerTypes();
    new StatusNotifierItemAdaptor(this);
    if (!Bus.isConnected())
        return;
    ServiceName = QStringLiteral("org.kde.StatusNotifierItem-%1-%2")
                      .arg(QCoreApplication::applicationPid())
                      .arg(nextItemNumber());
    Registered =
        Bus.registerObject(QString::fromLatin1(kItemPath), this, QDBusConnection::ExportAdaptors) &&
        Bus.registerService(ServiceName);
    if (!Registered)
        return;
    // A panel that starts (again) after us gets the item too.
    auto* watcher = new QDBusServiceWatcher(QString::fromLatin1(kWatcherService), Bus,
                                            QDBusServiceWatcher::WatchForRegistration, this);
    connect(watcher, &QDBusServiceWatcher::serviceRegistered, this,
            &StatusNotifierItem::registerWithWatcher);
    registerWithWatcher();
}

StatusNotifierItem::~StatusNotifierItem() {
    Menu.reset();
    if (!Bus.isConnected())
        return;
    Bus.unregisterObject(QString::fromLatin1(kItemPath));
    if (!ServiceName.isEmpty())
        Bus.unregisterService(ServiceName);
}

void StatusNotifierItem::registerWithWatcher() {
    if (!Registered)
        return;
    QDBusMessage call = QDBusMessage::createMethodCall(
        QString::fromLatin1(kWatcherService), QStringLiteral("/StatusNotifierWatcher"),
        QString::fromLatin1(kWatcherService), QStringLiteral("RegisterStatusNotifierItem"));
    call << ServiceName;
    // Not waited for: a watcher that hangs must not hang the player.
    Bus.asyncCall(call);
}

void StatusNotifierItem::setIcon(const QIcon& icon) {
    Icon = icon;
    emit iconChanged();
}

void StatusNotifierItem::setToolTip(const QString& text) {
    if (text == ToolTip)
        return;
    ToolTip = text;
    emit toolTipChanged();
}

void StatusNotifierItem::setToolTipDetail(const QString& text) {
    if (text == ToolTipDetail)
        return;
    ToolTipDetail = text;
    emit toolTipChanged();
}

void StatusNotifierItem::setMenu(QMenu* menu) {
    Menu.reset();
    if (menu != nullptr && Registered)
        Menu = std::make_unique<DBusMenuExporter>(*menu, Bus, QString::fromLatin1(kMenuPath));
}

QString StatusNotifierItem::menuPath() const {
    return Menu && Menu->registered() ? Menu->path() : QStringLiteral("/NO_DBUSMENU");
}

#include "status_notifier_item.moc"
