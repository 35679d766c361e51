#pragma once
// Which notification area the desktop offers: a StatusNotifierItem host (a watcher on the
// session bus with a host registered: KDE, Xfce, LXQt, GNOME's AppIndicator extension) or an
// XEmbed tray (the owner of the X selection _NET_SYSTEM_TRAY_S<screen>), or none yet.
//
// Qt decides between the two once per process, when the first tray icon is made, so no tray
// icon may be made (nor QSystemTrayIcon::isSystemTrayAvailable asked) before a host is there:
// TrayHostWatch looks for one without Qt's help. UI thread only.

#include <QObject>

class QTimer;

enum class TrayHost { None, StatusNotifier, XEmbed };

// The host there now; a StatusNotifierItem host wins, as it does in Qt.
TrayHost CurrentTrayHost();

// Whether this platform lets us look for a host at all (X11, or a session bus on Wayland).
// Elsewhere (offscreen, minimal) the icon is made at once and Qt does what it can.
bool CanLookForTrayHost();

class TrayHostWatch : public QObject {
    Q_OBJECT
public:
    // Looks every interval until a host appears (hostAppeared) or limit has passed (noHost).
    TrayHostWatch(int limitMilliseconds, int intervalMilliseconds = 250, QObject* parent = nullptr);

signals:
    void hostAppeared(TrayHost host);
    void noHost();

private:
    void look();
    QTimer* timer;
    qint64 deadline;
};
