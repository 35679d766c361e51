// The engine's reporter on its own, on a clock of the test's: which elapsed times and positions
// it sends for which frames, and when it plans the next report.

#include "player/engine/reporter.h"

#include <chrono>
#include <gtest/gtest.h>
#include <string>
#include <vector>

using kestrune::engine::Notification;
using kestrune::engine::Reporter;
using Kind = Notification::Kind;
using namespace std::chrono_literals;

namespace {

const Reporter::Clock::time_point t0 = Reporter::Clock::time_point{} + 1h;

// Reports as short texts: "time M:SS.hh" and "position OFFSET".
class Sent {
public:
    kestrune::engine::PostFunction post() {
        return [this](Notification n) {
            char text[48];
            if (n.kind == Kind::InputTimecode)
                std::snprintf(text, sizeof text, "time %d:%02d:%02d.%02d", n.hours, n.minutes,
                              n.seconds, n.fractions);
            else if (n.kind == Kind::InputPosition)
                std::snprintf(text, sizeof text, "position %u/%u", n.offset, n.range);
            else
                std::snprintf(text, sizeof text, "kind %d", int(n.kind));
            list.push_back(text);
        };
    }
    std::vector<std::string> take() { return std::exchange(list, {}); }

private:
    std::vector<std::string> list;
};

struct Step {
    int atMs;       // since t0
    uint64_t frame; // heard then
    bool force;
    std::vector<std::string> expected;
    int plannedMs; // msUntilProgressDue() right after; -1: nothing planned
};

struct Song {
    const char* what;
    uint64_t length;
    uint32_t rate;
    std::vector<Step> steps;
    bool positions = true; // the position is reported too
};

// 44.1 kHz; a thousandth of a 180 s song is 180 ms (7938 frames).
constexpr uint64_t k180s = 180 * 44100;

TEST(Reporter, SendsTheTimeOnANewSecondAndThePositionOnANewThousandth) {
    const Song songs[] = {
        {"180 s: the first call sends both; the next thousandth is due in 180 ms",
         k180s,
         44100,
         {
             {0, 0, false, {"time 0:00:00.00", "position 0/10000"}, 181},
             {90, 3969, false, {}, 91}, // woke early: the same plan from where it stands
             {181, 7938, false, {"position 10/10000"}, 181},
             // Seconds come before thousandths: 0.9 s -> thousandth 5, the second in 100 ms.
             {900, 39690, false, {"position 50/10000"}, 101},
             // Thousandth 6 begins at 47628, 81 ms on, but the least interval holds it back
             // to 100 ms after this report.
             {1001, 44100, false, {"time 0:00:01.00"}, 100},
             {1082, 47628, false, {}, 19},
             {1101, 48510, false, {"position 61/10000"}, 161},
         }},
        {"a woken engine before the sound got there sends nothing and looks again soon",
         k180s,
         44100,
         {
             {0, 0, false, {"time 0:00:00.00", "position 0/10000"}, 181},
             {181, 7900, false, {}, 2},
             {183, 7938, false, {"position 10/10000"}, 181},
         }},
        {"3 s: a thousandth every 3 ms, held to one report in 100 ms",
         3 * 44100,
         44100,
         {
             {0, 0, false, {"time 0:00:00.00", "position 0/10000"}, 100},
             {40, 1764, false, {}, 60},
             {100, 4410, false, {"position 333/10000"}, 100},
             {150, 6615, false, {}, 50},
             // A seek is shown at once, the least interval notwithstanding...
             {160, 88200, true, {"time 0:00:02.00", "position 6666/10000"}, 100},
             // ...and so is a seek within the same second: only the position changed.
             {170, 88300, true, {"position 6674/10000"}, 100},
             // A seek within the same thousandth and second shows nothing new.
             {175, 88310, true, {}, 95},
         }},
        {"the end: the last second and the whole range, then nothing more is planned",
         2 * 44100 + 22050,
         44100,
         {
             {0, 88200, true, {"time 0:00:02.00", "position 8000/10000"}, 100},
             // Past the length (the device's end lead) counts as the end.
             {300, 2 * 44100 + 30000, false, {"position 10000/10000"}, -1},
             {500, 2 * 44100 + 30000, true, {}, -1},
         }},
        {"2 hours at 48 kHz: a thousandth is 7.2 s, so the seconds set the pace",
         7200ull * 48000,
         48000,
         {
             {0, 0, false, {"time 0:00:00.00", "position 0/10000"}, 1001},
             {1001, 48000, false, {"time 0:00:01.00"}, 1001},
             {5000, 3725ull * 48000 + 24000, true, {"time 1:02:05.50", "position 5174/10000"}, 501},
         }},
        {"no length: the time stays at the start, nothing planned",
         0,
         44100,
         {
             {0, 0, false, {"time 0:00:00.00"}, -1},
             {1000, 44100, false, {}, -1},
         }},
        {"no rate: nothing", 44100, 0, {{0, 0, true, {}, -1}}},
        {"180 s, the time alone (a view reads the position itself): once a second, a seek at "
         "once, and nothing planned past the last second",
         k180s,
         44100,
         {
             {0, 0, false, {"time 0:00:00.00"}, 1001},
             {1001, 44100, false, {"time 0:00:01.00"}, 1001},
             {1200, 154350, true, {"time 0:00:03.50"}, 501},
             {1300, 155000, true, {}, 487}, // the same second: nothing new
             // The last second 2 ms on, held to the least interval.
             {9000, k180s - 100, true, {"time 0:02:59.99"}, 100},
             {9100, k180s, false, {"time 0:03:00.00"}, -1},
         },
         false},
    };
    for (const Song& song : songs) {
        SCOPED_TRACE(song.what);
        Sent sent;
        Reporter reporter(sent.post());
        reporter.setProgressReports(true, song.positions);
        reporter.newInput(1);
        for (const Step& step : song.steps) {
            SCOPED_TRACE("at " + std::to_string(step.atMs) + " ms");
            const auto now = t0 + std::chrono::milliseconds(step.atMs);
            reporter.progress(step.frame, song.length, song.rate, step.force, now);
            EXPECT_EQ(sent.take(), step.expected);
            EXPECT_EQ(reporter.msUntilProgressDue(now), step.plannedMs);
            if (step.plannedMs >= 0) {
                const auto due = now + std::chrono::milliseconds(step.plannedMs);
                EXPECT_FALSE(reporter.progressDue(due - 1ms));
                EXPECT_TRUE(reporter.progressDue(due));
            } else {
                EXPECT_FALSE(reporter.progressDue(now + 24h));
            }
        }
    }
}

TEST(Reporter, OffSendsAndPlansNothingAndOnOrANewInputSendsAfresh) {
    Sent sent;
    Reporter reporter(sent.post());
    reporter.newInput(1);
    reporter.progress(44100, k180s, 44100, true, t0);
    EXPECT_EQ(sent.take(), (std::vector<std::string>{"time 0:00:01.00", "position 55/10000"}));

    reporter.setProgressReports(false);
    EXPECT_EQ(reporter.msUntilProgressDue(t0), -1);
    reporter.progress(88200, k180s, 44100, true, t0 + 1s);
    EXPECT_TRUE(sent.take().empty());
    EXPECT_EQ(reporter.msUntilProgressDue(t0 + 1s), -1);
    EXPECT_FALSE(reporter.progressDue(t0 + 1h));

    // On again at the same place as the last report: both are sent again, at once.
    reporter.setProgressReports(true);
    reporter.progress(44100, k180s, 44100, true, t0 + 1s + 10ms);
    EXPECT_EQ(sent.take(), (std::vector<std::string>{"time 0:00:01.00", "position 55/10000"}));

    // A new input starts afresh too, at the same place.
    reporter.newInput(2);
    EXPECT_EQ(reporter.msUntilProgressDue(t0 + 2s), -1);
    reporter.progress(44100, k180s, 44100, true, t0 + 2s);
    EXPECT_EQ(sent.take(), (std::vector<std::string>{"time 0:00:01.00", "position 55/10000"}));
}

} // namespace
