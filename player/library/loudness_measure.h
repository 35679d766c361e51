#pragma once
// Measuring one song: its integrated loudness (EBU R128, libebur128) and its sample peak,
// decoded by the engine's own decoder. No Qt.

#include "player/library/loudness_store.h"

#include <atomic>
#include <chrono>
#include <functional>
#include <optional>
#include <string>

// Called after each decoded piece with the thread's CPU time spent on the song so far; it may
// sleep (to pace the measure). Returning false gives up.
using MeasurePace = std::function<bool(std::chrono::nanoseconds cpuSoFar)>;

struct SongMeasure {
    LoudnessEntry entry;
    double audioSeconds = 0; // how much audio was decoded
};

// Measures the song at path (a regular file; its size and time go into the entry). A song
// whose own tags give both its gain and its peak is not decoded (Tagged). One that cannot be
// decoded, or is silent throughout, is Unmeasurable. Nothing when pace gave up or the file is
// gone.
std::optional<SongMeasure> measureSong(const std::string& path, const MeasurePace& pace);
