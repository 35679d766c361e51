#pragma once
// DBusMenuExporter: a QMenu put on the session bus as com.canonical.dbusmenu, the menu a
// StatusNotifierItem host shows itself on a right click. Its items are the menu's actions,
// submenus included, with their captions, separators and enabled state as they are when the
// host asks; a changed action tells the host to read the layout again, and a host's click
// triggers the action. UI thread only.

#include <QDBusConnection>
#include <QHash>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QVariantMap>

class QAction;
class QMenu;

class DBusMenuExporter : public QObject {
    Q_OBJECT
public:
    // Registers the menu at path on bus; the menu must outlive the exporter.
    DBusMenuExporter(QMenu& menu, QDBusConnection bus, const QString& path);
    ~DBusMenuExporter() override; // takes the menu off the bus

    bool registered() const { return Registered; }
    QString path() const { return Path; }

    // ---- what the adaptor answers (the host's calls)
    uint revision() const { return Revision; }
    // The layout below id (0: the menu itself), depth levels down (-1: all); nothing when id
    // names no item.
    bool layout(int id, int depth, QVariant& out) const;
    QVariantMap properties(int id) const; // empty when id names no item
    // A host's event on item id: "clicked" triggers it. False: no such item.
    bool event(int id, const QString& eventId);

signals:
    void layoutUpdated(uint revision, int parent);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    int idOf(QAction* action) const;
    QAction* actionOf(int id) const;
    QMenu* menuOf(int id) const; // the menu an id opens (0: the root), nullptr when none
    QVariant layoutItem(int id, QMenu* submenu, int depth) const;
    void watch(QMenu* menu);
    void scheduleUpdate();

    QMenu& Menu;
    QDBusConnection Bus;
    QString Path;
    bool Registered = false;
    uint Revision = 1;
    bool UpdatePending = false;
    // Filled as hosts read the layout.
    mutable QHash<QAction*, int> Ids;
    mutable QHash<int, QPointer<QAction>> Actions;
    mutable int NextId = 1;
};
