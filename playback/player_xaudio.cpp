// Threads: the engine calls the post function on its own thread. That function only queues a
// call to `receiver`, a QObject living on the UI thread, so HandleNotification, every event
// and every change of State and Volume happen on the UI thread. The destructor destroys the
// engine first (which joins its thread, so nothing is posted any more) and the receiver next
// (which discards the calls still queued for it), so no late report reaches a dead adapter.

#include "playback/player_xaudio.h"

#include <QMetaObject>
#include <QObject>
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <utility>

using kestrune::engine::Notification;

namespace {

constexpr uint32_t kSeekRange = 1000; // Seek takes thousandths of the song

std::string MinutesSeconds(unsigned minutes, unsigned seconds) {
    char text[16];
    std::snprintf(text, sizeof text, "%02u:%02u", minutes, seconds);
    return text;
}

std::unique_ptr<kestrune::engine::EngineControl>
CreateConfiguredEngine(kestrune::engine::PostFunction post) {
    const char* spec = std::getenv("KESTRUNE_AUDIO");
    return kestrune::engine::CreateEngine(std::move(post), spec ? spec : "");
}

} // namespace

TPlayerXAudio::TPlayerXAudio() : TPlayerXAudio(EngineFactory(CreateConfiguredEngine)) {}

TPlayerXAudio::TPlayerXAudio(const EngineFactory& factory) : receiver(std::make_unique<QObject>()) {
    QObject* target = receiver.get();
    engine = factory([this, target](Notification n) {
        QMetaObject::invokeMethod(
            target, [this, n = std::move(n)] { HandleNotification(n); }, Qt::QueuedConnection);
    });
}

TPlayerXAudio::~TPlayerXAudio() {
    engine.reset();
    receiver.reset();
}

void TPlayerXAudio::Open(const std::string& FileName) {
    currentSerial = engine->InputOpen(LowerCaseExtension(FileName));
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

void TPlayerXAudio::HandleNotification(const Notification& n) {
    if (n.serial != 0 && n.serial != currentSerial)
        return; // a late report of an input that has been replaced

    using Kind = Notification::Kind;
    switch (n.kind) {
    case Kind::PlayerState:
        if (n.state < 0 || n.state > 3)
            return;
        State = static_cast<uint8_t>(n.state);
        if (State == 3)
            DoSongEnd();
        break;
    case Kind::StreamDuration:
        if (OnDuration) {
            const uint32_t s = n.duration % 3600;
            OnDuration(this, MinutesSeconds(s / 60, s % 60));
        }
        break;
    case Kind::InputTimecode:
        if (OnTimecode)
            OnTimecode(this, MinutesSeconds(n.minutes, n.seconds));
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
    }
}

std::string TPlayerXAudio::LowerCaseExtension(const std::string& FileName) {
    const size_t dot = FileName.rfind('.');
    if (dot == std::string::npos)
        return FileName;
    const size_t slash = FileName.rfind('/');
    if (slash != std::string::npos && slash > dot)
        return FileName; // the last dot lies in a folder name; the file itself has none
    std::string result = FileName;
    for (size_t i = dot; i < result.size(); ++i) {
        if (result[i] >= 'A' && result[i] <= 'Z')
            result[i] = static_cast<char>(result[i] - 'A' + 'a');
    }
    return result;
}
