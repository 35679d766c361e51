// The signal pipe's deadline: a process whose event loop no longer runs (stuck where the
// toolkit waits for a thread it could not make) still ends after a signal to end, with a word
// and status 1; without the deadline the signal only waits in the pipe.

#include "player/platform/signal_pipe.h"

#include <QCoreApplication>
#include <csignal>
#include <gtest/gtest.h>
#include <unistd.h>

namespace {

using kestrune::platform::SignalPipe;

// Never returns by itself: the event loop is never run again.
[[noreturn]] void stuckAfterSignal(bool deadline) {
    int argc = 1;
    char name[] = "signal_pipe_test";
    char* argv[] = {name, nullptr};
    QCoreApplication app(argc, argv);
    SignalPipe pipe({SIGTERM});
    pipe.OnSignal = [](int) { ::_exit(0); }; // what the event loop would have done
    if (deadline)
        pipe.endWithin(1);
    ::raise(SIGTERM);
    for (int i = 0; i < 30; ++i)
        ::sleep(1);
    ::_exit(2);
}

TEST(SignalPipeDeathTest, ASignalToEndEndsAStuckProcessWithinItsDeadline) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(stuckAfterSignal(true), ::testing::ExitedWithCode(1),
                "kestrune: did not end within its time after a signal to end; ending now");
}

TEST(SignalPipeDeathTest, WithoutADeadlineTheSignalWaitsForTheEventLoop) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // A real alarm would end the child with SIGALRM: the pipe has not ended it by 3 s.
    EXPECT_EXIT(
        {
            ::alarm(3);
            stuckAfterSignal(false);
        },
        ::testing::KilledBySignal(SIGALRM), "");
}

} // namespace
