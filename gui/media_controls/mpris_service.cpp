/*
 * Mirrors the player's state onto D-Bus and turns clients' calls into signals for the rest of the
 * program. State comes in through the set* calls, which store a value and queue the changed
 * property; a timer then sends what has gathered as one PropertiesChanged signal. Client calls
 * travel the other way: they are checked where needed and come out as requests, and the stored
 * state changes only when the player reports back. A serial raised for each song ties the track id
 * to the tag reading, so that late answers can be told apart.
 */
#include "gui/media_controls/mpris_service.h"

#include "gui/media_controls/file_uri.h"
#include "gui/media_controls/mpris_adaptors.h"

#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QStringList>
#include <QTimer>
#include <algorithm>
#include <climits>
#include <cmath>
#include <unistd.h>

namespace kestrune::desktop {

namespace {

const char* const kRootInterface = "org.mpris.MediaPlayer2";
const char* const kPlayerInterface = "org.mpris.MediaPlayer2.Player";
// The song's serial is appended: the third song is "/org/kestrune/track/3".
const char* const kTrackIdPrefix = "/org/kestrune/track/";
// Levels run from 0 to this, volumes on D-Bus from 0.0 to 1.0.
constexpr int kMaxLevel = 100;

} // namespace

MprisService::MprisService(std::string coverFolder, QObject* parent)
    : QObject(parent), tagReader(std::move(coverFolder)), sendTimer(new QTimer(this)) {
    // Both become children of this object and must exist before registerOn(), which exports an
    // object's adaptors.
    rootAdaptor = new MprisRootAdaptor(this);
    playerAdaptor = new MprisPlayerAdaptor(this);
    sendTimer->setSingleShot(true);
    // With 0 it fires once control is back in the event loop, so changes made in one go share a
    // signal.
    sendTimer->setInterval(0);
    connect(sendTimer, &QTimer::timeout, this, &MprisService::sendPendingChanges);
    connect(&tagReader, &TagReader::songRead, this, &MprisService::songTagsRead);
}

MprisService::~MprisService() {
    unregister();
}

// A second call does nothing, so the destructor may follow an explicit one. The name goes first,
// so that it never stands without an object behind it.
void MprisService::unregister() {
    if (!registered)
        return;
    if (!busName.isEmpty())
        bus.unregisterService(busName);
    bus.unregisterObject(QString::fromLatin1(ObjectPath));
    registered = false;
    busName.clear();
}

bool MprisService::registerOn(QDBusConnection connection) {
    if (!connection.isConnected())
        return false;
    // The object goes up before the name, so that a client that notices the name can already read
    // the properties.
    if (!connection.registerObject(QString::fromLatin1(ObjectPath), this,
                                   QDBusConnection::ExportAdaptors))
        return false;
    bus = connection;
    registered = true;
    // A song set before there was anybody to show its tags to.
    if (!songPath.empty())
        tagReader.read(songSerial, songPath);
    // For process 4321 the second name ends in ".kestrune.instance4321".
    for (const QString& name : {QString::fromLatin1(ServiceName),
                                QString::fromLatin1(ServiceName) + QStringLiteral(".instance") +
                                    QString::number(::getpid())}) {
        if (connection.registerService(name)) {
            busName = name;
            return true;
        }
    }
    return false;
}

QString MprisService::playbackStatusText() const {
    switch (status) {
    case PlaybackStatus::Playing:
        return QStringLiteral("Playing");
    case PlaybackStatus::Paused:
        return QStringLiteral("Paused");
    case PlaybackStatus::Stopped:
        break;
    }
    return QStringLiteral("Stopped");
}

// Built afresh from the stored song at each call; optional keys are left out rather than sent
// empty or zero.
QVariantMap MprisService::metadata() const {
    QVariantMap map;
    if (songPath.empty()) {
        // No song yet: the track id the protocol reserves for that.
        map.insert(QStringLiteral("mpris:trackid"),
                   QVariant::fromValue(QDBusObjectPath(
                       QStringLiteral("/org/mpris/MediaPlayer2/TrackList/NoTrack"))));
        return map;
    }
    map.insert(QStringLiteral("mpris:trackid"), QVariant::fromValue(QDBusObjectPath(trackId)));
    // The protocol counts in microseconds: 215000 ms becomes 215000000. The explicit qlonglong
    // matters because int64_t may be long, which is another type to QVariant.
    if (lengthMs > 0)
        map.insert(QStringLiteral("mpris:length"), QVariant::fromValue<qlonglong>(lengthMs * 1000));
    map.insert(QStringLiteral("xesam:url"), fileUriFromPath(songPath));
    map.insert(QStringLiteral("xesam:title"), tags.title);
    // The protocol wants a list of artists; the tags give one string.
    if (!tags.artist.isEmpty())
        map.insert(QStringLiteral("xesam:artist"), QStringList{tags.artist});
    if (!tags.album.isEmpty())
        map.insert(QStringLiteral("xesam:album"), tags.album);
    if (tags.trackNumber > 0)
        map.insert(QStringLiteral("xesam:trackNumber"), tags.trackNumber);
    if (!coverPath.empty())
        map.insert(QStringLiteral("mpris:artUrl"), fileUriFromPath(coverPath));
    return map;
}

// Asks the callback at each read. Without a song or a callback the answer is 0, and a negative
// position counts as 0.
int64_t MprisService::positionMicroseconds() const {
    if (songPath.empty() || !positionMilliseconds)
        return 0;
    return std::max<int64_t>(0, positionMilliseconds()) * 1000;
}

void MprisService::setPlaybackStatus(PlaybackStatus value) {
    if (value == status)
        return;
    // Stored first, because playbackStatusText() reads the member.
    status = value;
    changed(kPlayerInterface, QStringLiteral("PlaybackStatus"), playbackStatusText());
}

void MprisService::setSong(const std::string& path) {
    // Taken before the length is reset, since canSeek() looks at lengthMs alone.
    const bool couldSeek = canSeek();
    // Raised even when the same file starts again, so that tags read for the earlier start no
    // longer match.
    ++songSerial;
    songPath = path;
    trackId = QString::fromLatin1(kTrackIdPrefix) + QString::number(songSerial);
    // Length, tags and cover are reset before metadata() is built, or the new song would be
    // announced with the old one's details.
    lengthMs = 0;
    tags = SongTags{};
    tags.title = displayFileName(path);
    coverPath.clear();
    changed(kPlayerInterface, QStringLiteral("Metadata"), metadata());
    if (couldSeek)
        changed(kPlayerInterface, QStringLiteral("CanSeek"), false);
    if (registered) // nobody to show them to otherwise
        tagReader.read(songSerial, path);
}

void MprisService::songTagsRead(const SongInfo& info) {
    if (info.serial != songSerial)
        return; // a song that is no longer playing
    tags = info.tags;
    coverPath = info.coverPath;
    changed(kPlayerInterface, QStringLiteral("Metadata"), metadata());
    // With only an artist known the title goes out empty, not as the file name; songDescribed
    // carries the file name instead.
    if (tags.hasTitleTag || !tags.artist.isEmpty())
        emit songTagsKnown(tags.hasTitleTag ? tags.title : QString(), tags.artist);
    emit songDescribed(tags.title, tags.artist, QString::fromStdString(coverPath));
}

// A negative length counts as not known. Going from 0 to 215000 announces both Metadata and
// CanSeek; a later correction to 216000 announces Metadata alone.
void MprisService::setLength(int64_t milliseconds) {
    milliseconds = std::max<int64_t>(0, milliseconds);
    if (milliseconds == lengthMs)
        return;
    const bool couldSeek = canSeek();
    lengthMs = milliseconds;
    if (!songPath.empty())
        changed(kPlayerInterface, QStringLiteral("Metadata"), metadata());
    if (couldSeek != canSeek())
        changed(kPlayerInterface, QStringLiteral("CanSeek"), canSeek());
}

void MprisService::setVolume(int level) {
    // 150 is stored as 100, so a following 100 announces nothing.
    level = std::clamp(level, 0, kMaxLevel);
    if (level == volumeLevel)
        return;
    volumeLevel = level;
    changed(kPlayerInterface, QStringLiteral("Volume"), volume());
}

void MprisService::setCanGoPrevious(bool can) {
    if (can == canGoBack)
        return;
    canGoBack = can;
    changed(kPlayerInterface, QStringLiteral("CanGoPrevious"), canGoBack);
}

void MprisService::notifySeeked(int64_t milliseconds) {
    if (!registered)
        return;
    // Whatever waits to be announced goes first, so that a client sees the song before the
    // jump within it.
    sendPendingChanges();
    // Emitted on the adaptor, because only the adaptors are exported.
    emit static_cast<MprisPlayerAdaptor*>(playerAdaptor)
        ->Seeked(static_cast<qlonglong>(std::max<int64_t>(0, milliseconds) * 1000));
}

// Passes from Paused and Stopped; while playing there is nothing to ask for.
void MprisService::play() {
    if (status != PlaybackStatus::Playing)
        emit commandRequested(Command::Play);
}

void MprisService::pause() {
    if (status == PlaybackStatus::Playing)
        emit commandRequested(Command::Pause);
}

// In a song of 200 s at 190 s, +10 s reaches 200000000 exactly and asks for the next song, while
// -195 s gives -5000000 and seeks to 0.
void MprisService::seekBy(int64_t offsetMicroseconds) {
    if (!canSeek())
        return;
    // Saturated: an offset near the type's limits reaches the end (or the start), no further.
    int64_t target = 0;
    if (__builtin_add_overflow(positionMicroseconds(), offsetMicroseconds, &target))
        target = offsetMicroseconds > 0 ? INT64_MAX : INT64_MIN;
    if (target >= lengthMs * 1000) {
        emit commandRequested(Command::Next); // past the end: as the protocol says, the next song
        return;
    }
    emit seekRequested(std::max<int64_t>(0, target) / 1000);
}

void MprisService::setPosition(const QString& id, int64_t microseconds) {
    if (id != trackId || !canSeek())
        return; // a stale track id: the song has changed since the client looked
    // Both ends are allowed; anything outside is ignored, not clamped as in seekBy(). The division
    // drops the remainder: 1500999 becomes 1500 ms.
    if (microseconds < 0 || microseconds > lengthMs * 1000)
        return;
    emit seekRequested(microseconds / 1000);
}

void MprisService::setVolumeFromClient(double value) {
    // Clamping lets NaN through, and lround has no meaningful result for it.
    if (std::isnan(value))
        return;
    // 1.7 gives 100 and 0.426 gives 43.
    const int level = static_cast<int>(std::lround(std::clamp(value, 0.0, 1.0) * kMaxLevel));
    emit volumeRequested(level);
}

void MprisService::openUri(const QString& uri) {
    // An error reply exists only within a D-Bus call; for a direct call the refusal is silent.
    const auto refuse = [this](const QString& why) {
        if (calledFromDBus())
            sendErrorReply(QDBusError::InvalidArgs, why);
    };
    // Nothing longer than a path can be is a file's name (and the reply does not carry it).
    if (uri.size() > kMaxFileUriLength) {
        refuse(QStringLiteral("The URI is longer than a file's path can be"));
        return;
    }
    const std::optional<std::string> path = pathFromFileUri(uri);
    if (!path) {
        refuse(QStringLiteral("Only local file URIs can be opened: ") + uri);
        return;
    }
    // The first limit allows three characters a byte, so a path of 5000 plain characters gets past
    // it and is caught here. PATH_MAX counts the closing NUL, hence >=.
    if (path->size() >= PATH_MAX) {
        refuse(QStringLiteral("The path is longer than a file's path can be"));
        return;
    }
    // Raw bytes, so that a name that is not UTF-8 stays intact.
    emit openFileRequested(QByteArray(path->data(), static_cast<qsizetype>(path->size())));
}

void MprisService::quit() {
    // After the reply: ending the program inside the call would leave the caller without one.
    QTimer::singleShot(0, this, [this] { emit commandRequested(Command::Exit); });
}

// The map keeps one value per property: of the levels 30, 31 and 32 set in one turn only 32 is
// sent. Before registration changes gather without starting the timer.
void MprisService::changed(const char* interfaceName, const QString& property,
                           const QVariant& value) {
    QVariantMap& pending =
        qstrcmp(interfaceName, kRootInterface) == 0 ? pendingRoot : pendingPlayer;
    pending.insert(property, value);
    if (registered && !sendTimer->isActive())
        sendTimer->start();
}

void MprisService::sendPendingChanges() {
    // notifySeeked() also calls this directly; the timer must not fire again for changes already
    // sent.
    sendTimer->stop();
    const auto send = [this](const char* interfaceName, QVariantMap& pending) {
        if (pending.isEmpty())
            return;
        if (registered) {
            QDBusMessage signal = QDBusMessage::createSignal(
                QString::fromLatin1(ObjectPath), QStringLiteral("org.freedesktop.DBus.Properties"),
                QStringLiteral("PropertiesChanged"));
            // PropertiesChanged takes the interface, the new values, and the names of properties
            // that changed without a value given, here none.
            signal << QString::fromLatin1(interfaceName) << pending << QStringList();
            bus.send(signal);
        }
        // Emptied even when nothing could be sent, so that old values do not turn up later.
        pending.clear();
    };
    send(kRootInterface, pendingRoot);
    send(kPlayerInterface, pendingPlayer);
}

} // namespace kestrune::desktop
