#pragma once
// Random song indices, with or without repetition within a cycle.

#include <cstdint>
#include <random>
#include <vector>

class TRandomEngine {
public:
    TRandomEngine(); // seeds from the clock
    void SetMin(int32_t Value);
    void SetMax(int32_t Value);
    void Reset();
    int32_t Next();
    // With NoRepeat: counts Value as drawn in this cycle (a cycle carried over from an earlier
    // run). Values outside the range, or drawn already, change nothing.
    void markPlayed(int32_t Value);
    bool wasPlayed(int32_t Value) const; // drawn in this cycle (NoRepeat only)

    bool NoRepeat = false;

    int32_t size() const { return Size; }
    int32_t playedCount() const { return PlayedCount; }
    int32_t min() const { return Min; }
    int32_t max() const { return Max; }

private:
    std::vector<bool> Played;
    int32_t Size = 0;
    int32_t PlayedCount = 0;
    int32_t Min = 0;
    int32_t Max = 0;
    std::mt19937_64 generator;
};
