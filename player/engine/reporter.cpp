/*
 * Keeps the last value sent of the state, duration, parameters, level, second and step, and builds
 * a notification only when a new one differs; errors and sound starts are passed on
 * unconditionally. Clearing such a memory makes the next value go out whatever it is. Each
 * progress() call also replaces the plan in nextProgress, which progressDue() and
 * msUntilProgressDue() read, so a caller can sleep until a report would show something new.
 * Everything leaves through send().
 */
#include "player/engine/reporter.h"

#include <algorithm>
#include <limits>

namespace kestrune::engine {

// The callers store the new value before they send it, so a notification lost to a throwing
// receiver is not repeated until the value changes again.
void Reporter::send(Notification n) {
    try {
        post(std::move(n));
    } catch (...) {
        // A receiver that fails must not take the engine thread down with it.
    }
}

// lastLevel is kept, as the level does not belong to an input, and so is lastProgress: the least
// interval also holds across a change of input.
void Reporter::newInput(uint64_t s) {
    serial = s;
    lastState.reset();
    lastDuration.reset();
    lastParameters.reset();
    lastSecond.reset();
    lastStep.reset();
    nextProgress.reset();
}

void Reporter::state(int s) {
    // An empty optional equals no value, so after newInput() even an unchanged state is sent.
    if (lastState == s)
        return;
    lastState = s;
    Notification n;
    n.kind = Notification::Kind::PlayerState;
    n.serial = serial;
    n.state = s;
    send(std::move(n));
}

void Reporter::duration(uint32_t seconds, int64_t milliseconds) {
    // Only whole seconds are compared; the milliseconds travel along and cause no notification by
    // themselves.
    if (lastDuration == seconds)
        return;
    lastDuration = seconds;
    Notification n;
    n.kind = Notification::Kind::StreamDuration;
    n.serial = serial;
    n.duration = seconds;
    n.lengthMs = milliseconds;
    send(std::move(n));
}

void Reporter::parameters(uint32_t frequency, int bitrate, uint32_t channels) {
    auto value = std::make_tuple(frequency, bitrate, channels);
    if (lastParameters == value)
        return;
    lastParameters = value;
    Notification n;
    n.kind = Notification::Kind::StreamParameters;
    n.serial = serial;
    n.frequency = frequency;
    // The field has 16 bits: 40000 would turn into a negative number, so it is sent as 32767.
    n.bitrate = int16_t(std::clamp(bitrate, 0, 32767));
    n.channels = uint8_t(channels);
    send(std::move(n));
}

// This plans nothing itself: until progress() is called again, progressDue() stays false.
void Reporter::setProgressReports(bool on, bool positions) {
    progressReports = on;
    positionReports = positions;
    lastSecond.reset();
    lastStep.reset();
    lastParameters.reset();
    nextProgress.reset();
}

uint64_t Reporter::stepOf(uint64_t thousandth) {
    return 2 * thousandth + (thousandth > 0 ? 1 : 0);
}

bool Reporter::progressDue(Clock::time_point now) const {
    return progressReports && nextProgress && now >= *nextProgress;
}

int Reporter::msUntilProgressDue(Clock::time_point now) const {
    if (!progressReports || !nextProgress)
        return -1;
    // Rounded up, so that a wait of this length does not end before the plan: 0.2 ms left gives 1,
    // not 0. A plan already past gives 0, as -1 means that there is none.
    const auto ms = std::chrono::ceil<std::chrono::milliseconds>(*nextProgress - now).count();
    return int(std::clamp<int64_t>(ms, 0, std::numeric_limits<int>::max()));
}

void Reporter::progress(uint64_t frame, uint64_t length, uint32_t rate, bool force,
                        Clock::time_point now) {
    // The old plan was made for another place; dropped first, it cannot survive the early returns.
    nextProgress.reset();
    if (!progressReports || rate == 0)
        return;
    frame = std::min(frame, length);
    // length < 2^47 frames (over 100 years of audio), so the products below fit.
    const uint64_t second = frame / rate;
    const std::optional<uint64_t> thousandth = length == 0 || !positionReports
                                                   ? std::nullopt
                                                   : std::optional<uint64_t>(frame * 1000 / length);
    const std::optional<uint64_t> step =
        thousandth ? std::optional<uint64_t>(stepOf(*thousandth)) : std::nullopt;
    // Without a step only the second counts. Force lifts the interval alone: an unchanged place is
    // not sent even then.
    const bool changed = lastSecond != second || (step && lastStep != step);
    if (changed && (force || now - lastProgress >= progressInterval)) {
        lastProgress = now;
        if (lastSecond != second) {
            lastSecond = second;
            // Frame 66150 at 44100 gives 150 hundredths, sent as 1 second and 50 fractions.
            const uint64_t hundredths = frame * 100 / rate;
            Notification n;
            n.kind = Notification::Kind::InputTimecode;
            n.serial = serial;
            n.hours = uint8_t(std::min<uint64_t>(second / 3600, 255));
            n.minutes = uint8_t(second / 60 % 60);
            n.seconds = uint8_t(second % 60);
            n.fractions = uint8_t(hundredths % 100);
            send(std::move(n));
        }
        if (step && lastStep != step) {
            lastStep = step;
            Notification n;
            n.kind = Notification::Kind::InputPosition;
            n.serial = serial;
            n.offset = uint32_t(frame * positionRange / length);
            n.range = positionRange;
            send(std::move(n));
        }
    } else if (changed) {
        // Held back by the least interval: sent as soon as that has passed.
        nextProgress = lastProgress + progressInterval;
        // lastSecond and lastStep still hold the old values, so the call made at the planned time
        // finds the change again.
        return;
    }

    // The next change as the sound plays on: the next whole second or the next step,
    // whichever comes first and still lies within the input.
    std::optional<uint64_t> next;
    if ((second + 1) * rate <= length)
        next = (second + 1) * rate;
    // 1001 stands for no further step, also when the input's end (thousandth 1000) is reached.
    if (const uint64_t t = thousandth ? *thousandth + 1 : 1001; t <= 1000) {
        // Rounded up, since a frame too early still counts as the step before: with a length of
        // 44150, thousandth 1 starts at frame 45, not 44.
        const uint64_t at = (t * length + 999) / 1000; // the first frame in thousandth t
        next = next ? std::min(*next, at) : at;
    }
    if (!next)
        return;
    // Planned a millisecond late, so that the sound has surely reached it by then.
    const uint64_t us = ((*next - frame) * 1'000'000 + rate - 1) / rate;
    const auto wait = std::chrono::microseconds(us) + std::chrono::milliseconds(1);
    // In a 20 s input the thousandths are 20 ms apart; the interval then decides and some steps
    // are passed over.
    nextProgress = std::max(now + wait, lastProgress + progressInterval);
}

void Reporter::pcmLevel(int level) {
    if (lastLevel == level)
        return;
    lastLevel = level;
    Notification n;
    n.kind = Notification::Kind::OutputPcmLevel;
    n.pcmLevel = uint8_t(level);
    send(std::move(n));
}

void Reporter::inputError(const std::string& text) {
    Notification n;
    n.kind = Notification::Kind::InputError;
    n.serial = serial;
    n.message = text;
    send(std::move(n));
}

void Reporter::soundStarted() {
    Notification n;
    n.kind = Notification::Kind::SoundStarted;
    n.serial = serial;
    send(std::move(n));
}

void Reporter::outputError(const std::string& text) {
    Notification n;
    n.kind = Notification::Kind::OutputError;
    n.serial = serial;
    n.message = text;
    send(std::move(n));
}

} // namespace kestrune::engine
