// The menu's items get ids when a host first reads them (0 is the menu itself) and keep them
// while their action lives. A change of any action, or of the menus' lists of actions, is
// told to hosts as one LayoutUpdated per turn of the event loop; hosts then read the whole
// layout again, which for a menu of ten items costs nothing worth saving.

#include "gui/tray/dbus_menu.h"

#include <QAction>
#include <QActionEvent>
#include <QActionGroup>
#include <QDBusAbstractAdaptor>
#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusMetaType>
#include <QDBusVariant>
#include <QEvent>
#include <QMenu>
#include <QTimer>

// Outside any anonymous namespace: QtDBus finds a slot's argument types by their names.

// One item of GetLayout's answer, (ia{sv}av): the children are variants holding items.
struct DBusMenuLayoutItem {
    int id = 0;
    QVariantMap properties;
    QList<DBusMenuLayoutItem> children;
};

// One item of GetGroupProperties' answer, (ia{sv}).
struct DBusMenuItemProperties {
    int id = 0;
    QVariantMap properties;
};

// One event of EventGroup, (isvu).
struct DBusMenuEvent {
    int id = 0;
    QString eventId;
    QDBusVariant data;
    uint timestamp = 0;
};

// QVariant and qMetaTypeId need these declarations, so they stand before the operators that use
// them.
Q_DECLARE_METATYPE(DBusMenuLayoutItem)
Q_DECLARE_METATYPE(DBusMenuItemProperties)
Q_DECLARE_METATYPE(DBusMenuEvent)

static QDBusArgument& operator<<(QDBusArgument& arg, const DBusMenuLayoutItem& item) {
    arg.beginStructure();
    arg << item.id << item.properties;
    // The array is declared as one of variants because a D-Bus signature cannot describe a type
    // that contains itself. The element type is written even when there are no children, which
    // keeps the signature complete.
    arg.beginArray(qMetaTypeId<QDBusVariant>());
    for (const DBusMenuLayoutItem& child : item.children)
        arg << QDBusVariant(QVariant::fromValue(child));
    arg.endArray();
    arg.endStructure();
    return arg;
}

static const QDBusArgument& operator>>(const QDBusArgument& arg, DBusMenuLayoutItem& item) {
    arg.beginStructure();
    arg >> item.id >> item.properties;
    // Children are appended below, so whatever the item held before must go first.
    item.children.clear();
    arg.beginArray();
    while (!arg.atEnd()) {
        QDBusVariant child;
        arg >> child;
        // A received child is still packed inside its variant; qdbus_cast unpacks it by calling
        // this operator again, one level down.
        item.children.append(qdbus_cast<DBusMenuLayoutItem>(child.variant()));
    }
    arg.endArray();
    arg.endStructure();
    return arg;
}

static QDBusArgument& operator<<(QDBusArgument& arg, const DBusMenuItemProperties& item) {
    arg.beginStructure();
    arg << item.id << item.properties;
    arg.endStructure();
    return arg;
}

static const QDBusArgument& operator>>(const QDBusArgument& arg, DBusMenuItemProperties& item) {
    arg.beginStructure();
    arg >> item.id >> item.properties;
    arg.endStructure();
    return arg;
}

static QDBusArgument& operator<<(QDBusArgument& arg, const DBusMenuEvent& event) {
    arg.beginStructure();
    // The order written here must be the order read below and must match the signature (isvu).
    arg << event.id << event.eventId << event.data << event.timestamp;
    arg.endStructure();
    return arg;
}

static const QDBusArgument& operator>>(const QDBusArgument& arg, DBusMenuEvent& event) {
    arg.beginStructure();
    arg >> event.id >> event.eventId >> event.data >> event.timestamp;
    arg.endStructure();
    return arg;
}

namespace {

// The static makes this run once, however many exporters are created. It must come before the
// object is registered, since QtDBus can only offer slots whose argument types it knows.
void registerTypes() {
    static const bool done = [] {
        qDBusRegisterMetaType<DBusMenuLayoutItem>();
        qDBusRegisterMetaType<DBusMenuItemProperties>();
        qDBusRegisterMetaType<QList<DBusMenuItemProperties>>();
        qDBusRegisterMetaType<DBusMenuEvent>();
        qDBusRegisterMetaType<QList<DBusMenuEvent>>();
        qDBusRegisterMetaType<QList<int>>();
        return true;
    }();
    (void)done;
}

// A caption as dbusmenu writes it: without the blanks that pad it in our own menus (hosts
// would show them as an indent), and "_" marks the mnemonic where Qt's "&" does.
QString dbusLabel(const QString& caption) {
    const QString text = caption.trimmed();
    QString label;
    label.reserve(text.size());
    // "     Open     " becomes "Open", and "&Open_File && More" becomes "_Open__File & More": the
    // single "&" marks a mnemonic, the doubled one is a plain "&", and a literal "_" is doubled so
    // that it is not taken for a mark.
    for (qsizetype i = 0; i < text.size(); ++i) {
        if (text[i] == u'_') {
            label += QStringLiteral("__");
        } else if (text[i] == u'&') {
            if (i + 1 < text.size() && text[i + 1] == u'&') {
                label += u'&';
                ++i;
            } else {
                label += u'_';
            }
        } else {
            label += text[i];
        }
    }
    return label;
}

// dbusmenu knows about a dozen properties; a caller that names more is heard this far, so
// that a call naming a million costs no more than one naming all there are.
constexpr qsizetype kMostPropertyNames = 64;

// An empty list stays empty, which filtered() reads as a request for all properties.
QStringList boundedNames(const QStringList& names) {
    return names.mid(0, kMostPropertyNames);
}

// names: bounded already; empty: all.
QVariantMap filtered(const QVariantMap& properties, const QStringList& names) {
    if (names.isEmpty())
        return properties;
    QVariantMap kept;
    // A name the item does not have is left out of the answer, not given an empty value.
    for (const QString& name : names)
        if (properties.contains(name))
            kept.insert(name, properties.value(name));
    return kept;
}

// Applies the filter to the item and, by recursion, to everything below it. Children are wrapped
// in a QVariant again only to pass through this same function.
DBusMenuLayoutItem fromVariant(const QVariant& value, const QStringList& names) {
    DBusMenuLayoutItem item = value.value<DBusMenuLayoutItem>();
    item.properties = filtered(item.properties, names);
    for (DBusMenuLayoutItem& child : item.children)
        child = fromVariant(QVariant::fromValue(child), names);
    return item;
}

} // namespace

// The interface as the host calls it; every answer comes from the exporter.
class DBusMenuAdaptor : public QDBusAbstractAdaptor {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "com.canonical.dbusmenu")
    Q_PROPERTY(uint Version READ version)
    Q_PROPERTY(QString TextDirection READ textDirection)
    Q_PROPERTY(QString Status READ status)
    Q_PROPERTY(QStringList IconThemePath READ iconThemePath)

public:
    // As a child of the exporter the adaptor is deleted with it, and being a child is also how
    // QtDBus finds it on the registered object. Automatic relaying is off because the signal's
    // name differs in case, so it is connected by hand.
    explicit DBusMenuAdaptor(DBusMenuExporter* exporter)
        : QDBusAbstractAdaptor(exporter), exporter(exporter) {
        setAutoRelaySignals(false);
        connect(exporter, &DBusMenuExporter::layoutUpdated, this, &DBusMenuAdaptor::LayoutUpdated);
    }

    uint version() const { return 3; }
    QString textDirection() const { return QStringLiteral("ltr"); }
    QString status() const { return QStringLiteral("normal"); }
    QStringList iconThemePath() const { return {}; }

public slots:
    // QtDBus sends the return value as the first result, the revision, and the reference parameter
    // as the second, the layout. An unknown parent is answered with an empty item under the id
    // asked for, not with a D-Bus error.
    uint GetLayout(int parentId, int recursionDepth, const QStringList& propertyNames,
                   DBusMenuLayoutItem& layout) {
        QVariant found;
        if (exporter->layout(parentId, recursionDepth, found))
            layout = fromVariant(found, boundedNames(propertyNames));
        else
            layout = DBusMenuLayoutItem{parentId, {}, {}};
        return exporter->revision();
    }

    QList<DBusMenuItemProperties> GetGroupProperties(const QList<int>& ids,
                                                     const QStringList& propertyNames) {
        QList<DBusMenuItemProperties> items;
        const QStringList names = boundedNames(propertyNames);
        for (int id : ids.mid(0, kMostIdsAnswered)) {
            const QVariantMap properties = exporter->properties(id);
            // A live action has at least a label or a type, so an empty map means the id is
            // unknown and is skipped.
            if (!properties.isEmpty() || id == 0)
                items.append({id, filtered(properties, names)});
        }
        return items;
    }

    QDBusVariant GetProperty(int id, const QString& name) {
        // A property that is not set is answered with an empty string, because D-Bus cannot carry
        // an invalid variant.
        return QDBusVariant(exporter->properties(id).value(name, QString()));
    }

    void Event(int id, const QString& eventId, const QDBusVariant&, uint) {
        exporter->event(id, eventId);
    }

    // Runs the events in the order given and returns the ids that event() did not know.
    QList<int> EventGroup(const QList<DBusMenuEvent>& events) {
        QList<int> unknown;
        for (const DBusMenuEvent& e : events.mid(0, kMostIdsAnswered))
            if (!exporter->event(e.id, e.eventId))
                unknown.append(e.id);
        return unknown;
    }

    // False tells the host that it need not read the layout again before showing the menu; changes
    // are announced through LayoutUpdated.
    bool AboutToShow(int) { return false; }

    QList<int> AboutToShowGroup(const QList<int>&, QList<int>& idErrors) {
        idErrors.clear();
        return {};
    }

signals:
    void LayoutUpdated(uint revision, int parent);
    void ItemActivationRequested(int id, uint timestamp);

private:
    // A host never asks for more items than a menu has; a caller that does gets this many.
    static constexpr qsizetype kMostIdsAnswered = 1000;
    DBusMenuExporter* exporter;
};

DBusMenuExporter::DBusMenuExporter(QMenu& menu, QDBusConnection bus, const QString& path)
    : Menu(menu), Bus(std::move(bus)), Path(path) {
    registerTypes();
    new DBusMenuAdaptor(this);
    watch(&Menu);
    // Comes last because ExportAdaptors offers the adaptors the object has. If registration fails,
    // Registered stays false and the destructor leaves the path alone.
    Registered = Bus.registerObject(path, this, QDBusConnection::ExportAdaptors);
}

DBusMenuExporter::~DBusMenuExporter() {
    if (Registered)
        Bus.unregisterObject(Path);
}

// Follows a menu and, by recursion, its submenus. The property is set before going down, so a menu
// reached twice gets one filter and one connection, and the recursion ends.
void DBusMenuExporter::watch(QMenu* menu) {
    if (menu->property("dbusMenuWatched").toBool())
        return;
    menu->setProperty("dbusMenuWatched", true);
    menu->installEventFilter(this);
    connect(menu, &QObject::destroyed, this, &DBusMenuExporter::scheduleUpdate);
    for (QAction* action : menu->actions())
        if (action->menu())
            watch(action->menu());
}

// Watches a submenu that arrives with a new action or is given to an existing one later, which
// shows up as ActionChanged. A removed action brings no submenu to watch, so it is not asked for
// one. The base class lets the event go on to the menu.
bool DBusMenuExporter::eventFilter(QObject* watched, QEvent* event) {
    switch (event->type()) {
    case QEvent::ActionAdded:
    case QEvent::ActionRemoved:
    case QEvent::ActionChanged: {
        auto* action = static_cast<QActionEvent*>(event)->action();
        if (event->type() != QEvent::ActionRemoved && action && action->menu())
            watch(action->menu());
        scheduleUpdate();
        break;
    }
    default:
        break;
    }
    return QObject::eventFilter(watched, event);
}

// The first change in a turn starts the timer and later ones find UpdatePending set, so adding
// five actions in a row raises Revision by one and sends one signal.
void DBusMenuExporter::scheduleUpdate() {
    if (UpdatePending)
        return;
    UpdatePending = true;
    QTimer::singleShot(0, this, [this] {
        // Cleared before the signal goes out, so that a change made by a receiver schedules
        // another update. The 0 names the root: the whole layout is to be read again.
        UpdatePending = false;
        ++Revision;
        emit layoutUpdated(Revision, 0);
    });
}

// Hands out an id at first sight and returns the same one afterwards. The second test guards
// against a reused address: if a new action lies where a dead one was, Actions no longer yields it
// for the old id, and it gets a fresh one. NextId only counts up, so a host's old id cannot come
// to mean another action.
int DBusMenuExporter::idOf(QAction* action) const {
    const auto found = Ids.constFind(action);
    if (found != Ids.constEnd() && Actions.value(*found) == action)
        return *found;
    const int id = NextId++;
    Ids.insert(action, id);
    Actions.insert(id, action);
    return id;
}

// Null for an id that was not handed out as well as for one whose action has died; callers treat
// the two alike.
QAction* DBusMenuExporter::actionOf(int id) const {
    const auto found = Actions.constFind(id);
    return found == Actions.constEnd() ? nullptr : found->data();
}

// Null means that there is nothing below the id: a plain item, or an unknown one.
QMenu* DBusMenuExporter::menuOf(int id) const {
    if (id == 0)
        return &Menu;
    QAction* action = actionOf(id);
    return action ? action->menu() : nullptr;
}

QVariantMap DBusMenuExporter::properties(int id) const {
    if (id == 0)
        return {{QStringLiteral("children-display"), QStringLiteral("submenu")}};
    QAction* action = actionOf(id);
    if (action == nullptr)
        return {};
    QVariantMap properties;
    if (action->isSeparator()) {
        properties.insert(QStringLiteral("type"), QStringLiteral("separator"));
    } else {
        properties.insert(QStringLiteral("label"), dbusLabel(action->text()));
        if (action->menu())
            properties.insert(QStringLiteral("children-display"), QStringLiteral("submenu"));
        if (action->isCheckable()) {
            // Only an exclusive group makes a radio item; a checkable action without a group, or
            // in one that is not exclusive, is a checkmark.
            properties.insert(QStringLiteral("toggle-type"),
                              action->actionGroup() && action->actionGroup()->isExclusive()
                                  ? QStringLiteral("radio")
                                  : QStringLiteral("checkmark"));
            properties.insert(QStringLiteral("toggle-state"), action->isChecked() ? 1 : 0);
        }
    }
    // Only false is sent for enabled and visible, since a host takes either as true when it is
    // missing.
    if (!action->isEnabled())
        properties.insert(QStringLiteral("enabled"), false);
    if (!action->isVisible())
        properties.insert(QStringLiteral("visible"), false);
    return properties;
}

// A depth of 0 gives the item alone, 1 adds its children without theirs, and a negative depth goes
// all the way down, passed on as -1. Walking the menu also gives ids to the actions it meets, so a
// host can name an action only after a layout has contained it.
QVariant DBusMenuExporter::layoutItem(int id, QMenu* submenu, int depth) const {
    DBusMenuLayoutItem item{id, properties(id), {}};
    if (submenu != nullptr && depth != 0) {
        for (QAction* action : submenu->actions()) {
            const int childId = idOf(action);
            item.children.append(layoutItem(childId, action->menu(), depth < 0 ? -1 : depth - 1)
                                     .value<DBusMenuLayoutItem>());
        }
    }
    return QVariant::fromValue(item);
}

// On false, out is left untouched and the caller must build its own answer. The menu itself, id 0,
// is found even when it has no actions.
bool DBusMenuExporter::layout(int id, int depth, QVariant& out) const {
    if (id != 0 && actionOf(id) == nullptr)
        return false;
    out = layoutItem(id, menuOf(id), depth);
    return true;
}

// The result says whether the id is known, not whether anything was triggered: other event kinds
// and clicks on a disabled item also return true, and so does the menu itself.
bool DBusMenuExporter::event(int id, const QString& eventId) {
    QAction* action = actionOf(id);
    if (action == nullptr)
        return id == 0;
    // A host may act on a layout that is out of date, so the action's present state is checked
    // here. The action is also the timer's context: if it is deleted before the timer fires,
    // nothing is called.
    if (eventId == QLatin1String("clicked") && !action->menu() && !action->isSeparator() &&
        action->isEnabled()) {
        // After the host's call has been answered: the action may open a modal window.
        QTimer::singleShot(0, action, [action] { action->trigger(); });
    }
    return true;
}

#include "dbus_menu.moc"
