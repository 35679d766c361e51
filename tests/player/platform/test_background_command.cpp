// Commands run in the background: the caller goes on at once, the command gets nothing of the
// caller but its environment, and it is reaped (killed first when it runs too long), so no
// zombie is left.

#include "player/platform/background_command.h"
#include "support/files_and_commands.h"

#include <QTemporaryDir>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <thread>
#include <unistd.h>

namespace {

using namespace std::chrono_literals;
using kestrune::platform::runInBackground;
using test_support::readFile;

using Clock = std::chrono::steady_clock;

// True once nothing is left of the process, not even a zombie, within the limit.
bool goneWithin(pid_t pid, std::chrono::milliseconds limit) {
    const auto deadline = Clock::now() + limit;
    while (Clock::now() < deadline) {
        if (::kill(pid, 0) != 0 && errno == ESRCH)
            return true;
        std::this_thread::sleep_for(10ms);
    }
    return false;
}

bool fileWithin(const std::string& path, std::chrono::milliseconds limit) {
    const auto deadline = Clock::now() + limit;
    while (Clock::now() < deadline) {
        if (::access(path.c_str(), F_OK) == 0)
            return true;
        std::this_thread::sleep_for(10ms);
    }
    return false;
}

class BackgroundCommand : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(dir.isValid()); }
    std::string path(const char* name) const { return dir.path().toStdString() + "/" + name; }
    QTemporaryDir dir;
};

TEST_F(BackgroundCommand, ReturnsAtOnceAndTheFinishedCommandIsReaped) {
    const std::string done = path("done");
    const auto start = Clock::now();
    const pid_t pid = runInBackground(
        "/bin/sh", {"-c", "sleep 0.5; echo \"$1\" > \"$2\"", "sh", "a b", done}, 10s);
    EXPECT_LT(Clock::now() - start, 300ms);
    ASSERT_GT(pid, 0);
    EXPECT_EQ(::access(done.c_str(), F_OK), -1) << "the caller waited for it";
    ASSERT_TRUE(fileWithin(done, 5s));
    EXPECT_EQ(readFile(done), "a b\n"); // each argument as given
    EXPECT_TRUE(goneWithin(pid, 5s)) << "a zombie is left";
}

TEST_F(BackgroundCommand, ACommandPastItsLimitIsKilledAndReaped) {
    const auto start = Clock::now();
    const pid_t pid = runInBackground("/bin/sleep", {"30"}, 200ms);
    ASSERT_GT(pid, 0);
    EXPECT_TRUE(goneWithin(pid, 5s));
    const auto lasted = Clock::now() - start;
    EXPECT_GE(lasted, 150ms);
    EXPECT_LT(lasted, 5s);
}

TEST_F(BackgroundCommand, GetsNoDescriptorsOrBlockedSignalsOfTheCaller) {
    // Without O_CLOEXEC, and at a number that the command's own files do not take.
    const int opened = ::open("/dev/null", O_RDONLY);
    ASSERT_GE(opened, 0);
    const int inherited = ::dup2(opened, 57);
    ::close(opened);
    ASSERT_EQ(inherited, 57);
    sigset_t usr1;
    sigset_t before;
    ::sigemptyset(&usr1);
    ::sigaddset(&usr1, SIGUSR1);
    ::pthread_sigmask(SIG_BLOCK, &usr1, &before);
    const std::string report = path("report");
    const std::string script = "ls /proc/self/fd > \"$1.fd\"; grep '^SigBlk' /proc/self/status > "
                               "\"$1.sig\"; echo printed; echo said >&2; touch \"$1\"";
    const pid_t pid = runInBackground("/bin/sh", {"-c", script, "sh", report}, 10s);
    ::pthread_sigmask(SIG_SETMASK, &before, nullptr);
    ::close(inherited);
    ASSERT_GT(pid, 0);
    ASSERT_TRUE(fileWithin(report, 5s));
    const std::string fds = readFile(report + ".fd");
    EXPECT_EQ(fds.find("\n" + std::to_string(inherited) + "\n"), std::string::npos) << fds;
    EXPECT_EQ(readFile(report + ".sig"), "SigBlk:\t0000000000000000\n");
    EXPECT_TRUE(goneWithin(pid, 5s));
}

TEST_F(BackgroundCommand, AProgramThatCannotStartIsMinusOne) {
    EXPECT_EQ(runInBackground(path("no-such-program"), {}, 1s), -1);
    EXPECT_EQ(runInBackground(dir.path().toStdString(), {}, 1s), -1); // a folder
}

} // namespace
