#pragma once
// TagReader: reads a song's tags and stores its cover on a thread of its own, so that a slow
// disk never holds up the UI. Threads: read() and the destructor are called on the thread
// that made the reader (the UI thread), and songRead is emitted there; ReadSongTags and
// StoreCover run on the reader's own thread. Only the newest request is worth answering: a
// request that a newer one has overtaken before it began is skipped.

#include "desktop/song_tags.h"

#include <QObject>
#include <QThread>
#include <atomic>
#include <cstdint>
#include <string>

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
    // coverFolder: where covers are written (see CoverFolder()).
    explicit TagReader(std::string coverFolder, QObject* parent = nullptr);
    ~TagReader() override; // waits for a read in progress

    void read(uint64_t serial, const std::string& path);

signals:
    void songRead(const kestrune::desktop::SongInfo& info);

private:
    std::string coverFolder;
    QThread thread;
    QObject* worker; // lives on thread
    std::atomic<uint64_t> newest{0};
};

} // namespace kestrune::desktop

Q_DECLARE_METATYPE(kestrune::desktop::SongInfo)
