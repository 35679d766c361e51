#pragma once
// SongNotifier: a desktop notification (org.freedesktop.Notifications) for each song that
// starts, naming it by its tags and showing its cover where known. Only one is shown at a
// time: each replaces the one before. The notification server is only ever called
// asynchronously; a bus without one, or a server that fails, costs nothing but the
// notification. UI thread only.

#include <QDBusConnection>
#include <QObject>
#include <QString>
#include <cstdint>
#include <memory>
#include <optional>

class QDBusPendingCallWatcher;

namespace kestrune::desktop {

class MprisService;

class SongNotifier : public QObject {
    Q_OBJECT
public:
    static constexpr const char* ServiceName = "org.freedesktop.Notifications";
    static constexpr const char* ObjectPath = "/org/freedesktop/Notifications";
    // How long a call may wait for the server before it is given up.
    static constexpr int kCallTimeoutMilliseconds = 5000;

    explicit SongNotifier(QDBusConnection bus, QObject* parent = nullptr);

    // Shows the song: title (the file name when the song has no title tag), artist ("" when
    // not known), cover ("" when none: the path of a picture file).
    void show(const QString& title, const QString& artist, const QString& coverPath);

private:
    struct Request {
        QString title;
        QString artist;
        QString coverPath;
    };
    void send(const Request& request);
    void answered(QDBusPendingCallWatcher* watcher);

    QDBusConnection bus;
    uint32_t shownId = 0; // the server's id of the notification shown last; 0: none yet
    bool callPending = false;
    // A song that started while the last call was unanswered: sent once the answer (and with
    // it the id to replace) is in, so that a quick skip never leaves two notifications.
    std::optional<Request> waiting;
};

// Shows a notification for each song whose tags service has read, when enabled (the
// NotifySongChange option); nullptr, and nothing shown, otherwise.
std::unique_ptr<SongNotifier> startSongNotifications(MprisService& service, bool enabled,
                                                     QDBusConnection bus);

} // namespace kestrune::desktop
