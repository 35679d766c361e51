/*
 * Passes each D-Bus call and property read on to MprisService. Calls that need no check become a
 * commandRequested signal at once, while those that depend on the player's state or on an argument
 * go through a method of the service. Nothing is cached here, so a read gives the service's
 * present value.
 */
#include "gui/media_controls/mpris_adaptors.h"

#include "gui/media_controls/mpris_service.h"
#include "player/engine/formats.h"

namespace kestrune::desktop {

// The trailing underscore keeps the parameter apart from the member it fills.
MprisRootAdaptor::MprisRootAdaptor(MprisService* service_)
    : QDBusAbstractAdaptor(service_), service(service_) {}

QStringList MprisRootAdaptor::supportedMimeTypes() const {
    QStringList types;
    for (const std::string& type : engine::playedMimeTypes())
        types << QString::fromStdString(type);
    return types;
}

void MprisRootAdaptor::Raise() {
    // Qt signals are public, so the adaptor can emit one on the service's behalf.
    emit service->commandRequested(Command::ShowWindow);
}

void MprisRootAdaptor::Quit() {
    service->quit();
}

MprisPlayerAdaptor::MprisPlayerAdaptor(MprisService* service_)
    : QDBusAbstractAdaptor(service_), service(service_) {}

QString MprisPlayerAdaptor::playbackStatus() const {
    return service->playbackStatusText();
}

QVariantMap MprisPlayerAdaptor::metadata() const {
    return service->metadata();
}

double MprisPlayerAdaptor::volume() const {
    return service->volume();
}

void MprisPlayerAdaptor::setVolume(double value) {
    // Only a request: volume() gives the old value until the service's setVolume() is called.
    service->setVolumeFromClient(value);
}

qlonglong MprisPlayerAdaptor::position() const {
    return service->positionMicroseconds();
}

bool MprisPlayerAdaptor::canSeek() const {
    return service->canSeek();
}

void MprisPlayerAdaptor::Next() {
    emit service->commandRequested(Command::Next);
}

bool MprisPlayerAdaptor::canGoPrevious() const {
    return service->canGoPrevious();
}

void MprisPlayerAdaptor::Previous() {
    emit service->commandRequested(Command::Previous);
}

void MprisPlayerAdaptor::Pause() {
    service->pause();
}

void MprisPlayerAdaptor::PlayPause() {
    // Sent whatever the status; the receiver of the command settles which way it goes.
    emit service->commandRequested(Command::PauseResume);
}

void MprisPlayerAdaptor::Stop() {
    emit service->commandRequested(Command::Stop);
}

void MprisPlayerAdaptor::Play() {
    service->play();
}

void MprisPlayerAdaptor::Seek(qlonglong Offset) {
    service->seekBy(Offset);
}

void MprisPlayerAdaptor::SetPosition(const QDBusObjectPath& TrackId, qlonglong Position) {
    // The service compares the id as text, hence path().
    service->setPosition(TrackId.path(), Position);
}

void MprisPlayerAdaptor::OpenUri(const QString& Uri) {
    service->openUri(Uri);
}

} // namespace kestrune::desktop
