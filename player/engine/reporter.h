#pragma once
// Turns the engine's state into notifications: each value is sent only when it changed (since
// the current input was opened: a new input's values are all sent afresh). The elapsed time
// and the position are sent only while progress reports are on, and only when what a display
// makes of them changes: the time when its whole second changes, the position when its step
// changes (a display of N steps shows thousandth t of the input at step t * N / 1000; without
// a number of steps every thousandth is a step), and once when the position first leaves the
// start; between two of them at least 100 ms pass unless forced.
// Engine thread only; the post function is called on that thread.

#include "player/engine/engine.h"

#include <chrono>
#include <optional>
#include <string>
#include <tuple>

namespace kestrune::engine {

class Reporter {
public:
    using Clock = std::chrono::steady_clock;
    static constexpr uint32_t positionRange = 10000;
    // The least time between two progress reports that are not forced.
    static constexpr auto progressInterval = std::chrono::milliseconds(100);

    explicit Reporter(PostFunction post) : post(std::move(post)) {}

    // Reports from now on belong to this input; its values (its state too) are all sent
    // afresh.
    void newInput(uint64_t serial);
    // Off: progress() sends nothing. Turned on, the next progress() and parameters() are sent
    // whatever was sent before. positions: the position is sent too (when its thousandth
    // changes); without, the elapsed time alone.
    void setProgressReports(bool on, bool positions = true);
    void state(int state);
    void duration(uint32_t seconds, int64_t milliseconds);
    void parameters(uint32_t frequency, int bitrate, uint32_t channels);
    // `frame` of `length` at `rate` is being heard at `now`: sends its elapsed time when the
    // whole second differs from the last one sent, its position when the step does.
    // Unless forced, nothing is sent within progressInterval of the last report. Either way
    // the next report is planned for when the sound, moving on from `frame` in real time,
    // reaches the next second or step. Every move of the place other than playing on
    // (opening, seeking, starting again) must come here, so that no plan is left too late.
    void progress(uint64_t frame, uint64_t length, uint32_t rate, bool force,
                  Clock::time_point now = Clock::now());
    // True when the planned report is due at `now`.
    bool progressDue(Clock::time_point now = Clock::now()) const;
    // Milliseconds from `now` until the planned report (0: due now; -1: none planned: reports
    // are off, or nothing shown changes any more).
    int msUntilProgressDue(Clock::time_point now = Clock::now()) const;
    void pcmLevel(int level);
    void inputError(const std::string& text);
    // Sound of the current input has been written to the output (once after each start).
    void soundStarted();
    void outputError(const std::string& text);

private:
    void send(Notification n);
    // Thousandth t as reported: its value, and whether it has left the start.
    static uint64_t stepOf(uint64_t thousandth);

    PostFunction post;
    uint64_t serial = 0;
    bool progressReports = true;
    bool positionReports = true;
    std::optional<int> lastState = 0; // the engine starts stopped
    std::optional<uint32_t> lastDuration;
    std::optional<std::tuple<uint32_t, int, uint32_t>> lastParameters;
    std::optional<uint64_t> lastSecond;            // of the last elapsed time sent
    std::optional<uint64_t> lastStep;              // of the last position sent (stepOf)
    Clock::time_point lastProgress;                // when the last of them was sent
    std::optional<Clock::time_point> nextProgress; // the planned report; none: nothing planned
    std::optional<int> lastLevel;
};

} // namespace kestrune::engine
