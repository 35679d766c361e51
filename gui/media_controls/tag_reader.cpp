#include "gui/media_controls/tag_reader.h"

#include <QDeadlineTimer>
#include <QMetaObject>
#include <QThread>
#include <cstdio>
#include <malloc.h>
#include <mutex>

namespace kestrune::desktop {

struct TagReader::Shared {
    std::string coverFolder;
    std::atomic<uint64_t> newest{0};
    std::mutex ownerLock;
    TagReader* owner; // nullptr once the reader is gone
};

TagReader::TagReader(std::string coverFolder, QObject* parent)
    : QObject(parent), shared(std::make_shared<Shared>()), thread(new QThread),
      worker(new QObject) {
    shared->coverFolder = std::move(coverFolder);
    shared->owner = this;
    worker->moveToThread(thread);
    connect(thread, &QThread::finished, worker, &QObject::deleteLater);
    thread->setObjectName(QStringLiteral("tag reader"));
    thread->start(QThread::LowPriority);
}

TagReader::~TagReader() {
    shared->newest = UINT64_MAX; // nothing still queued is begun
    {
        const std::lock_guard lock(shared->ownerLock);
        shared->owner = nullptr; // nothing more is handed back
    }
    thread->quit();
    if (thread->wait(QDeadlineTimer(kExitWaitMilliseconds))) {
        delete thread;
    } else {
        // Stuck in a read (a file system that does not answer): the thread is left to end
        // with the program; it hands nothing back, and what it uses it shares.
        std::fprintf(stderr, "kestrune: the tag reader did not finish within %d ms\n",
                     kExitWaitMilliseconds);
    }
    removeCoverFolder(shared->coverFolder);
}

void TagReader::read(uint64_t serial, const std::string& path) {
    shared->newest = serial;
    QMetaObject::invokeMethod(
        worker,
        [state = shared, serial, path] {
            if (state->newest.load() != serial)
                return;
            SongInfo info;
            info.serial = serial;
            info.path = path;
            info.tags = readSongTags(path);
            info.coverPath = storeCover(info.tags, state->coverFolder);
            info.tags.cover = QByteArray();
            // A reading may have taken megabytes from the heap for a moment (a large tag, a
            // picture): they go back to the system rather than stay with the program for good.
            ::malloc_trim(0);
            // Back to the reader's thread; dropped if the reader is gone by then (a call
            // posted to it is dropped with it).
            const std::lock_guard lock(state->ownerLock);
            if (TagReader* owner = state->owner)
                QMetaObject::invokeMethod(
                    owner, [owner, info] { emit owner->songRead(info); }, Qt::QueuedConnection);
        },
        Qt::QueuedConnection);
}

} // namespace kestrune::desktop
