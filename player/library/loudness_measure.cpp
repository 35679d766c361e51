/*
 * Finds the gain and peak for one song, from its tags when both are there and otherwise by
 * decoding it whole through libebur128. The result starts as Unmeasurable and changes kind only on
 * success, so each early return of it is a valid answer. An empty optional means instead that
 * there is no answer: the file's identity could not be had, or pace stopped the work.
 */
#include "player/library/loudness_measure.h"

#include "player/engine/decoder.h"

#include <algorithm>
#include <cmath>
#include <ctime>
#include <ebur128.h>
#include <memory>
#include <vector>

using kestrune::engine::Decoder;

namespace {

constexpr size_t kFramesPerRead = 4096;

// CPU time of the calling thread alone, so time it spends asleep or waiting isn't counted.
std::chrono::nanoseconds threadCpuTime() {
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return std::chrono::seconds(t.tv_sec) + std::chrono::nanoseconds(t.tv_nsec);
}

struct StateDeleter {
    // ebur128_destroy wants the address of a pointer and sets it to null; the parameter is a copy
    // that serves for this.
    void operator()(ebur128_state* s) const { ebur128_destroy(&s); }
};
using State = std::unique_ptr<ebur128_state, StateDeleter>;

} // namespace

std::optional<SongMeasure> measureSong(const std::string& path, const MeasurePace& pace) {
    // Taken before decoding, so if the file changes meanwhile the entry still carries the old size
    // and time.
    const auto identity = songFileIdentity(path);
    if (!identity)
        return std::nullopt;
    SongMeasure result;
    result.entry.size = identity->first;
    result.entry.mtimeNs = identity->second;
    result.entry.kind = LoudnessEntry::Kind::Unmeasurable;
    const std::chrono::nanoseconds cpuStart = threadCpuTime();
    try {
        Decoder decoder(path);
        const kestrune::engine::SongLoudness tags = decoder.loudness();
        // One tag without the other isn't enough; such a song is decoded.
        if (tags.gainDb && tags.peak) {
            result.entry.kind = LoudnessEntry::Kind::Tagged;
            result.entry.gainDb = float(*tags.gainDb);
            result.entry.peak = float(*tags.peak);
            return result;
        }
        kestrune::engine::AudioFormat format = decoder.format();
        State state(
            ebur128_init(format.channels, format.rate, EBUR128_MODE_I | EBUR128_MODE_SAMPLE_PEAK));
        if (!state)
            return result;
        double peak = 0;
        const auto takePeaks = [&] {
            for (unsigned c = 0; c < state->channels; ++c) {
                double p = 0;
                if (ebur128_sample_peak(state.get(), c, &p) == EBUR128_SUCCESS)
                    peak = std::max(peak, p);
            }
        };
        std::vector<int16_t> samples;
        uint64_t frames = 0;
        for (;;) {
            // Sized anew each round because the channel count may have changed: 4096 stereo frames
            // need 8192 samples.
            samples.resize(kFramesPerRead * std::max<uint32_t>(format.channels, 1));
            size_t got = 0;
            const Decoder::Status status = decoder.read(samples.data(), kFramesPerRead, got);
            if (status == Decoder::Status::End)
                break;
            if (status == Decoder::Status::FormatChanged) {
                // The loudness so far is kept; the peaks of the old format are taken first.
                takePeaks();
                format = decoder.format();
                const int changed =
                    ebur128_change_parameters(state.get(), format.channels, format.rate);
                if (changed != EBUR128_SUCCESS && changed != EBUR128_ERROR_NO_CHANGE)
                    return result;
                continue;
            }
            if (got > 0 &&
                ebur128_add_frames_short(state.get(), samples.data(), got) != EBUR128_SUCCESS)
                return result;
            frames += got;
            // Added up per block at the current rate, so the total holds across a change of rate;
            // 4096 frames at 44100 Hz add about 0.093 s.
            result.audioSeconds += double(got) / format.rate;
            // pace gets the CPU time since the start, not that of this block. When it answers
            // false, the partial measure is dropped.
            if (pace && !pace(threadCpuTime() - cpuStart))
                return std::nullopt;
        }
        takePeaks();
        double lufs = 0;
        if (frames == 0 || ebur128_loudness_global(state.get(), &lufs) != EBUR128_SUCCESS ||
            !std::isfinite(lufs) || peak <= 0)
            return result; // silence throughout: nothing to level
        result.entry.kind = LoudnessEntry::Kind::Measured;
        // A song 3 LU above the reference gets -3 dB, before the clamp.
        result.entry.gainDb =
            float(std::clamp(kestrune::engine::kReferenceLufs - lufs, -kestrune::engine::kMaxGainDb,
                             kestrune::engine::kMaxGainDb));
        result.entry.peak = float(peak);
        return result;
    } catch (const std::exception&) {
        return result; // cannot be played, so nothing to level: measured as unmeasurable
    }
}
