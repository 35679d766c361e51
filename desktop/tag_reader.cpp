/*
 * Runs requests on a worker object that lives on a low-priority thread and sends results back as a
 * signal. Requests wait in that thread's event queue, and each compares its serial with newest
 * before starting, so those overtaken end at once.
 */
#include "desktop/tag_reader.h"

#include <QMetaObject>

namespace kestrune::desktop {

TagReader::TagReader(std::string coverFolder_, QObject* parent)
    : QObject(parent), coverFolder(std::move(coverFolder_)), worker(new QObject) {
    worker->moveToThread(&thread);
    connect(&thread, &QThread::finished, worker, &QObject::deleteLater);
    thread.setObjectName(QStringLiteral("tag reader"));
    thread.start(QThread::LowPriority);
}

TagReader::~TagReader() {
    newest = UINT64_MAX; // nothing still queued is begun
    thread.quit();
    // Queued work uses the reader's members, so the thread must have ended before they are
    // destroyed. quit() lets a reading in progress finish.
    thread.wait();
}

void TagReader::read(uint64_t serial, const std::string& path) {
    newest = serial;
    QMetaObject::invokeMethod(
        worker,
        [this, serial, path] {
            if (newest.load() != serial)
                return;
            SongInfo info;
            info.serial = serial;
            info.path = path;
            info.tags = ReadSongTags(path);
            info.coverPath = StoreCover(info.tags, coverFolder);
            info.tags.cover.clear();
            // Back to the reader's thread; dropped there if the reader is gone by then.
            QMetaObject::invokeMethod(
                this, [this, info] { emit songRead(info); }, Qt::QueuedConnection);
        },
        Qt::QueuedConnection);
}

} // namespace kestrune::desktop
