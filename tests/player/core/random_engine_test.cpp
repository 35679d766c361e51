#include "player/core/random_engine.h"

#include <algorithm>
#include <gtest/gtest.h>
#include <map>
#include <numeric>
#include <vector>

namespace {

// The engine as LoadSongs leaves it for a list of n songs.
void loadRange(TRandomEngine& engine, int32_t n, bool noRepeat) {
    engine.Reset();
    engine.SetMin(0);
    engine.SetMax(n - 1);
    engine.NoRepeat = noRepeat;
}

std::vector<int32_t> Draw(TRandomEngine& engine, int count) {
    std::vector<int32_t> drawn;
    for (int i = 0; i < count; ++i)
        drawn.push_back(engine.Next());
    return drawn;
}

bool isPermutation(std::vector<int32_t> drawn, int32_t n) {
    std::vector<int32_t> all(static_cast<size_t>(n));
    std::iota(all.begin(), all.end(), 0);
    std::sort(drawn.begin(), drawn.end());
    return drawn == all;
}

// Pearson's statistic of observed counts against equal expected counts.
double chiSquare(const std::vector<long>& counts) {
    const double total = std::accumulate(counts.begin(), counts.end(), 0.0);
    const double expected = total / static_cast<double>(counts.size());
    double sum = 0;
    for (long c : counts)
        sum += (static_cast<double>(c) - expected) * (static_cast<double>(c) - expected) / expected;
    return sum;
}

// Upper critical values of the chi-square distribution at p = 1e-6 (computed from the
// regularized incomplete gamma function): a correct engine exceeds them once in a million runs.
constexpr double kChiSquareCritical9 = 44.81;  // 9 degrees of freedom
constexpr double kChiSquareCritical23 = 70.55; // 23 degrees of freedom

TEST(RandomEngine, OneSongIsAlwaysIndexZero) {
    for (bool noRepeat : {false, true}) {
        SCOPED_TRACE(noRepeat);
        TRandomEngine engine;
        loadRange(engine, 1, noRepeat);
        EXPECT_EQ(Draw(engine, 50), std::vector<int32_t>(50, 0));
    }
}

TEST(RandomEngine, EachNoRepeatCycleIsAPermutationAndANewOneFollows) {
    for (int32_t n : {2, 3, 7, 100, 1000}) {
        SCOPED_TRACE(n);
        TRandomEngine engine;
        loadRange(engine, n, true);
        for (int cycle = 0; cycle < 3; ++cycle) {
            EXPECT_TRUE(isPermutation(Draw(engine, n), n));
            EXPECT_EQ(engine.playedCount(), n);
        }
        engine.Next();
        EXPECT_EQ(engine.playedCount(), 1) << "the call after a full cycle begins a new one";
    }
}

// Where one cycle ends and the next begins, the song that ended the last one does not come
// again at once; the next cycle is still a whole permutation, and its first song is any of
// the others alike.
TEST(RandomEngine, ANewCycleNeverBeginsWithTheSongThatEndedTheLast) {
    for (int32_t n : {2, 3, 4, 7}) {
        SCOPED_TRACE(n);
        TRandomEngine engine(uint64_t(20270102) + uint64_t(n));
        loadRange(engine, n, true);
        int32_t last = Draw(engine, n).back();
        std::vector<long> firstAfter(static_cast<size_t>(n) * static_cast<size_t>(n));
        for (int cycle = 0; cycle < 6000; ++cycle) {
            const std::vector<int32_t> drawn = Draw(engine, n);
            ASSERT_TRUE(isPermutation(drawn, n));
            ASSERT_NE(drawn.front(), last) << "cycle " << cycle;
            ++firstAfter[static_cast<size_t>(last * n + drawn.front())];
            last = drawn.back();
        }
        // After each last song, the first of the next cycle is uniform among the other n - 1.
        for (int32_t l = 0; l < n && n >= 3; ++l) {
            std::vector<long> others;
            for (int32_t f = 0; f < n; ++f)
                if (f != l)
                    others.push_back(firstAfter[static_cast<size_t>(l * n + f)]);
            // Critical values at p = 1e-6 for 1, 2 and 5 degrees of freedom.
            const double critical = n == 3 ? 23.93 : n == 4 ? 27.63 : 35.89;
            EXPECT_LT(chiSquare(others), critical) << "after " << l;
        }
    }
}

// A library built afresh while a song plays (setLastDrawn names it) does not begin with it;
// a Reset alone forgets the last song (the range may stand for other songs now).
TEST(RandomEngine, TheSongNamedLastIsLeftOutOfAFreshCycleOnly) {
    TRandomEngine engine(7);
    int leftOutFirst = 0, resetFirst = 0;
    for (int run = 0; run < 3000; ++run) {
        loadRange(engine, 3, true);
        engine.setLastDrawn(1);
        leftOutFirst += engine.Next() == 1;
        loadRange(engine, 3, true);
        resetFirst += engine.Next() == 1;
    }
    EXPECT_EQ(leftOutFirst, 0);
    EXPECT_GT(resetFirst, 800) << "about a third of 3000";
    EXPECT_LT(resetFirst, 1200);

    // In the middle of a cycle it changes nothing; without NoRepeat neither.
    loadRange(engine, 2, true);
    const int32_t first = engine.Next();
    engine.setLastDrawn(1 - first);
    EXPECT_EQ(engine.Next(), 1 - first);
    loadRange(engine, 2, false);
    engine.setLastDrawn(0);
    int zeros = 0;
    for (int i = 0; i < 1000; ++i)
        zeros += engine.Next() == 0;
    EXPECT_GT(zeros, 0);
}

TEST(RandomEngine, WithoutNoRepeatTheSameIndexMayComeTwiceInARow) {
    TRandomEngine engine;
    loadRange(engine, 2, false);
    const std::vector<int32_t> drawn = Draw(engine, 1000);
    EXPECT_NE(std::adjacent_find(drawn.begin(), drawn.end()), drawn.end());
    EXPECT_EQ(engine.playedCount(), 0);
}

TEST(RandomEngine, UnchangedBoundsKeepTheCycleAndChangedOnesRestartIt) {
    TRandomEngine engine;
    loadRange(engine, 10, true);
    std::vector<int32_t> drawn = Draw(engine, 4);
    engine.SetMin(0);
    engine.SetMax(9);
    EXPECT_EQ(engine.playedCount(), 4);
    const std::vector<int32_t> rest = Draw(engine, 6);
    drawn.insert(drawn.end(), rest.begin(), rest.end());
    EXPECT_TRUE(isPermutation(drawn, 10));

    Draw(engine, 3);
    engine.SetMax(11);
    EXPECT_EQ(engine.playedCount(), 0);
    EXPECT_EQ(engine.size(), 12);
    EXPECT_TRUE(isPermutation(Draw(engine, 12), 12));

    Draw(engine, 5);
    engine.Reset(); // a reload with the same number of songs
    EXPECT_EQ(engine.playedCount(), 0);
    EXPECT_TRUE(isPermutation(Draw(engine, 12), 12));
}

TEST(RandomEngine, BoundsPushEachOther) {
    TRandomEngine engine;
    engine.SetMax(-1); // from 0..0
    EXPECT_EQ(engine.min(), -1);
    EXPECT_EQ(engine.max(), -1);
    EXPECT_EQ(engine.size(), 1);
    EXPECT_EQ(engine.Next(), -1);

    engine.SetMin(5);
    EXPECT_EQ(engine.min(), 5);
    EXPECT_EQ(engine.max(), 5);
    engine.SetMax(9);
    engine.NoRepeat = true;
    std::vector<int32_t> drawn = Draw(engine, 5);
    for (int32_t& d : drawn)
        d -= 5;
    EXPECT_TRUE(isPermutation(drawn, 5));
}

TEST(RandomEngine, FreeDrawsAreUniform) {
    TRandomEngine engine;
    loadRange(engine, 10, false);
    std::vector<long> counts(10);
    for (int i = 0; i < 200000; ++i) {
        const int32_t r = engine.Next();
        ASSERT_GE(r, 0);
        ASSERT_LT(r, 10);
        ++counts[static_cast<size_t>(r)];
    }
    EXPECT_LT(chiSquare(counts), kChiSquareCritical9);
}

// Every order of a no-repeat cycle is equally likely: over 4 songs each of the 24 orders.
TEST(RandomEngine, NoRepeatOrdersAreUniform) {
    TRandomEngine engine;
    loadRange(engine, 4, true);
    std::map<std::vector<int32_t>, long> seen;
    for (int cycle = 0; cycle < 48000; ++cycle)
        ++seen[Draw(engine, 4)];
    ASSERT_EQ(seen.size(), 24u);
    std::vector<long> counts;
    for (const auto& [order, count] : seen)
        counts.push_back(count);
    EXPECT_LT(chiSquare(counts), kChiSquareCritical23);
}

} // namespace
