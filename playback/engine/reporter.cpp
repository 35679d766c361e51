/*
 * Filters the engine's calls into notifications: a value is compared with the last one kept for
 * its kind, a changed one is stored and handed to send(), and a repeated one is dropped.
 * newInput() forgets the input's values and sets the serial for later reports, while
 * setProgressReports() switches progress() and clears what it last sent. Errors skip the
 * comparison and are passed on each time. Elapsed time and position are also held to the progress
 * interval, which a forced call ignores.
 */
#include "playback/engine/reporter.h"

#include <algorithm>

namespace kestrune::engine {
namespace {
constexpr auto progressInterval = std::chrono::milliseconds(100);
}

void Reporter::send(Notification n) {
    try {
        post(std::move(n));
    } catch (...) {
        // A receiver that fails must not take the engine thread down with it.
    }
}

void Reporter::newInput(uint64_t s) {
    serial = s;
    // lastLevel is kept, since the level belongs to the output and not to an input.
    lastState.reset();
    lastDuration.reset();
    lastParameters.reset();
    lastTimecode.reset();
    lastOffset.reset();
}

void Reporter::state(int s) {
    if (lastState == s)
        return;
    lastState = s;
    Notification n;
    n.kind = Notification::Kind::PlayerState;
    n.serial = serial;
    n.state = s;
    send(std::move(n));
}

void Reporter::duration(uint32_t seconds) {
    if (lastDuration == seconds)
        return;
    lastDuration = seconds;
    Notification n;
    n.kind = Notification::Kind::StreamDuration;
    n.serial = serial;
    n.duration = seconds;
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
    // The comparison above uses the full bitrate; only the report is cut to 16 bits, so 40000 goes
    // out as 32767.
    n.bitrate = int16_t(std::clamp(bitrate, 0, 32767));
    n.channels = uint8_t(channels);
    send(std::move(n));
}

void Reporter::setProgressReports(bool on) {
    progressReports = on;
    lastTimecode.reset();
    lastOffset.reset();
    lastParameters.reset();
}

bool Reporter::progressDue() const {
    return progressReports && std::chrono::steady_clock::now() - lastProgress >= progressInterval;
}

int Reporter::msUntilProgressDue() const {
    if (!progressReports)
        return -1;
    auto left = progressInterval - (std::chrono::steady_clock::now() - lastProgress);
    // Rounded up, so that a sleep of this length does not end just before the report is due: 30.2
    // ms left gives 31. An overdue report gives 0.
    auto ms = std::chrono::ceil<std::chrono::milliseconds>(left).count();
    return int(std::clamp<int64_t>(ms, 0, progressInterval.count()));
}

void Reporter::progress(uint64_t frame, uint64_t length, uint32_t rate, bool force) {
    if (!progressReports)
        return;
    auto now = std::chrono::steady_clock::now();
    if (!force && now - lastProgress < progressInterval)
        return;
    if (rate == 0)
        return;
    // Set even when nothing below has changed: the interval counts from the last look, not from
    // the last notification. A call with rate 0 has returned before this.
    lastProgress = now;
    frame = std::min(frame, length);
    // Frame 5000000 at 44100 Hz is 11337 hundredths, so 113 s, sent as 0 h 1 min 53 s and 37
    // hundredths. In a length of 20000000 frames its offset is 2500.
    uint64_t hundredths = frame * 100 / rate;
    uint64_t seconds = hundredths / 100;
    auto timecode = std::make_tuple(uint8_t(std::min<uint64_t>(seconds / 3600, 255)),
                                    uint8_t(seconds / 60 % 60), uint8_t(seconds % 60),
                                    uint8_t(hundredths % 100));
    if (lastTimecode != timecode) {
        lastTimecode = timecode;
        Notification n;
        n.kind = Notification::Kind::InputTimecode;
        n.serial = serial;
        std::tie(n.hours, n.minutes, n.seconds, n.fractions) = timecode;
        send(std::move(n));
    }
    if (length == 0)
        return;
    // length < 2^47 frames (over 100 years of audio), so the product fits.
    auto offset = uint32_t(frame * positionRange / length);
    if (lastOffset != offset) {
        lastOffset = offset;
        Notification n;
        n.kind = Notification::Kind::InputPosition;
        n.serial = serial;
        n.offset = offset;
        n.range = positionRange;
        send(std::move(n));
    }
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

void Reporter::outputError(const std::string& text) {
    Notification n;
    n.kind = Notification::Kind::OutputError;
    n.serial = serial;
    n.message = text;
    send(std::move(n));
}

} // namespace kestrune::engine
