// The songs heard, as Previous and Next walk them: each case is a script of what happens to the
// current song and of steps back and forward, and what those steps land on.

#include "player/core/song_history.h"

#include <gtest/gtest.h>
#include <sstream>
#include <string>

namespace {

// Runs a script of words and returns what each step back ("<") and forward (">") landed on,
// "-" where it found nothing:
//   x    song x is started afresh and heard
//   x?   song x is started afresh, not heard yet
//   x!   song x is started afresh and fails before any sound
//   h    the current song (replayed from the history) is heard
//   !    the current song fails before any sound
std::string walk(const std::string& script) {
    SongHistory history;
    std::string current;
    std::string landed;
    std::istringstream words(script);
    for (std::string word; words >> word;) {
        const auto step = [&](const std::optional<SongHistory::Song>& song) {
            landed += (landed.empty() ? "" : " ") + (song ? song->path : "-");
            if (song)
                current = song->path;
        };
        if (word == "<") {
            EXPECT_EQ(history.canGoBack(), SongHistory(history).back().has_value()) << script;
            step(history.back());
        } else if (word == ">") {
            step(history.forward());
        } else if (word == "h") {
            history.heard(current, false);
        } else if (word == "!") {
            history.failed(current);
        } else {
            const char mark = word.back();
            current = (mark == '?' || mark == '!') ? word.substr(0, word.size() - 1) : word;
            history.started();
            if (mark == '!')
                history.failed(current);
            else if (mark != '?')
                history.heard(current, false);
        }
    }
    return landed;
}

struct WalkCase {
    const char* name;
    const char* script;
    const char* landed;
};

class HistoryWalk : public ::testing::TestWithParam<WalkCase> {};

TEST_P(HistoryWalk, LandsOnTheSongsHeard) {
    EXPECT_EQ(walk(GetParam().script), GetParam().landed) << GetParam().script;
}

INSTANTIATE_TEST_SUITE_P(
    Cases, HistoryWalk,
    ::testing::Values(
        WalkCase{"nothingHeard", "< > a? <", "- - -"},
        WalkCase{"backThenForwardThenPastTheEnd", "a b c < < < > > >", "b a - b c -"},
        // Not heard yet: back goes to the song it follows, and it was never one of them.
        WalkCase{"anUnheardSongFollowsTheLastHeard", "a b c? < >", "b -"},
        // The songs gone back over give way to a new song heard, as in a browser.
        WalkCase{"aNewSongAfterGoingBackReplacesWhatWasAhead", "a b c < < d < > >", "b a a d -"},
        // A new song started while going back and not heard yet: back goes to the song it cut
        // short, and ahead of that one there is still what was gone back over.
        WalkCase{"anUnheardSongAfterGoingBack", "a b c < < d? < > >", "b a a b c"},
        WalkCase{"aSongThatNeverPlayedNeverEnters", "a b! c < <", "a -"},
        WalkCase{"backAfterAFailureGoesToTheLastHeard", "a b x! <", "b"},
        // Played again and heard: the song is there already, and stays once.
        WalkCase{"aReplayedSongIsNotAddedAgain", "a b < h > h < <", "a b a -"},
        // Heard twice, then gone from the disk: replayed, it fails, and leaves every place it
        // had; back from where it stood goes to the song before it.
        WalkCase{"aSongGoneSinceLeavesEveryPlaceItHad", "a b a c < ! < > >", "a b c -"},
        WalkCase{"aSongGoneSinceDrawnAnew", "a b c a! < <", "c b"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(SongHistory, KeepsTheLastSongsHeardAndWhetherEachWasChosen) {
    SongHistory history;
    const size_t heard = SongHistory::MaxSongs + 20;
    for (size_t i = 0; i < heard; ++i) {
        history.started();
        history.heard(std::to_string(i), i == heard - 2);
    }
    const std::optional<SongHistory::Song> chosen = history.back();
    ASSERT_TRUE(chosen);
    EXPECT_EQ(*chosen, (SongHistory::Song{std::to_string(heard - 2), true}));
    size_t back = 1;
    std::string oldest;
    while (const std::optional<SongHistory::Song> song = history.back()) {
        EXPECT_FALSE(song->chosen);
        oldest = song->path;
        ++back;
    }
    EXPECT_EQ(back, SongHistory::MaxSongs - 1);
    EXPECT_EQ(oldest, std::to_string(heard - SongHistory::MaxSongs));
}

} // namespace
