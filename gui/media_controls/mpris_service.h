#pragma once
// MprisService: the player on the session bus as the desktop's media controls know it
// (org.mpris.MediaPlayer2.kestrune, object /org/mpris/MediaPlayer2). A view like the window
// and the tray: it is told what plays through its set* calls and asks for the player's
// commands through its signals (commandRequested, and those that carry a value), which the
// program's wiring connects to the command dispatcher and the controller.
// Everything runs on the UI thread; tags are read on the TagReader's thread.

#include "gui/media_controls/tag_reader.h"
#include "player/core/commands.h"

#include <QByteArray>
#include <QDBusConnection>
#include <QDBusContext>
#include <QObject>
#include <QString>
#include <QVariantMap>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

class QTimer;

namespace kestrune::desktop {

enum class PlaybackStatus { Stopped, Playing, Paused };

class MprisService : public QObject, protected QDBusContext {
    Q_OBJECT
    friend class MprisRootAdaptor;
    friend class MprisPlayerAdaptor;

public:
    static constexpr const char* ServiceName = "org.mpris.MediaPlayer2.kestrune";
    static constexpr const char* ObjectPath = "/org/mpris/MediaPlayer2";

    // coverFolder: where embedded covers are written (see coverFolderPath()).
    explicit MprisService(std::string coverFolder, QObject* parent = nullptr);
    ~MprisService() override;

    // Puts the object and the name on bus. False (and the program goes on without it) when
    // the bus cannot be reached; a name already taken is replaced by one with
    // ".instance<pid>" appended, as the protocol allows.
    bool registerOn(QDBusConnection bus);
    // Takes the name and the object off the bus (also done by the destructor).
    void unregister();

    // ---- what the controller says
    void setPlaybackStatus(PlaybackStatus status);
    // A song has started (each start, also of the same file again): a new track id, the file
    // name as title until its tags have been read.
    void setSong(const std::string& path);
    void setLength(int64_t milliseconds); // 0: not known yet
    void setVolume(int level);            // 0..100
    // Whether there is a song before the current one to go back to.
    void setCanGoPrevious(bool can);
    // The position jumped (a seek, a restart): clients are told at once.
    void notifySeeked(int64_t milliseconds);
    // The exact position of the song playing, asked for whenever a client reads it.
    std::function<int64_t()> positionMilliseconds;

    // ---- what clients see (also for tests)
    QString playbackStatusText() const;
    QVariantMap metadata() const;
    double volume() const { return volumeLevel / 100.0; }
    int64_t positionMicroseconds() const;
    bool canSeek() const { return lengthMs > 0; }
    bool canGoPrevious() const { return canGoBack; }

signals:
    // A method's command: Raise ShowWindow, Quit Exit (after the reply), PlayPause
    // PauseResume, Next, Previous, Stop; Play only when not playing, Pause only when playing;
    // a Seek past the song's end Next.
    void commandRequested(Command command);
    void seekRequested(qint64 milliseconds);
    void volumeRequested(int level);
    void openFileRequested(const QByteArray& path);
    // The tags of the song playing have been read and name it (a title tag, or an artist).
    void songTagsKnown(const QString& title, const QString& artist);
    // The song playing has been read, tags or not: its title (the file name when it has no
    // title tag), its artist ("" when not known) and its stored cover ("" when none).
    void songDescribed(const QString& title, const QString& artist, const QString& coverPath);

private:
    // Calls from the adaptors.
    void play();
    void pause();
    void seekBy(int64_t offsetMicroseconds);
    void setPosition(const QString& trackId, int64_t microseconds);
    void setVolumeFromClient(double value);
    void openUri(const QString& uri);
    void quit();

    void songTagsRead(const SongInfo& info);
    void changed(const char* interfaceName, const QString& property, const QVariant& value);
    void sendPendingChanges();

    TagReader tagReader;
    QObject* rootAdaptor = nullptr;
    QObject* playerAdaptor = nullptr;
    QDBusConnection bus{QString()};
    bool registered = false;
    QString busName; // the name taken on bus

    PlaybackStatus status = PlaybackStatus::Stopped;
    uint64_t songSerial = 0;
    std::string songPath;
    QString trackId;
    int64_t lengthMs = 0;
    int volumeLevel = 0;
    bool canGoBack = false;
    SongTags tags;         // of the song playing, once read (title: the file name until then)
    std::string coverPath; // "" when none

    // PropertiesChanged is sent once per turn of the event loop with what changed in it.
    QVariantMap pendingRoot;
    QVariantMap pendingPlayer;
    QTimer* sendTimer = nullptr;
};

} // namespace kestrune::desktop
