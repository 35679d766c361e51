// What the player does with songs that cannot be played: each case is a library's size and a
// run of failures (and songs heard between them), and what the policy answers to each failure.

#include "player/core/failure_policy.h"

#include <gtest/gtest.h>
#include <sstream>
#include <string>

namespace {

// Runs a script of words against a library of librarySize songs and returns the answer to each
// failure: "s" skip, "c" report the chosen file, "gN" give up after N songs.
//   x    library song x fails
//   *x   chosen file x fails
//   h    a song is heard
//   +    a song is started
std::string answers(size_t librarySize, const std::string& script) {
    FailurePolicy policy([] {});
    std::string said;
    std::istringstream words(script);
    for (std::string word; words >> word;) {
        if (word == "h") {
            policy.songHeard();
            continue;
        }
        if (word == "+") {
            policy.songStarted();
            continue;
        }
        const bool chosen = word.front() == '*';
        const FailurePolicy::SongVerdict verdict =
            policy.songFailed(chosen ? word.substr(1) : word, chosen, librarySize);
        said += said.empty() ? "" : " ";
        switch (verdict.action) {
        case FailurePolicy::SongAction::Skip:
            said += "s";
            break;
        case FailurePolicy::SongAction::ReportChosen:
            said += "c";
            break;
        case FailurePolicy::SongAction::GiveUp:
            said += "g" + std::to_string(verdict.songsCounted);
            break;
        }
        EXPECT_EQ(policy.givenUp(), verdict.action == FailurePolicy::SongAction::GiveUp)
            << "after " << word << " in " << script;
    }
    return said;
}

// n different library songs failing in a row.
std::string differentSongs(int n) {
    std::string script;
    for (int i = 0; i < n; ++i)
        script += "song" + std::to_string(i) + " ";
    return script;
}

struct FailureCase {
    const char* name;
    size_t librarySize;
    std::string script;
    std::string answers;
};

class SongFailures : public ::testing::TestWithParam<FailureCase> {};

TEST_P(SongFailures, SkipUntilTheLibraryOrTheLimitIsSpent) {
    const FailureCase& c = GetParam();
    EXPECT_EQ(answers(c.librarySize, c.script), c.answers) << c.script;
}

INSTANTIATE_TEST_SUITE_P(
    Cases, SongFailures,
    ::testing::Values(
        FailureCase{"everySongOfASmallLibrary", 3, "a b c", "s s g3"},
        // However the draws fall, one good song among broken ones keeps it going.
        FailureCase{"aSongFailingAgainCountsOnce", 3, "a a b a b", "s s s s s"},
        FailureCase{"aSongHeardEndsTheRun", 3, "a b h c a b", "s s s s g3"},
        FailureCase{"aGiveUpCountsAfresh", 2, "a b + a b", "s g2 s g2"},
        // A large library gives up after the limit of different songs, not after all of them.
        FailureCase{"atMostTheLimitInALargeLibrary", 100'000,
                    differentSongs(FailurePolicy::MaxFailedSongs),
                    [] {
                        std::string s;
                        for (int i = 1; i < FailurePolicy::MaxFailedSongs; ++i)
                            s += "s ";
                        return s + "g" + std::to_string(FailurePolicy::MaxFailedSongs);
                    }()},
        // The user chose it: said, not counted against the library.
        FailureCase{"aChosenFileIsReportedAndNotCounted", 2, "a *x *x b", "s c c g2"},
        // Nothing to skip to: a failure can only be said.
        FailureCase{"noLibrary", 0, "a *x", "c c"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(SongFailures, TheGiveUpEndsWhenASongStartsNotWhenOneIsHeard) {
    FailurePolicy policy([] {});
    EXPECT_EQ(policy.songFailed("a", false, 1).action, FailurePolicy::SongAction::GiveUp);
    policy.songHeard();
    EXPECT_TRUE(policy.givenUp());
    policy.songStarted();
    EXPECT_FALSE(policy.givenUp());
}

} // namespace
