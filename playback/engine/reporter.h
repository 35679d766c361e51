#pragma once
// Turns the engine's state into notifications: each value is sent only when it changed (since
// the current input was opened: a new input's values are all sent afresh), the elapsed time
// and the position at most ten times a second and only while progress reports are on. Engine
// thread only; the post function is called on that thread.

#include "playback/engine/engine.h"

#include <chrono>
#include <optional>
#include <string>
#include <tuple>

namespace kestrune::engine {

class Reporter {
public:
    static constexpr uint32_t positionRange = 10000;

    explicit Reporter(PostFunction post) : post(std::move(post)) {}

    // Reports from now on belong to this input; its values (its state too) are all sent
    // afresh.
    void newInput(uint64_t serial);
    // Off: progress() sends nothing. Turned on, the next progress() and parameters() are sent
    // whatever was sent before.
    void setProgressReports(bool on);
    void state(int state);
    void duration(uint32_t seconds);
    void parameters(uint32_t frequency, int bitrate, uint32_t channels);
    // Elapsed time and position of `frame` out of `length`. Unless forced, sent only when the
    // last ones went out at least 100 ms ago.
    void progress(uint64_t frame, uint64_t length, uint32_t rate, bool force);
    // True when progress() would send something now (saves working out the frame).
    bool progressDue() const;
    // Milliseconds until progressDue() (0: now; -1: never, reports are off).
    int msUntilProgressDue() const;
    void pcmLevel(int level);
    void inputError(const std::string& text);
    void outputError(const std::string& text);

private:
    void send(Notification n);

    PostFunction post;
    uint64_t serial = 0;
    bool progressReports = true;
    std::optional<int> lastState = 0; // the engine starts stopped
    std::optional<uint32_t> lastDuration;
    std::optional<std::tuple<uint32_t, int, uint32_t>> lastParameters;
    std::optional<std::tuple<uint8_t, uint8_t, uint8_t, uint8_t>> lastTimecode;
    std::optional<uint32_t> lastOffset;
    std::optional<int> lastLevel;
    std::chrono::steady_clock::time_point lastProgress;
};

} // namespace kestrune::engine
