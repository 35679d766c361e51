// Placeholder until its owner fills it in.
#include "playback/player_xaudio.h"

#include <QObject>

TPlayerXAudio::TPlayerXAudio() {}
TPlayerXAudio::TPlayerXAudio(const EngineFactory&) {}
TPlayerXAudio::~TPlayerXAudio() = default;
void TPlayerXAudio::Open(const std::string&) {}
void TPlayerXAudio::Play() {}
void TPlayerXAudio::Pause() {}
void TPlayerXAudio::Stop() {}
void TPlayerXAudio::Seek(int) {}
void TPlayerXAudio::SetVolume(int) {}
void TPlayerXAudio::HandleNotification(const kestrune::engine::Notification&) {}
std::string TPlayerXAudio::LowerCaseExtension(const std::string& FileName) { return FileName; }
