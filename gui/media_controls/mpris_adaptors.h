/*
 * Declares what media controls on the desktop can read and call, as two Qt D-Bus adaptors: one for
 * the application as a whole, one for playback. The properties and public slots are the interface
 * itself, so a changed name or argument type changes what clients see. Slots return nothing; their
 * effect reaches clients as property changes or as the Seeked signal.
 */
#pragma once
// The two D-Bus interfaces of MprisService. They hold no state: every property is read from
// the service and every method handed to it.

#include <QDBusAbstractAdaptor>
#include <QDBusObjectPath>
#include <QStringList>
#include <QVariantMap>

namespace kestrune::desktop {

// Declared without its header, since only pointers to it are used here.
class MprisService;

// The getters take nothing from the service; only the slots reach it.
class MprisRootAdaptor : public QDBusAbstractAdaptor {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.mpris.MediaPlayer2")
    Q_PROPERTY(bool CanQuit READ canQuit)
    Q_PROPERTY(bool CanRaise READ canRaise)
    Q_PROPERTY(bool HasTrackList READ hasTrackList)
    Q_PROPERTY(QString Identity READ identity)
    Q_PROPERTY(QString DesktopEntry READ desktopEntry)
    Q_PROPERTY(QStringList SupportedUriSchemes READ supportedUriSchemes)
    Q_PROPERTY(QStringList SupportedMimeTypes READ supportedMimeTypes)

public:
    // The service is also the QObject parent, which is how QtDBus finds the adaptor and what
    // deletes it.
    explicit MprisRootAdaptor(MprisService* service);

    bool canQuit() const { return true; }
    bool canRaise() const { return true; }
    // No track list interface is exported, and this keeps clients from looking for one.
    bool hasTrackList() const { return false; }
    QString identity() const { return QStringLiteral("Kestrune"); }
    // The macro has to be a string literal, as QStringLiteral works at compile time.
    QString desktopEntry() const { return QStringLiteral(KESTRUNE_APP_ID); }
    // Matches openUri(), which refuses any other scheme.
    QStringList supportedUriSchemes() const { return {QStringLiteral("file")}; }
    // Every format the engine plays (it tells them by their contents, not their names).
    QStringList supportedMimeTypes() const {
        return {QStringLiteral("audio/mpeg"),       QStringLiteral("audio/flac"),
                QStringLiteral("audio/ogg"),        QStringLiteral("audio/x-vorbis+ogg"),
                QStringLiteral("audio/x-opus+ogg"), QStringLiteral("audio/x-wavpack"),
                QStringLiteral("audio/x-wav"),      QStringLiteral("audio/x-aiff"),
                QStringLiteral("audio/mp4"),        QStringLiteral("audio/x-m4a"),
                QStringLiteral("audio/aac")};
    }

public slots:
    void Raise();
    void Quit();

private:
    MprisService* service;
};

// Several properties share a getter: canControl() answers four of them, rate() three.
class MprisPlayerAdaptor : public QDBusAbstractAdaptor {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.mpris.MediaPlayer2.Player")
    Q_PROPERTY(QString PlaybackStatus READ playbackStatus)
    Q_PROPERTY(double Rate READ rate WRITE setRate)
    Q_PROPERTY(double MinimumRate READ rate)
    Q_PROPERTY(double MaximumRate READ rate)
    Q_PROPERTY(bool Shuffle READ shuffle WRITE setShuffle)
    Q_PROPERTY(QVariantMap Metadata READ metadata)
    Q_PROPERTY(double Volume READ volume WRITE setVolume)
    Q_PROPERTY(qlonglong Position READ position)
    Q_PROPERTY(bool CanGoNext READ canControl)
    Q_PROPERTY(bool CanGoPrevious READ canGoPrevious)
    Q_PROPERTY(bool CanPlay READ canControl)
    Q_PROPERTY(bool CanPause READ canControl)
    Q_PROPERTY(bool CanSeek READ canSeek)
    Q_PROPERTY(bool CanControl READ canControl)

public:
    explicit MprisPlayerAdaptor(MprisService* service);

    QString playbackStatus() const;
    // Also the minimum and the maximum, so the range a client sees is 1.0 to 1.0.
    double rate() const { return 1.0; }
    void setRate(double) {} // the only rate is 1.0
    bool shuffle() const { return true; }
    void setShuffle(bool) {} // the order is always random
    QVariantMap metadata() const;
    double volume() const;
    void setVolume(double value);
    qlonglong position() const;
    bool canSeek() const;
    bool canControl() const { return true; }
    bool canGoPrevious() const;

public slots:
    void Next();
    void Previous();
    void Pause();
    void PlayPause();
    void Stop();
    void Play();
    void Seek(qlonglong Offset);
    // Position is in microseconds from the start, while Seek's Offset is relative to the present
    // position.
    void SetPosition(const QDBusObjectPath& TrackId, qlonglong Position);
    void OpenUri(const QString& Uri);

signals:
    // Emitted from outside, by MprisService::notifySeeked().
    void Seeked(qlonglong Position);

private:
    // Not owned: it is the parent and deletes this adaptor.
    MprisService* service;
};

} // namespace kestrune::desktop
