/*
 * Draws uniform random integers from Min to Max, and with NoRepeat keeps one bit per value so that
 * a cycle yields each value once before starting over. A changed range and a finished cycle both
 * go through Reset, which clears the bits, so markPlayed has to come after the range is set.
 */
#include "core/random_engine.h"

#include <chrono>

TRandomEngine::TRandomEngine() {
    const auto now = std::chrono::system_clock::now().time_since_epoch();
    generator.seed(
        static_cast<uint64_t>(std::chrono::duration_cast<std::chrono::milliseconds>(now).count()));
}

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
    // 64-bit arithmetic keeps Max - Min from overflowing; a range of 5 to 9 gives 5 values.
    const int64_t count = int64_t(Max) - int64_t(Min) + 1;
    Size = static_cast<int32_t>(count);
    if (count > 0)
        Played.assign(static_cast<size_t>(count), false);
    PlayedCount = 0;
}

int32_t TRandomEngine::Next() {
    // Also a fresh start when the range changed without a Reset having sized the bits for it.
    if (NoRepeat && (PlayedCount >= Size || Played.size() != static_cast<size_t>(Size)))
        Reset();
    std::uniform_int_distribution<int64_t> draw(0, int64_t(Max) - int64_t(Min));
    // A value already drawn costs another try: with 9 of 10 values gone, finding the last takes 10
    // tries on average.
    for (;;) {
        const auto r = static_cast<int32_t>(int64_t(Min) + draw(generator));
        if (!NoRepeat)
            return r;
        const auto bit = static_cast<size_t>(int64_t(r) - int64_t(Min));
        if (Played[bit])
            continue; // drawn already in this cycle: draw afresh
        Played[bit] = true;
        ++PlayedCount;
        return r;
    }
}

void TRandomEngine::markPlayed(int32_t Value) {
    if (!NoRepeat || Value < Min || Value > Max || Played.size() != static_cast<size_t>(Size))
        return;
    const auto bit = static_cast<size_t>(int64_t(Value) - int64_t(Min));
    // A repeated mark must not count twice, since Next ends the cycle once PlayedCount reaches
    // Size.
    if (Played[bit])
        return;
    Played[bit] = true;
    ++PlayedCount;
}

bool TRandomEngine::wasPlayed(int32_t Value) const {
    if (!NoRepeat || Value < Min || Value > Max || Played.size() != static_cast<size_t>(Size))
        return false;
    return Played[static_cast<size_t>(int64_t(Value) - int64_t(Min))];
}
