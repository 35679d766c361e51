#pragma once
// Random song indices, with or without repetition within a cycle.

#include <cstdint>
#include <optional>
#include <random>
#include <vector>

class TRandomEngine {
public:
    TRandomEngine(); // seeds from the clock
    explicit TRandomEngine(uint64_t seed);
    void SetMin(int32_t Value);
    void SetMax(int32_t Value);
    // A new cycle; the last value drawn is forgotten (the range may stand for other songs now).
    void Reset();
    // With NoRepeat, each cycle is a permutation of the range, and the first value of a cycle
    // is never the last one drawn before it (when the range holds two or more).
    int32_t Next();
    // Counts Value as the last one drawn: the first draw of a cycle that has drawn nothing yet
    // leaves it out (a library built afresh while Value's song plays). Outside the range,
    // nothing.
    void setLastDrawn(int32_t Value);
    // With NoRepeat: counts Value as drawn in this cycle (a cycle carried over from an earlier
    // run). Values outside the range, or drawn already, change nothing.
    void markPlayed(int32_t Value);
    bool wasPlayed(int32_t Value) const; // drawn in this cycle (NoRepeat only)
    // With NoRepeat: Value, drawn in this cycle, may be drawn again in it (a draw taken back).
    void markUnplayed(int32_t Value);

    bool NoRepeat = false;

    int32_t size() const { return Size; }
    int32_t playedCount() const { return PlayedCount; }
    int32_t min() const { return Min; }
    int32_t max() const { return Max; }

private:
    void clearCycle();

    std::vector<bool> Played;
    int32_t Size = 0;
    int32_t PlayedCount = 0;
    int32_t Min = 0;
    int32_t Max = 0;
    std::optional<int32_t> lastDrawn;
    std::mt19937_64 generator;
};
