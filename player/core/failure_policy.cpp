/*
 * Keeps the records of two separate runs of failures, songs and output, and answers each failure
 * with a verdict the caller carries out. songHeard clears both records but leaves the retry timer
 * running until stopOutputRetry.
 */
#include "player/core/failure_policy.h"

#include <algorithm>
#include <utility>

FailurePolicy::FailurePolicy(std::function<void()> retry) {
    retryTimer.setInterval(OutputRetryMilliseconds);
    QObject::connect(&retryTimer, &QTimer::timeout, std::move(retry));
}

void FailurePolicy::songStarted() {
    givenUp_ = false;
}

void FailurePolicy::songHeard() {
    failedSongs.clear();
    outputFailureSaid = false;
}

FailurePolicy::SongVerdict FailurePolicy::songFailed(const std::string& path, bool chosen,
                                                     size_t librarySize) {
    if (chosen || librarySize == 0)
        return {SongAction::ReportChosen};
    failedSongs.insert(path);
    // Three songs give a limit of 3, two hundred give 50.
    const int limit = static_cast<int>(std::min<size_t>(MaxFailedSongs, librarySize));
    if (static_cast<int>(failedSongs.size()) < limit)
        return {SongAction::Skip};
    failedSongs.clear();
    givenUp_ = true;
    return {SongAction::GiveUp, limit};
}

bool FailurePolicy::outputFailed() {
    retrying = true;
    if (!retryTimer.isActive())
        retryTimer.start();
    // Returns true once, then false until songHeard resets the flag.
    return !std::exchange(outputFailureSaid, true);
}

void FailurePolicy::stopOutputRetry() {
    retrying = false;
    retryTimer.stop();
}
