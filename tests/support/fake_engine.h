#pragma once
// What the main window's tests share: the application object, a fake audio engine that
// records the commands it is given, and a player over it.

#include "playback/player_xaudio.h"
#include "window/form1.h"

#include <QApplication>
#include <gtest/gtest.h>
#include <memory>
#include <string>
#include <vector>

namespace kestrune_test {

// The application object of every test of the executable: made before the first test and
// destroyed after the last, while Qt's own globals still exist.
class ApplicationEnvironment : public ::testing::Environment {
public:
    void SetUp() override {
        static int argc = 1;
        static char name[] = "kestrune-window-tests";
        static char* argv[] = {name, nullptr};
        application = std::make_unique<QApplication>(argc, argv);
    }
    void TearDown() override { application.reset(); }

private:
    std::unique_ptr<QApplication> application;
};

inline ::testing::Environment* const applicationEnvironment =
    ::testing::AddGlobalTestEnvironment(new ApplicationEnvironment);

// One command given to the engine.
struct EngineCall {
    std::string name;
    int a = 0, b = 0, c = 0;
    bool operator==(const EngineCall&) const = default;
};

inline std::ostream& operator<<(std::ostream& out, const EngineCall& call) {
    return out << call.name << "(" << call.a << ", " << call.b << ", " << call.c << ")";
}

class FakeEngine : public kestrune::engine::EngineControl {
public:
    explicit FakeEngine(std::vector<EngineCall>& log) : log(log) {}
    uint64_t InputOpen(const std::string&) override {
        log.push_back({"InputOpen"});
        return ++serial;
    }
    void Play() override { log.push_back({"Play"}); }
    void Pause() override { log.push_back({"Pause"}); }
    void Stop() override { log.push_back({"Stop"}); }
    void InputSeek(uint32_t offset, uint32_t range) override {
        log.push_back({"InputSeek", static_cast<int>(offset), static_cast<int>(range)});
    }
    void SetOutputVolume(int master, int pcm, int balance) override {
        log.push_back({"SetOutputVolume", master, pcm, balance});
    }

private:
    std::vector<EngineCall>& log;
    uint64_t serial = 0;
};

// A player whose engine writes every command into log.
inline std::unique_ptr<TPlayerXAudio> makePlayer(std::vector<EngineCall>& log) {
    return std::make_unique<TPlayerXAudio>(
        [&log](kestrune::engine::PostFunction) -> std::unique_ptr<kestrune::engine::EngineControl> {
            return std::make_unique<FakeEngine>(log);
        });
}

} // namespace kestrune_test
