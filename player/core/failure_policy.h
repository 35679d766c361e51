#pragma once
// What the player does when something cannot play. A song of the library that fails is skipped
// (the next one starts); once every song of the library, or MaxFailedSongs different songs,
// failed since a song was last heard, playback gives up until a song is started again. A file
// the user chose that fails is the user's to hear about, and the library goes on. A sound output
// that fails is said once per run of failures and tried again every OutputRetryMilliseconds
// until the sound is back or the user pauses or stops.
//
// UI thread only: the retry is a timer of the thread that made the policy. The controller owns
// it, carries out what it decides and says it to the views.

#include <QTimer>
#include <cstddef>
#include <functional>
#include <set>
#include <string>

class FailurePolicy {
public:
    static constexpr int MaxFailedSongs = 50;
    static constexpr int OutputRetryMilliseconds = 1000;

    enum class SongAction {
        ReportChosen, // say why the chosen file cannot play; the library goes on
        Skip,         // say which song was skipped; the next one starts
        GiveUp,       // stop; what shows is paused, and RESUME starts a new song
    };
    struct SongVerdict {
        SongAction action;
        int songsCounted = 0; // GiveUp: the different songs that failed in a row
    };

    // retry runs every OutputRetryMilliseconds while the output is being retried.
    explicit FailurePolicy(std::function<void()> retry);

    // A song was started (drawn, chosen or played again): a give-up ends.
    void songStarted();
    // The current song was heard: every run of failures, of songs and of the output, ends.
    void songHeard();
    // The song at path failed. chosen: the user handed it over; librarySize: the songs the
    // library can draw from. A song that fails again counts once, so that a library with one
    // good song among broken ones never gives up, however the draws fall.
    SongVerdict songFailed(const std::string& path, bool chosen, size_t librarySize);
    bool givenUp() const { return givenUp_; }

    // The sound output failed: the retry runs from now on (when it did not yet). True for the
    // first failure since a song was last heard, the one to say.
    bool outputFailed();
    bool retryingOutput() const { return retrying; }
    void stopOutputRetry();

private:
    std::set<std::string> failedSongs; // since a song was last heard
    bool givenUp_ = false;
    bool outputFailureSaid = false; // since a song was last heard
    bool retrying = false;
    QTimer retryTimer;
};
