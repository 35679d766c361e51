#pragma once
// The tests' one fake audio engine: it records each command it is given, in order, as text
// ("InputOpen <name>", "Play", "Pause", "Stop", "InputSeek <offset> <range>",
// "SetOutputVolume <master> <pcm> <balance>"), and keeps the post function so that a test can
// send reports as the engine's thread would. For tests where timing would make the real
// engine slow; the sound itself is tested through the real engine's null and WAV outputs.

#include "player/engine/engine.h"
#include "player/playback/player_xaudio.h"

#include <memory>
#include <string>
#include <vector>

namespace kestrune_test {

// What the fake engine saw and holds; shared so that it outlives the player.
struct EngineRecord {
    std::vector<std::string> calls;
    kestrune::engine::PostFunction post;
    uint64_t lastSerial = 0;
    bool destroyed = false;
    // What Position() answers.
    kestrune::engine::PlayPosition position;
    // When set, the engine posts this report while it is being destroyed, as a real engine
    // may when its thread winds down.
    std::unique_ptr<kestrune::engine::Notification> reportOnDestruction;
};

class FakeEngine : public kestrune::engine::EngineControl {
public:
    explicit FakeEngine(std::shared_ptr<EngineRecord> record) : record(std::move(record)) {}
    ~FakeEngine() override {
        if (record->reportOnDestruction)
            record->post(*record->reportOnDestruction);
        record->destroyed = true;
    }
    uint64_t InputOpen(const std::string& name) override {
        record->calls.push_back("InputOpen " + name);
        return ++record->lastSerial;
    }
    void Play() override { record->calls.push_back("Play"); }
    void Pause() override { record->calls.push_back("Pause"); }
    void Stop() override { record->calls.push_back("Stop"); }
    void InputSeek(uint32_t offset, uint32_t range) override {
        record->calls.push_back("InputSeek " + std::to_string(offset) + " " +
                                std::to_string(range));
    }
    void SetOutputVolume(int master, int pcm, int balance) override {
        record->calls.push_back("SetOutputVolume " + std::to_string(master) + " " +
                                std::to_string(pcm) + " " + std::to_string(balance));
    }
    kestrune::engine::PlayPosition Position() const override { return record->position; }

private:
    std::shared_ptr<EngineRecord> record;
};

// A factory for TPlayerXAudio (or the controller's setup) that makes a FakeEngine on record.
inline TPlayerXAudio::EngineFactory fakeEngineFactory(const std::shared_ptr<EngineRecord>& record) {
    return [record](kestrune::engine::PostFunction post) {
        record->post = std::move(post);
        return std::make_unique<FakeEngine>(record);
    };
}

} // namespace kestrune_test
