// The single-instance channel and the signal self-pipe.

#include "player/platform/instance_channel.h"
#include "player/platform/signal_pipe.h"
#include "support/application_environment.h"
#include "tests/support/event_loop.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QTemporaryDir>
#include <QTimer>
#include <atomic>
#include <csignal>
#include <cstring>
#include <filesystem>
#include <functional>
#include <future>
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

using namespace kestrune::platform;

namespace {

const auto* const environment = test_support::addApplicationEnvironment<QCoreApplication>();

using test_support::runFor;
using test_support::runUntil;

// A sender waits for the receiver's answer, which needs the receiver's event loop: send from
// another thread and keep the loop running meanwhile.
SendResult sendWhileServing(const std::string& path, const std::optional<std::string>& message,
                            std::chrono::milliseconds timeout = std::chrono::seconds(10)) {
    auto result = std::async(std::launch::async,
                             [=] { return sendToRunningInstance(path, message, timeout); });
    runUntil([&] { return result.wait_for(std::chrono::seconds(0)) == std::future_status::ready; },
             static_cast<int>(timeout.count()) + 2000);
    return result.get();
}

// A raw client, for what the real sender never does (slow, oversized, unfinished).
int connectRaw(const std::string& path) {
    int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::strncpy(address.sun_path, path.c_str(), sizeof address.sun_path - 1);
    if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

void sendRaw(int fd, const std::string& bytes) {
    size_t done = 0;
    while (done < bytes.size()) {
        ssize_t n = ::send(fd, bytes.data() + done, bytes.size() - done, MSG_NOSIGNAL);
        if (n <= 0)
            return;
        done += static_cast<size_t>(n);
    }
}

class InstanceChannelTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(dir.isValid());
        path = dir.path().toStdString() + "/Kestrune.socket";
        server.OnMessage = [this](const std::string& m) { messages.push_back(m); };
    }
    QTemporaryDir dir;
    std::string path;
    InstanceServer server;
    std::vector<std::string> messages;
};

} // namespace

TEST_F(InstanceChannelTest, HandsOverPathsUpToTheLimit) {
    ASSERT_TRUE(server.listen(path));
    const std::string longest = "/" + std::string(MaxMessage - 1, 'x');
    const std::vector<std::string> paths = {"/music/a song.mp3", "/m/caf\xe9\xff.mp3", longest};
    for (const std::string& p : paths)
        EXPECT_EQ(sendWhileServing(path, p), SendResult::Delivered);
    ASSERT_TRUE(runUntil([&] { return messages.size() == paths.size(); }));
    EXPECT_EQ(messages, paths);
}

TEST_F(InstanceChannelTest, ASenderWithNothingToSayChangesNothing) {
    ASSERT_TRUE(server.listen(path));
    EXPECT_EQ(sendToRunningInstance(path, std::nullopt), SendResult::Delivered);
    EXPECT_EQ(sendWhileServing(path, "/after.mp3"), SendResult::Delivered);
    ASSERT_TRUE(runUntil([&] { return !messages.empty(); }));
    EXPECT_EQ(messages, std::vector<std::string>{"/after.mp3"});
}

TEST_F(InstanceChannelTest, TheSenderRefusesWhatTheReceiverWouldDrop) {
    ASSERT_TRUE(server.listen(path));
    EXPECT_EQ(sendToRunningInstance(path, "/" + std::string(MaxMessage, 'x')), SendResult::Failed);
    EXPECT_EQ(sendToRunningInstance(path, std::string("/a\0b", 4)), SendResult::Failed);
}

TEST_F(InstanceChannelTest, OversizedUnfinishedAndSilentPeersAreDroppedWithoutBlocking) {
    server.timeLimit = std::chrono::milliseconds(300);
    ASSERT_TRUE(server.listen(path));

    int oversized = connectRaw(path);
    sendRaw(oversized, "/" + std::string(MaxMessage + 100, 'y') + '\0');
    int unfinished = connectRaw(path);
    sendRaw(unfinished, "/no/end");
    ::shutdown(unfinished, SHUT_WR);
    int silent = connectRaw(path);
    int slow = connectRaw(path);
    sendRaw(slow, "/slow");

    // The loop keeps running while they hang: a timer fires, and a good peer gets through.
    int ticks = 0;
    QTimer timer;
    QObject::connect(&timer, &QTimer::timeout, [&] { ++ticks; });
    timer.start(20);
    EXPECT_EQ(sendWhileServing(path, "/good.mp3"), SendResult::Delivered);
    ASSERT_TRUE(runUntil([&] { return !messages.empty(); }));
    EXPECT_EQ(messages, std::vector<std::string>{"/good.mp3"});

    // Past the time limit the silent and the slow peer have been hung up on.
    runFor(600);
    sendRaw(slow, std::string(1, '\0'));
    char byte;
    EXPECT_EQ(::recv(silent, &byte, 1, 0), 0); // closed by the server
    runFor(100);
    EXPECT_EQ(messages, std::vector<std::string>{"/good.mp3"});
    EXPECT_GT(ticks, 10);
    for (int fd : {oversized, unfinished, silent, slow})
        ::close(fd);
}

TEST_F(InstanceChannelTest, FindsNoInstanceWithoutSocketOrWithAStaleOne) {
    EXPECT_EQ(sendToRunningInstance(path, "/x.mp3"), SendResult::NoInstance);
    {
        InstanceServer gone;
        ASSERT_TRUE(gone.listen(path));
    }
    // A socket file that nobody answers, as a crashed instance leaves it.
    int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::strncpy(address.sun_path, path.c_str(), sizeof address.sun_path - 1);
    ASSERT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    ::close(fd);
    EXPECT_EQ(sendToRunningInstance(path, "/x.mp3"), SendResult::NoInstance);
    // The next instance replaces it and is reachable.
    ASSERT_TRUE(server.listen(path));
    EXPECT_EQ(sendWhileServing(path, "/x.mp3"), SendResult::Delivered);
    ASSERT_TRUE(runUntil([&] { return !messages.empty(); }));
}

TEST_F(InstanceChannelTest, ASecondServerDoesNotTakeOverALiveOne) {
    ASSERT_TRUE(server.listen(path));
    InstanceServer second;
    EXPECT_FALSE(second.listen(path));
    EXPECT_EQ(sendWhileServing(path, "/x.mp3"), SendResult::Delivered);
    ASSERT_TRUE(runUntil([&] { return !messages.empty(); }));
    // Closing removes the socket file.
    server.close();
    struct stat st {};
    EXPECT_NE(::lstat(path.c_str(), &st), 0);
}

TEST_F(InstanceChannelTest, PeersOfAnotherUserAreHungUpOn) {
    if (::geteuid() != 0)
        GTEST_SKIP() << "needs root to act as another user";
    ASSERT_TRUE(server.listen(path));
    ::chmod(dir.path().toLocal8Bit().constData(), 0755);
    ::chmod(path.c_str(), 0777); // let the other user reach the socket at all
    pid_t child = ::fork();
    if (child == 0) {
        if (::setgid(65534) != 0 || ::setuid(65534) != 0)
            ::_exit(2);
        switch (sendToRunningInstance(path, "/from/someone/else.mp3")) {
        case SendResult::Delivered:
            ::_exit(0);
        case SendResult::NoInstance:
            ::_exit(3);
        case SendResult::Failed:
            ::_exit(4);
        }
    }
    int status = 0;
    // Keep serving while the child talks.
    runUntil([&] { return ::waitpid(child, &status, WNOHANG) == child; });
    ASSERT_TRUE(WIFEXITED(status));
    // It reached the socket; whether its write got in before the hang-up is a race.
    const int result = WEXITSTATUS(status);
    ASSERT_TRUE(result == 0 || result == 4) << result;
    runFor(200);
    EXPECT_TRUE(messages.empty()); // it was not listened to
}

// With idle peers holding every place, a real hand-off still gets through at once, and idle
// peers are dropped when their time is up.
TEST_F(InstanceChannelTest, IdlePeersDoNotCrowdOutAHandOff) {
    server.timeLimit = std::chrono::milliseconds(1500);
    ASSERT_TRUE(server.listen(path));
    std::vector<int> idle;
    for (size_t i = 0; i < 3 * server.maxConnections; ++i)
        idle.push_back(connectRaw(path));
    runFor(100);
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(sendWhileServing(path, "/real.mp3"), SendResult::Delivered);
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(1000));
    ASSERT_TRUE(runUntil([&] { return !messages.empty(); }));
    EXPECT_EQ(messages, std::vector<std::string>{"/real.mp3"});

    runFor(1700);
    for (int fd : idle) {
        char byte;
        EXPECT_EQ(::recv(fd, &byte, 1, MSG_DONTWAIT), 0) << "an idle peer was kept";
        ::close(fd);
    }
}

// The sender counts a message as delivered only once the receiver answers that it took it.
TEST_F(InstanceChannelTest, AMessageThatIsNotAcknowledgedIsNotDelivered) {
    // A receiver that reads everything and answers nothing, then hangs up.
    ListeningSocket mute = ListeningSocket::listenAt(path);
    ASSERT_TRUE(mute);
    std::thread receiver([&] {
        pollfd p{mute.fd(), POLLIN, 0};
        ::poll(&p, 1, 5000);
        const int fd = ::accept(mute.fd(), nullptr, nullptr);
        char buffer[64];
        while (::recv(fd, buffer, sizeof buffer, 0) > 0 &&
               std::memchr(buffer, '\0', sizeof buffer) == nullptr) {
        }
        ::close(fd);
    });
    EXPECT_EQ(sendToRunningInstance(path, "/lost.mp3"), SendResult::Failed);
    receiver.join();

    // One that never even reads: the sender gives up at its time limit.
    mute = ListeningSocket();
    mute = ListeningSocket::listenAt(path);
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(sendToRunningInstance(path, "/lost.mp3", std::chrono::milliseconds(300)),
              SendResult::Failed);
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(2));
}

// A sender that gave up before its message was taken has reported failure: the message must not
// be played after all.
TEST_F(InstanceChannelTest, AMessageWhoseSenderHasGoneIsNotTaken) {
    ASSERT_TRUE(server.listen(path));
    const int gone = connectRaw(path);
    sendRaw(gone, std::string("/gone.mp3\0", 10));
    ::close(gone);
    EXPECT_EQ(sendWhileServing(path, "/next.mp3"), SendResult::Delivered);
    runFor(200);
    EXPECT_EQ(messages, std::vector<std::string>{"/next.mp3"});
}

// A first instance that is slow to build its windows holds the start-up lock; a second start
// waits for it, however long, and then hands over instead of starting a second player.
TEST(InstanceStartTest, ASecondStartWaitsForASlowFirstAndHandsOver) {
    QTemporaryDir runtime;
    ::chmod(runtime.path().toLocal8Bit().constData(), 0700);
    qputenv("XDG_RUNTIME_DIR", runtime.path().toLocal8Bit());

    InstanceStart first = startInstance("Kestrune");
    ASSERT_FALSE(first.anotherRuns);
    ASSERT_TRUE(first.socket);
    std::atomic<bool> decided{false};
    std::promise<SendResult> handOver;
    std::thread second([&] {
        InstanceStart start = startInstance("Kestrune");
        decided = true;
        handOver.set_value(start.anotherRuns ? sendToRunningInstance(start.socketPath, "/b.mp3")
                                             : SendResult::NoInstance);
    });
    std::this_thread::sleep_for(std::chrono::milliseconds(2500)); // building the windows
    EXPECT_FALSE(decided) << "the second start did not wait for the first";

    std::vector<std::string> messages;
    InstanceServer server;
    server.OnMessage = [&](const std::string& m) { messages.push_back(m); };
    server.serve(std::move(first.socket), std::move(first.lock));
    auto result = handOver.get_future();
    runUntil([&] { return result.wait_for(std::chrono::seconds(0)) == std::future_status::ready; },
             5000);
    second.join();
    EXPECT_EQ(result.get(), SendResult::Delivered);
    EXPECT_EQ(messages, std::vector<std::string>{"/b.mp3"});
    qunsetenv("XDG_RUNTIME_DIR");
}

TEST(MessageReaderTest, TakesTheBytesBeforeTheFirstNulWithinTheLimit) {
    using Status = MessageReader::Status;
    const std::string longest(MaxMessage, 'x');
    const struct {
        const char* what;
        std::vector<std::string> chunks;
        bool ended;
        Status expected;
        std::string message;
    } cases[] = {
        {"one chunk", {std::string("/a.mp3\0", 7)}, false, Status::Complete, "/a.mp3"},
        {"in pieces", {"/a", ".m", std::string("p3\0rest", 7)}, false, Status::Complete, "/a.mp3"},
        {"not yet ended", {"/a.mp3"}, false, Status::Incomplete, ""},
        {"ended without NUL", {"/a.mp3"}, true, Status::Refused, ""},
        {"nothing at all", {}, true, Status::Refused, ""},
        {"empty message", {std::string(1, '\0')}, false, Status::Complete, ""},
        {"the longest", {longest, std::string(1, '\0')}, false, Status::Complete, longest},
        {"one byte too long", {longest + "y"}, false, Status::Refused, ""},
        {"too long, NUL later", {longest + "y" + std::string(1, '\0')}, false, Status::Refused, ""},
        {"bytes after the end ignored",
         {std::string("/a\0", 3), "more", std::string(5000, 'z')},
         true,
         Status::Complete,
         "/a"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        MessageReader reader;
        for (const std::string& chunk : c.chunks)
            reader.addBytes(chunk);
        if (c.ended)
            reader.peerClosed();
        EXPECT_EQ(reader.status(), c.expected);
        if (c.expected == Status::Complete) {
            EXPECT_EQ(reader.message(), c.message);
        }
    }
}

TEST(InstanceFolderTest, UsesTheRuntimeFolderOrAPrivateOneUnderTmp) {
    QTemporaryDir runtime;
    ::chmod(runtime.path().toLocal8Bit().constData(), 0700);
    qputenv("XDG_RUNTIME_DIR", runtime.path().toLocal8Bit());
    std::vector<std::string> problems;
    EXPECT_EQ(instanceFolder("Kestrune", &problems), runtime.path().toStdString());
    EXPECT_TRUE(problems.empty());

    qunsetenv("XDG_RUNTIME_DIR");
    const std::string name = "kestrune-test-" + std::to_string(::getpid());
    const std::string expected = "/tmp/" + name + "-" + std::to_string(::geteuid());
    const std::string next = expected + ".1";
    EXPECT_EQ(instanceFolder(name, &problems), expected);
    EXPECT_TRUE(problems.empty()) << problems.front();
    struct stat st {};
    ASSERT_EQ(::lstat(expected.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0700u);

    // A folder that others may enter, or a link, is passed over, with the reason, for the
    // next name, which every start finds the same way.
    ::chmod(expected.c_str(), 0755);
    problems.clear();
    EXPECT_EQ(instanceFolder(name, &problems), next);
    ASSERT_EQ(problems.size(), 1u);
    EXPECT_NE(problems[0].find(expected + ": it is open to other users"), std::string::npos)
        << problems[0];
    EXPECT_EQ(instanceFolder(name), next);
    ::rmdir(expected.c_str());
    ASSERT_EQ(::symlink(runtime.path().toLocal8Bit().constData(), expected.c_str()), 0);
    problems.clear();
    EXPECT_EQ(instanceFolder(name, &problems), next);
    ASSERT_EQ(problems.size(), 1u);
    EXPECT_NE(problems[0].find(expected + ": not a folder"), std::string::npos) << problems[0];
    ::unlink(expected.c_str());
    ::rmdir(next.c_str());
}

// The usual place for the channel cannot be had: the start says why, and a second start
// still finds the first one through the place it took instead, so one player remains.
TEST(InstanceStartTest, APassedOverFolderStillLeadsASecondStartToTheFirst) {
    if (::geteuid() != 0)
        GTEST_SKIP() << "needs root to act as another user";
    const std::string name = "kestrune-test-" + std::to_string(::getpid());
    const std::string taken = "/tmp/" + name + "-0";
    const std::string fallback = taken + ".1";
    QTemporaryDir unusedRuntime;
    const std::string runtime = unusedRuntime.path().toStdString();
    struct Case {
        const char* what;
        std::function<void()> make;
        uid_t user;
        std::string runtime; // "" unsets XDG_RUNTIME_DIR
        std::string passedOver;
        std::string used;
    };
    const Case cases[] = {
        {"no runtime folder, and the folder under /tmp made first by another user",
         [&] {
             ::mkdir(taken.c_str(), 0700);
             if (::chown(taken.c_str(), 65534, 65534) != 0)
                 std::perror("chown");
         },
         0, "", taken + ": it belongs to another user", fallback},
        {"a runtime folder that its user may not write into",
         [&] {
             if (::chown(runtime.c_str(), 65534, 65534) != 0)
                 std::perror("chown");
             ::chmod(runtime.c_str(), 0500);
         },
         65534, runtime, runtime + ": Permission denied", "/tmp/" + name + "-65534"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        c.make();
        // A process of the user: the first start, then a second one once the first has let
        // go of the start-up lock (exit status 0 when the second finds the first).
        pid_t child = ::fork();
        if (child == 0) {
            if (c.user != 0 && (::setgid(c.user) != 0 || ::setuid(c.user) != 0))
                ::_exit(2);
            if (c.runtime.empty())
                ::unsetenv("XDG_RUNTIME_DIR");
            else
                ::setenv("XDG_RUNTIME_DIR", c.runtime.c_str(), 1);
            InstanceStart first = startInstance(name);
            if (first.anotherRuns || !first.socket)
                ::_exit(3);
            if (first.socketPath != c.used + "/" + name + ".socket")
                ::_exit(4);
            bool said = false;
            for (const std::string& problem : first.problems)
                said = said || problem.find(c.passedOver) != std::string::npos;
            if (!said)
                ::_exit(5);
            first.lock.reset();
            InstanceStart second = startInstance(name);
            if (!second.anotherRuns || second.socketPath != first.socketPath)
                ::_exit(6);
            ::_exit(0);
        }
        int status = 0;
        ASSERT_EQ(::waitpid(child, &status, 0), child);
        ASSERT_TRUE(WIFEXITED(status));
        EXPECT_EQ(WEXITSTATUS(status), 0)
            << "2: no such user, 3: no channel, 4: another folder, 5: nothing said, "
               "6: the second start did not find the first";
        ::chmod(runtime.c_str(), 0700);
    }
    for (const std::string& folder :
         {taken, fallback, "/tmp/" + name + "-65534", "/tmp/" + name + "-65534.1"})
        std::filesystem::remove_all(folder);
}

TEST(InstanceLockTest, ASecondLockWaitsForTheFirstHoweverLong) {
    QTemporaryDir dir;
    const std::string lockPath = dir.path().toStdString() + "/Kestrune.lock";
    auto first = std::make_unique<InstanceLock>(lockPath);
    ASSERT_TRUE(first->held());
    std::atomic<bool> secondHeld{false};
    std::thread other([&] {
        InstanceLock second(lockPath); // a lock of its own open file: waits for the first
        secondHeld = second.held();
    });
    std::this_thread::sleep_for(std::chrono::milliseconds(2500));
    EXPECT_FALSE(secondHeld);
    first.reset();
    other.join();
    EXPECT_TRUE(secondHeld);
}

TEST(SignalPipeTest, SignalsArriveAsCallsInTheEventLoop) {
    std::vector<int> seen;
    {
        SignalPipe pipe({SIGHUP, SIGUSR1});
        pipe.OnSignal = [&](int n) { seen.push_back(n); };
        ::raise(SIGHUP);
        ::raise(SIGUSR1);
        EXPECT_TRUE(seen.empty()); // nothing runs inside the handler
        runUntil([&] { return seen.size() == 2; }, 2000);
        EXPECT_EQ(seen, (std::vector<int>{SIGHUP, SIGUSR1}));
        EXPECT_THROW(SignalPipe({SIGHUP}), std::system_error); // one per process
    }
    // The previous handlers are back.
    struct sigaction now {};
    ::sigaction(SIGHUP, nullptr, &now);
    EXPECT_EQ(now.sa_handler, SIG_DFL);
}
