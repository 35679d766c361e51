#include "player/core/random_engine.h"

#include <chrono>

TRandomEngine::TRandomEngine()
    : TRandomEngine(static_cast<uint64_t>(std::chrono::duration_cast<std::chrono::milliseconds>(
                                              std::chrono::system_clock::now().time_since_epoch())
                                              .count())) {}

TRandomEngine::TRandomEngine(uint64_t seed) : generator(seed) {}

void TRandomEngine::SetMin(int32_t Value) {
    if (Value == Min)
        return;
    Min = Value;
    if (Max < Value)
        Max = Value;
    Reset();
}

void TRandomEngine::SetMax(int32_t Value) {
    if (Value == Max)
        return;
    Max = Value;
    if (Value < Min)
        Min = Value;
    Reset();
}

void TRandomEngine::Reset() {
    lastDrawn.reset();
    clearCycle();
}

void TRandomEngine::clearCycle() {
    const int64_t count = int64_t(Max) - int64_t(Min) + 1;
    Size = static_cast<int32_t>(count);
    if (count > 0)
        Played.assign(static_cast<size_t>(count), false);
    PlayedCount = 0;
}

int32_t TRandomEngine::Next() {
    // Also a fresh start when the range changed without a Reset having sized the bits for it.
    if (NoRepeat && Played.size() != static_cast<size_t>(Size))
        Reset();
    if (NoRepeat && PlayedCount >= Size)
        clearCycle(); // the cycle is complete: a new one, which knows how the last one ended
    // A new cycle does not begin with the song that ended the last one.
    const bool leaveOut = NoRepeat && PlayedCount == 0 && Size >= 2 && lastDrawn.has_value();
    const int32_t leftOut = leaveOut ? *lastDrawn : 0;
    std::uniform_int_distribution<int64_t> draw(0, int64_t(Max) - int64_t(Min));
    for (;;) {
        const auto r = static_cast<int32_t>(int64_t(Min) + draw(generator));
        if (!NoRepeat) {
            lastDrawn = r;
            return r;
        }
        const auto bit = static_cast<size_t>(int64_t(r) - int64_t(Min));
        if (Played[bit] || (leaveOut && r == leftOut))
            continue; // drawn already in this cycle, or left out: draw afresh
        Played[bit] = true;
        ++PlayedCount;
        lastDrawn = r;
        return r;
    }
}

void TRandomEngine::setLastDrawn(int32_t Value) {
    if (Value >= Min && Value <= Max)
        lastDrawn = Value;
}

void TRandomEngine::markPlayed(int32_t Value) {
    if (!NoRepeat || Value < Min || Value > Max || Played.size() != static_cast<size_t>(Size))
        return;
    const auto bit = static_cast<size_t>(int64_t(Value) - int64_t(Min));
    if (Played[bit])
        return;
    Played[bit] = true;
    ++PlayedCount;
}

void TRandomEngine::markUnplayed(int32_t Value) {
    if (!wasPlayed(Value))
        return;
    Played[static_cast<size_t>(int64_t(Value) - int64_t(Min))] = false;
    --PlayedCount;
}

bool TRandomEngine::wasPlayed(int32_t Value) const {
    if (!NoRepeat || Value < Min || Value > Max || Played.size() != static_cast<size_t>(Size))
        return false;
    return Played[static_cast<size_t>(int64_t(Value) - int64_t(Min))];
}
