#pragma once
// StatusNotifierItem: the tray icon as an org.kde.StatusNotifierItem of our own on the session
// bus, with its menu exported as com.canonical.dbusmenu, for the hosts that speak it (KDE,
// Xfce, LXQt, waybar, GNOME's AppIndicator extension). Unlike the toolkit's item it answers
// the host's Scroll and SecondaryActivate. It registers with the StatusNotifierWatcher and
// again whenever a watcher appears (a panel restarted). UI thread only.

#include <QDBusConnection>
#include <QIcon>
#include <QObject>
#include <QString>
#include <functional>
#include <memory>

class DBusMenuExporter;
class QMenu;

class StatusNotifierItem : public QObject {
    Q_OBJECT
public:
    // id: the item's Id and Title. Puts the item on bus and asks the watcher to show it.
    StatusNotifierItem(const QString& id, QDBusConnection bus = QDBusConnection::sessionBus());
    ~StatusNotifierItem() override; // takes the item off the bus: hosts drop it

    // The object and its name are on the bus.
    bool registered() const { return Registered; }
    QString serviceName() const { return ServiceName; }

    void setIcon(const QIcon& icon);
    QIcon icon() const { return Icon; }
    // The first line is the tooltip's title, the rest its text.
    void setToolTip(const QString& text);
    QString toolTip() const { return ToolTip; }
    // A last line of the tooltip's text, set apart from the tooltip (empty: none).
    void setToolTipDetail(const QString& text);
    QString toolTipDetail() const { return ToolTipDetail; }
    // Exported as the item's menu; nullptr: none. The menu must outlive the item.
    void setMenu(QMenu* menu);

    // The host's requests, with the screen point it gives (not to be trusted).
    std::function<void(int x, int y)> OnActivate;          // a left click
    std::function<void(int x, int y)> OnSecondaryActivate; // a middle click
    std::function<void(int x, int y)> OnContextMenu;       // a host that wants us to show the menu
    // The wheel: notches up (positive) or down, from the host's delta as scrollNotches reads it.
    std::function<void(int notches)> OnScroll;

    // ---- for the adaptor
    QString id() const { return Id; }
    QString menuPath() const;
    void registerWithWatcher();

signals:
    void iconChanged();
    void toolTipChanged();

private:
    QDBusConnection Bus;
    QString Id;
    QString ServiceName;
    bool Registered = false;
    QIcon Icon;
    QString ToolTip;
    QString ToolTipDetail;
    std::unique_ptr<DBusMenuExporter> Menu;
};

// How many volume steps a host's Scroll(delta, orientation) asks for, positive for the wheel
// turned up: at least one for each call, at most a range's worth; none for a zero delta or
// any orientation but vertical. Hosts disagree on the delta: a wheel's angle in eighths of a
// degree, positive up, from KDE Plasma ("Vertical") and from any host for a delta of 120 (a
// notch) or more, one step per 120; otherwise GTK's scroll units, positive down, one step a
// call.
int scrollNotches(int delta, const QString& orientation);
