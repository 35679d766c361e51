#pragma once
// Which notification area the desktop offers: a StatusNotifierItem host (a watcher on the
// session bus with a host registered: KDE, Xfce, LXQt, GNOME's AppIndicator extension) or an
// XEmbed tray (the owner of the X selection _NET_SYSTEM_TRAY_S<screen>), or none yet.
//
// Qt decides between the two once per process, when the first tray icon is made, so no tray
// icon may be made (nor QSystemTrayIcon::isSystemTrayAvailable asked) before a host is there:
// TrayHostWatch looks for one without Qt's help. UI thread only.

#include <QObject>
#include <memory>

class QDBusPendingCallWatcher;
class QTimer;

enum class TrayHost { None, StatusNotifier, XEmbed };

// The host there now; a StatusNotifierItem host wins, as it does in Qt.
TrayHost currentTrayHost();

// Whether this platform lets us look for a host at all (X11, or a session bus on Wayland).
// Elsewhere (offscreen, minimal) the icon is made at once and Qt does what it can.
bool canLookForTrayHost();

// Follows the hosts for as long as it lives, so that the program is never out of reach: a
// host that appears (at start, or again after one went away) gets the icon, and when none has
// been there for a while the program shows its window instead. It is told of changes rather
// than looking: the bus says when the StatusNotifierWatcher comes or goes and the watcher when
// a host registers or leaves, and the X server (XFixes) says when the tray's selection changes
// owner. Its only timer runs while there is no host.
class TrayHostWatch : public QObject {
    Q_OBJECT
public:
    // current: the host there at start (None: none yet). noHost comes once no host has been
    // there for firstWait from now (when there is none at start) or for grace after the last
    // one left; it comes again only after a host has been there since.
    TrayHostWatch(TrayHost current, int firstWaitMilliseconds, int graceMilliseconds,
                  QObject* parent = nullptr);
    ~TrayHostWatch() override;

signals:
    // A host is there where there was none, or one of the other kind.
    void hostAppeared(TrayHost host);
    void noHost();

private slots:
    void askWatcher();

private:
    class SelectionOwnerFilter;

    void followStatusNotifierHosts();
    void followXEmbedTray();
    void watcherAnswered(QDBusPendingCallWatcher* call);
    void settle();
    void waitedForHost();

    QTimer* noHostTimer;
    std::unique_ptr<SelectionOwnerFilter> selectionFilter;
    TrayHost lastHost;
    bool statusNotifierHost;
    bool xembedTray;
    int grace;
    bool noHostSaid = false;
    bool asking = false;   // a question to the watcher is on its way
    bool askAgain = false; // something changed while it was: its answer may be old
    int failedAsks = 0;
};
