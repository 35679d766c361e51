/*
 * Announces each song through the desktop's notification server, with at most one call under way.
 * A song goes out at once when no call is pending; otherwise it waits for the answer, which brings
 * the id that the next notification replaces. A newer song overwrites the waiting one, so the
 * queue never grows past one entry.
 */
#include "gui/media_controls/song_notifier.h"

#include "gui/media_controls/file_uri.h"
#include "gui/media_controls/mpris_service.h"

#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QStringList>
#include <QVariantMap>

namespace kestrune::desktop {

namespace {

const char* const kInterface = "org.freedesktop.Notifications";
const char* const kAppName = "Kestrune";
const char* const kAppIcon = "kestrune";
// As the constant's name says, the server picks how long the notification stays.
constexpr int kServerDecidesTimeout = -1;

} // namespace

SongNotifier::SongNotifier(QDBusConnection connection, QObject* parent)
    : QObject(parent), bus(std::move(connection)) {}

void SongNotifier::show(const QString& title, const QString& artist, const QString& coverPath) {
    Request request{title, artist, coverPath};
    // If A is unanswered when B and then C start, C takes B's place and B is never shown.
    if (callPending) {
        waiting = std::move(request);
        return;
    }
    send(request);
}

void SongNotifier::send(const Request& request) {
    // callPending stays false, so the next song tries afresh.
    if (!bus.isConnected())
        return;
    QDBusMessage call = QDBusMessage::createMethodCall(
        QString::fromLatin1(ServiceName), QString::fromLatin1(ObjectPath),
        QString::fromLatin1(kInterface), QStringLiteral("Notify"));
    QVariantMap hints{{QStringLiteral("desktop-entry"), QString::fromLatin1(kAppIcon)}};
    if (!request.coverPath.isEmpty())
        hints.insert(QStringLiteral("image-path"),
                     fileUriFromPath(request.coverPath.toStdString()));
    // Servers may read the body as markup; tags are plain text.
    call << QString::fromLatin1(kAppName) << shownId << QString::fromLatin1(kAppIcon)
         << request.title << request.artist.toHtmlEscaped() << QStringList() << hints
         << kServerDecidesTimeout;
    callPending = true;
    auto* watcher =
        new QDBusPendingCallWatcher(bus.asyncCall(call, kCallTimeoutMilliseconds), this);
    connect(watcher, &QDBusPendingCallWatcher::finished, this, &SongNotifier::answered);
}

void SongNotifier::answered(QDBusPendingCallWatcher* watcher) {
    // Not deleted directly, because this runs inside the watcher's own signal.
    watcher->deleteLater();
    // Cleared before the waiting song is sent, as send() sets it again.
    callPending = false;
    const QDBusPendingReply<uint32_t> reply = *watcher;
    // No server (or a failing one): the next song asks for a new notification.
    shownId = reply.isValid() ? reply.value() : 0;
    if (waiting) {
        // Taken out first, so that the slot is free while send() runs.
        const Request next = std::move(*waiting);
        waiting.reset();
        send(next);
    }
}

std::unique_ptr<SongNotifier> startSongNotifications(MprisService& service, bool enabled,
                                                     QDBusConnection bus) {
    if (!enabled)
        return nullptr;
    auto notifier = std::make_unique<SongNotifier>(std::move(bus));
    // The notifier is the receiver, so destroying it ends the connection.
    QObject::connect(&service, &MprisService::songDescribed, notifier.get(), &SongNotifier::show);
    return notifier;
}

} // namespace kestrune::desktop
