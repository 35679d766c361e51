#pragma once
// TagReader: reads a song's tags and stores its cover on a thread of its own, so that a slow
// disk never holds up the UI. Threads: read() and the destructor are called on the thread
// that made the reader (the UI thread), and songRead is emitted there; readSongTags and
// storeCover run on the reader's own thread. Only the newest request is worth answering: a
// request that a newer one has overtaken before it began is skipped.

#include "gui/media_controls/song_tags.h"

#include <QObject>
#include <atomic>
#include <cstdint>
#include <memory>
#include <string>

class QThread;

namespace kestrune::desktop {

struct SongInfo {
    uint64_t serial = 0; // the number read() was given
    std::string path;
    SongTags tags;         // cover bytes dropped once stored
    std::string coverPath; // "" when there is no cover (or it could not be written)
};

class TagReader : public QObject {
    Q_OBJECT
public:
    // How long the destructor waits for a reading in progress; a thread still reading then
    // is left to end with the program.
    static constexpr int kExitWaitMilliseconds = 2000;

    // coverFolder: where covers are written (see coverFolderPath()).
    explicit TagReader(std::string coverFolder, QObject* parent = nullptr);
    // Waits for a read in progress (at most kExitWaitMilliseconds), then removes the covers
    // folder.
    ~TagReader() override;

    void read(uint64_t serial, const std::string& path);

signals:
    void songRead(const kestrune::desktop::SongInfo& info);

private:
    struct Shared; // what the reader's thread uses, which may outlive the reader
    std::shared_ptr<Shared> shared;
    QThread* thread;
    QObject* worker; // lives on thread
};

} // namespace kestrune::desktop

Q_DECLARE_METATYPE(kestrune::desktop::SongInfo)
