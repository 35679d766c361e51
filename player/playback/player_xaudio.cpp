// Threads: the engine calls the post function on its own thread. That function appends the
// notification to the receiver's queue (one mutex) and, when the queue was empty, queues a
// call of its deliver() on the UI thread, where the receiver lives; deliver() takes the oldest
// notification, queues the next call when more wait, and runs handleNotification. So the
// reports that the engine makes together (a time and a position) wake the UI thread once, and
// every event and every change of State and Volume happen on the UI thread. The notification itself
// crosses threads only through the mutex, never inside Qt's queued-call machinery. The destructor
// destroys the engine first (which ends its thread, or after a bounded wait shuts its reports off,
// so nothing is posted any more) and the receiver next (which discards the calls still queued for
// it), so no late report reaches a dead adapter. PositionMilliseconds and LengthMilliseconds read
// what the engine publishes for any thread; they never wait for it.

#include "player/playback/player_xaudio.h"

#include <QMetaObject>
#include <QObject>
#include <algorithm>
#include <cmath>
#include <deque>
#include <mutex>
#include <optional>
#include <utility>

using kestrune::engine::Notification;

namespace {

constexpr uint32_t kSeekRange = 1000; // Seek takes thousandths of the song

// The engine's state numbers stop here.
std::optional<PlayState> playStateOf(int engineState) {
    switch (engineState) {
    case 0:
        return PlayState::Stopped;
    case 1:
        return PlayState::Playing;
    case 2:
        return PlayState::Paused;
    case 3:
        return PlayState::Ended;
    default:
        return std::nullopt;
    }
}

std::unique_ptr<kestrune::engine::EngineControl>
createConfiguredEngine(kestrune::engine::PostFunction post) {
    return kestrune::engine::createEngine(std::move(post),
                                          kestrune::engine::outputSpecFromEnvironment());
}

class NotificationReceiver : public QObject {
    Q_OBJECT
public:
    explicit NotificationReceiver(std::function<void(const Notification&)> handle)
        : handle(std::move(handle)) {}

    // On the engine's thread.
    void post(Notification n) {
        const std::lock_guard lock(mutex);
        const bool deliveryDue = pending.empty(); // else a deliver() to come takes this one
        pending.push_back(std::move(n));
        // Queued under the lock, so that deliver() taking the lock also orders Qt's allocation
        // of the queued call before the UI thread frees it. Qt's own locking is invisible to
        // ThreadSanitizer; this keeps the hand-over checkable. The lock is held only while Qt
        // appends the call to the UI thread's event list.
        if (deliveryDue)
            QMetaObject::invokeMethod(this, &NotificationReceiver::deliver, Qt::QueuedConnection);
    }

    // On the UI thread: the oldest notification. When more wait, the next call is queued
    // before this one is handled, so that they are taken in the same pass of the event loop
    // and also by the loop of a modal dialog that a handler may run.
    void deliver() {
        Notification n;
        {
            const std::lock_guard lock(mutex);
            if (pending.empty())
                return;
            n = std::move(pending.front());
            pending.pop_front();
            if (!pending.empty())
                QMetaObject::invokeMethod(this, &NotificationReceiver::deliver,
                                          Qt::QueuedConnection);
        }
        handle(n);
    }

private:
    const std::function<void(const Notification&)> handle;
    std::mutex mutex;
    std::deque<Notification> pending;
};

} // namespace

TPlayerXAudio::TPlayerXAudio() : TPlayerXAudio(EngineFactory(createConfiguredEngine)) {}

TPlayerXAudio::TPlayerXAudio(const EngineFactory& factory) {
    auto queue = std::make_unique<NotificationReceiver>(
        [this](const Notification& n) { handleNotification(n); });
    NotificationReceiver* target = queue.get();
    receiver = std::move(queue);
    engine = factory([target](Notification n) { target->post(std::move(n)); });
}

TPlayerXAudio::~TPlayerXAudio() {
    engine.reset();
    receiver.reset();
}

void TPlayerXAudio::Open(const std::string& FileName) {
    currentSerial = engine->InputOpen(FileName);
}

void TPlayerXAudio::Play() {
    engine->Play();
}

void TPlayerXAudio::Pause() {
    engine->Pause();
}

void TPlayerXAudio::Stop() {
    engine->Stop();
}

void TPlayerXAudio::Seek(int PerMille) {
    engine->InputSeek(static_cast<uint32_t>(std::max(PerMille, 0)), kSeekRange);
}

void TPlayerXAudio::SetVolume(int Value) {
    engine->SetOutputVolume(-1, Value, -1);
    Volume = Value;
}

int64_t TPlayerXAudio::positionInMilliseconds() const {
    const kestrune::engine::PlayPosition p = engine->Position();
    return p.serial == currentSerial ? p.heardMs : 0;
}

int64_t TPlayerXAudio::lengthInMilliseconds() const {
    const kestrune::engine::PlayPosition p = engine->Position();
    return p.serial == currentSerial ? p.lengthMs : 0;
}

void TPlayerXAudio::seekMilliseconds(int64_t Milliseconds) {
    engine->inputSeekMilliseconds(Milliseconds);
}

void TPlayerXAudio::setProgressReporting(bool On, bool Positions) {
    engine->setProgressReporting(On, Positions);
}

void TPlayerXAudio::setLevelling(kestrune::engine::MeasuredLoudness Measured) {
    engine->setLevelling(std::move(Measured));
}

void TPlayerXAudio::handleNotification(const Notification& n) {
    if (n.serial != 0 && n.serial != currentSerial)
        return; // a late report of an input that has been replaced

    using Kind = Notification::Kind;
    switch (n.kind) {
    case Kind::PlayerState: {
        const std::optional<PlayState> state = playStateOf(n.state);
        if (!state)
            return;
        if (State != *state) {
            State = *state;
            if (OnState)
                OnState(this, State);
        }
        if (State == PlayState::Ended)
            DoSongEnd();
        break;
    }
    case Kind::StreamDuration:
        if (OnDuration)
            OnDuration(this, n.lengthMs);
        break;
    case Kind::InputTimecode:
        if (OnTimecode)
            OnTimecode(this, ((int64_t{n.hours} * 60 + n.minutes) * 60 + n.seconds) * 1000 +
                                 int64_t{n.fractions} * 10);
        break;
    case Kind::InputPosition: {
        if (n.range == 0)
            return;                               // no song length to relate the offset to
        const uint32_t scaled = n.offset * 1000u; // 32-bit product, as the display expects
        const auto value = static_cast<uint32_t>(std::trunc(double(scaled) / double(n.range)));
        if (OnPosition)
            OnPosition(this, value);
        break;
    }
    case Kind::OutputPcmLevel:
        Volume = n.pcmLevel;
        if (OnVolume)
            OnVolume(this, n.pcmLevel);
        break;
    case Kind::StreamParameters:
        if (OnBitrate)
            OnBitrate(this, n.bitrate);
        if (OnFrequency)
            OnFrequency(this, n.frequency);
        if (OnChannels)
            OnChannels(this, n.channels);
        break;
    case Kind::InputError:
        if (OnSongError)
            OnSongError(this, n.message);
        break;
    case Kind::OutputError:
        if (OnOutputError)
            OnOutputError(this, n.message);
        break;
    case Kind::SoundStarted:
        if (OnSoundStarted)
            OnSoundStarted(this);
        break;
    }
}

#include "player_xaudio.moc"
