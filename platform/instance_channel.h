#pragma once
// The single-instance channel: a per-user local socket through which a second start of the
// program hands its file to the running one.
//
// Protocol: the sender connects, writes the path's bytes followed by one NUL byte, and
// closes; a sender with nothing to hand over connects and closes at once. The receiver
// takes at most MaxMessage bytes before the NUL, only from a peer of its own user, and drops
// a connection that is slower than the time limit, longer than that, or ends without a NUL.
// The receiver never blocks the thread it runs on (the UI thread).

#include <QObject>
#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

class QSocketNotifier;

namespace kestrune::platform {

inline constexpr size_t MaxMessage = 4096;

// The folder that holds the channel: $XDG_RUNTIME_DIR when it is a folder of this user
// (and short enough for a socket name), else /tmp/<name>-<uid>, made with mode 0700 and
// checked to be this user's own and closed to others. "" when no safe folder exists.
std::string InstanceFolder(const std::string& name);

// Serialises the check for a running instance with the start of listening, so that two
// starts at the same moment do not both become the running instance. Waits at most
// about two seconds for the lock, then goes on without it.
class InstanceLock {
public:
    explicit InstanceLock(const std::string& lockPath);
    ~InstanceLock();
    InstanceLock(const InstanceLock&) = delete;
    InstanceLock& operator=(const InstanceLock&) = delete;
    bool held() const { return fd >= 0; }

private:
    int fd = -1;
};

enum class SendResult {
    Delivered,  // a running instance took the connection (and the message, if any)
    NoInstance, // nobody listens: no socket, or a stale one
    Failed,     // an instance may run but could not be reached (message too long, error)
};

// Hands message (nullopt: nothing) to the instance listening at socketPath. Waits at most
// timeout for the connection.
SendResult SendToRunningInstance(const std::string& socketPath,
                                 const std::optional<std::string>& message,
                                 std::chrono::milliseconds timeout = std::chrono::seconds(2));

// The running instance's end: listens at a path, accepts peers of its own user, and hands
// each complete message to OnMessage on the thread that owns it.
class InstanceServer : public QObject {
    Q_OBJECT
public:
    explicit InstanceServer(QObject* parent = nullptr);
    ~InstanceServer() override;

    // Replaces a stale socket file at socketPath and listens there. False on failure
    // (the program then runs without the channel).
    bool listen(const std::string& socketPath);
    void close(); // stops listening and removes the socket file
    const std::string& path() const { return socketPath; }

    std::chrono::milliseconds timeLimit = std::chrono::seconds(2);
    size_t maxConnections = 16;

    std::function<void(const std::string& message)> OnMessage;

private:
    class Connection;
    void acceptPending();
    void finished(Connection* connection);

    int listenFd = -1;
    std::string socketPath;
    unsigned long socketDevice = 0;
    unsigned long socketInode = 0;
    std::unique_ptr<QSocketNotifier> notifier;
    std::vector<std::unique_ptr<Connection>> connections;
};

} // namespace kestrune::platform
