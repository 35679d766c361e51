// tone_probe FILE.wav [--from S] [--to S]
//
// Tells which tones a recording holds and where its silences are: one line per continuous run,
// "START_S END_S FREQ_HZ", times in seconds from the start of the file, the frequency of
// channel 1 rounded to the nearest 5 Hz, or 0 for silence. Runs shorter than 60 ms are merged
// into a neighbour. Reads 16-bit PCM WAV files of any rate and channel count
// (tests/support/wav_file.h).

#include "tests/support/wav_file.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <string>
#include <vector>

namespace {

constexpr double blockSeconds = 0.010;
constexpr double shortestRun = 0.060;
// RMS below this (in 16-bit steps) counts as silence: -70 dBFS, far under any tone the tests
// play, far over the dither-free zeros of a null sink.
constexpr double silenceRms = 3.0;

// Frequency from the rising zero crossings in [begin, end), each placed between its two
// samples by linear interpolation; 0 when fewer than two crossings are found. A crossing
// counts only after the signal went below a tenth of its peak, so that low noise next to a
// tone adds no crossings of its own.
double crossingFrequency(const std::vector<int16_t>& s, size_t begin, size_t end, uint32_t rate) {
    int peak = 0;
    for (size_t i = begin; i < end; ++i)
        peak = std::max(peak, std::abs(int(s[i])));
    const int low = -std::max(2, peak / 10);
    double first = -1, last = -1;
    int count = 0;
    bool armed = false;
    for (size_t i = std::max<size_t>(begin, 1); i < end; ++i) {
        if (s[i - 1] <= low)
            armed = true;
        if (armed && s[i - 1] < 0 && s[i] >= 0) {
            armed = false;
            double t = double(i - 1) + double(-s[i - 1]) / double(s[i] - s[i - 1]);
            if (count == 0)
                first = t;
            last = t;
            ++count;
        }
    }
    if (count < 2)
        return 0;
    return double(rate) * double(count - 1) / (last - first);
}

struct Run {
    double start, end;
    double frequencySum; // sum over blocks, for the mean
    int blocks;
    bool sound;
    double frequency() const { return sound ? frequencySum / blocks : 0; }
    double length() const { return end - start; }
};

bool sameTone(const Run& run, bool sound, double frequency) {
    if (run.sound != sound)
        return false;
    if (!sound)
        return true;
    double mean = run.frequency();
    return std::fabs(frequency - mean) <= std::max(3.0, mean * 0.02);
}

long roundedHz(double f) {
    return f <= 0 ? 0 : std::lround(f / 5.0) * 5;
}

void mergeNeighbours(std::vector<Run>& runs) {
    std::vector<Run> out;
    for (const Run& r : runs) {
        if (!out.empty() && out.back().sound == r.sound &&
            (!r.sound || roundedHz(out.back().frequency()) == roundedHz(r.frequency()))) {
            out.back().end = r.end;
            out.back().frequencySum += r.frequencySum;
            out.back().blocks += r.blocks;
        } else {
            out.push_back(r);
        }
    }
    runs.swap(out);
}

} // namespace

int main(int argc, char** argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: tone_probe FILE.wav [--from S] [--to S]\n");
        return 2;
    }
    std::string path;
    double from = 0, to = -1;
    for (int i = 1; i < argc; ++i) {
        std::string a = argv[i];
        if ((a == "--from" || a == "--to") && i + 1 < argc) {
            char* endp = nullptr;
            double v = std::strtod(argv[++i], &endp);
            if (*endp != '\0') {
                std::fprintf(stderr, "tone_probe: bad number %s\n", argv[i]);
                return 2;
            }
            (a == "--from" ? from : to) = v;
        } else if (path.empty()) {
            path = a;
        } else {
            std::fprintf(stderr, "tone_probe: unexpected argument %s\n", a.c_str());
            return 2;
        }
    }
    test_support::Pcm wav;
    try {
        wav = test_support::readWavFile(path);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "tone_probe: %s\n", e.what());
        return 1;
    }
    std::vector<int16_t> s(wav.frames());
    for (size_t i = 0; i < s.size(); ++i)
        s[i] = wav.sample(i, 0);
    const size_t block = std::max<size_t>(1, size_t(std::lround(wav.rate * blockSeconds)));
    size_t begin = size_t(std::max(0.0, from) * wav.rate);
    size_t end = to < 0 ? s.size() : std::min(s.size(), size_t(to * wav.rate));
    // The frequency of a block is measured over 40 ms around it, so that low tones still show
    // several periods; blocks where two tones meet give odd values and form short runs.
    const size_t span = block * 4;

    std::vector<Run> runs;
    for (size_t b = begin; b < end; b += block) {
        size_t e = std::min(end, b + block);
        double energy = 0;
        for (size_t i = b; i < e; ++i)
            energy += double(s[i]) * double(s[i]);
        bool sound = std::sqrt(energy / double(e - b)) >= silenceRms;
        double frequency = 0;
        if (sound) {
            size_t mid = (b + e) / 2;
            size_t lo = mid > span / 2 ? mid - span / 2 : 0;
            lo = std::max(lo, begin);
            size_t hi = std::min(end, mid + span / 2);
            frequency = crossingFrequency(s, lo, hi, wav.rate);
        }
        double t0 = double(b) / wav.rate, t1 = double(e) / wav.rate;
        if (!runs.empty() && sameTone(runs.back(), sound, frequency)) {
            runs.back().end = t1;
            runs.back().frequencySum += frequency;
            runs.back().blocks += 1;
        } else {
            runs.push_back(Run{t0, t1, frequency, 1, sound});
        }
    }

    // Short runs go into a neighbour, shortest first: into the one of the same tone when the
    // two sides agree, else into the longer side.
    for (;;) {
        mergeNeighbours(runs);
        if (runs.size() < 2)
            break;
        size_t shortest = 0;
        for (size_t i = 1; i < runs.size(); ++i)
            if (runs[i].length() < runs[shortest].length())
                shortest = i;
        if (runs[shortest].length() >= shortestRun)
            break;
        Run r = runs[shortest];
        size_t into;
        if (shortest == 0)
            into = 1;
        else if (shortest + 1 == runs.size())
            into = shortest - 1;
        else
            into = runs[shortest - 1].length() >= runs[shortest + 1].length() ? shortest - 1
                                                                              : shortest + 1;
        runs[into].start = std::min(runs[into].start, r.start);
        runs[into].end = std::max(runs[into].end, r.end);
        runs.erase(runs.begin() + long(shortest));
    }

    for (const Run& r : runs)
        std::printf("%.3f %.3f %ld\n", r.start, r.end, roundedHz(r.frequency()));
    return 0;
}
