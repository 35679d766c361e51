#pragma once
// The single-instance channel: a per-user local socket through which a second start of the
// program hands its file to the running one.
//
// Protocol: the sender connects, writes the path's bytes followed by one NUL byte, and waits
// for one byte back (Acknowledgement), which the receiver sends once it has taken the message
// (a message whose sender has stopped waiting is dropped, since that sender has reported a
// failure); a sender with nothing to hand over connects and closes at once. The receiver takes at
// most MaxMessage bytes before the NUL, only from a peer of its own user, and drops a connection
// that is slower than the time limit, longer than that, or ends without a NUL. The receiver
// never blocks the thread it runs on (the UI thread).
//
// Start-up: an instance takes the start-up lock before it looks for a running instance and
// keeps it, listening already, until its event loop first turns. A second start waits on the
// lock for as long as that takes, so it never becomes a second player while the first one is
// still building its windows, and it finds a receiver that answers.

#include "player/platform/unique_fd.h"

#include <QObject>
#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

class QSocketNotifier;

namespace kestrune::platform {

inline constexpr size_t MaxMessage = 4096;
inline constexpr char Acknowledgement = '\x06';

// The folder that holds the channel: $XDG_RUNTIME_DIR when it is a folder of this user that
// only this user may write into, and it can (short enough for a socket name); else the first
// of /tmp/<name>-<uid>, /tmp/<name>-<uid>.1, ... .7 that is, or is made, a folder of this
// user's own, not a link, closed to others and writable. "" when no safe folder exists. Why a
// folder was passed over is added to `problems` (not for an unset XDG_RUNTIME_DIR).
std::string instanceFolder(const std::string& name, std::vector<std::string>* problems = nullptr);

// An exclusive lock on a file, released when the object goes (or the process ends, however
// it ends). Waits for as long as another process holds it.
class InstanceLock {
public:
    explicit InstanceLock(const std::string& lockPath);
    ~InstanceLock();
    InstanceLock(const InstanceLock&) = delete;
    InstanceLock& operator=(const InstanceLock&) = delete;
    bool held() const { return bool(fd); }

private:
    UniqueFd fd;
};

enum class SendResult {
    Delivered,  // a running instance took the connection (and acknowledged the message, if any)
    NoInstance, // nobody listens: no socket, or a stale one
    Failed,     // an instance may run but did not take the message (too long, no answer)
};

// Hands message (nullopt: nothing) to the instance listening at socketPath and waits at most
// timeout for the connection and the acknowledgement.
SendResult sendToRunningInstance(const std::string& socketPath,
                                 const std::optional<std::string>& message,
                                 std::chrono::milliseconds timeout = std::chrono::seconds(10));

// Collects one message from the bytes a peer sends: everything before the first NUL, refused
// when more than MaxMessage bytes come before it or the peer ends without one.
class MessageReader {
public:
    enum class Status { Incomplete, Complete, Refused };
    Status addBytes(std::string_view bytes);
    Status peerClosed(); // the peer has closed its end
    Status status() const { return current; }
    const std::string& message() const { return buffer; } // once Complete

private:
    std::string buffer;
    Status current = Status::Incomplete;
};

// A socket listening at a path, made before the toolkit exists. The socket file is removed
// when the object goes, unless it has been replaced meanwhile.
class ListeningSocket {
public:
    ListeningSocket() = default;
    ListeningSocket(ListeningSocket&& other) noexcept;
    ListeningSocket& operator=(ListeningSocket&& other) noexcept;
    ~ListeningSocket();

    // Replaces a stale socket file at path and listens there. An empty object on failure
    // (someone else's file, or a live instance).
    static ListeningSocket listenAt(const std::string& path);
    int fd() const { return listenFd; }
    const std::string& path() const { return socketPath; }
    explicit operator bool() const { return listenFd >= 0; }
    void reset();

private:
    int listenFd = -1;
    std::string socketPath;
    unsigned long socketDevice = 0;
    unsigned long socketInode = 0;
};

// How this start of the program goes on: as the instance that runs, or as a second start that
// hands its file to the one that runs.
struct InstanceStart {
    bool anotherRuns = false;
    std::string socketPath;             // "" when no channel can be had
    ListeningSocket socket;             // the first: listening already (empty: it runs alone)
    std::unique_ptr<InstanceLock> lock; // the first: held until its event loop turns
    std::vector<std::string> problems;  // why the usual folder was not used, for stderr
};

// Takes the start-up lock in instanceFolder(name), waiting while a starting instance holds it,
// and finds out whether an instance runs; if none does, listens for hand-offs.
// KESTRUNE_TEST_START_DELAY_MS (tests only) delays the first instance after it has begun to
// listen, as a slow display would.
InstanceStart startInstance(const std::string& name);

// The running instance's end: accepts peers of its own user and hands each complete message
// to OnMessage on the thread that owns it.
class InstanceServer : public QObject {
    Q_OBJECT
public:
    explicit InstanceServer(QObject* parent = nullptr);
    ~InstanceServer() override;

    // Listens at socketPath (see ListeningSocket::Listen). False on failure (the program then
    // runs without the channel).
    bool listen(const std::string& socketPath);
    // Serves a socket made earlier; the lock, if any, is let go once an event loop turns, that
    // is, once messages can be taken.
    void serve(ListeningSocket socket, std::unique_ptr<InstanceLock> startLock = nullptr);
    void close(); // stops listening and removes the socket file
    const std::string& path() const { return listening.path(); }

    std::chrono::milliseconds timeLimit = std::chrono::seconds(2);
    // Peers read at once; past this many idle ones, the one waiting longest is dropped.
    size_t maxConnections = 16;

    std::function<void(const std::string& message)> OnMessage;

private:
    class Connection;
    void acceptPending();
    void finished(Connection* connection);

    ListeningSocket listening;
    std::unique_ptr<InstanceLock> startLock;
    std::unique_ptr<QSocketNotifier> notifier;
    std::vector<std::unique_ptr<Connection>> connections;
};

} // namespace kestrune::platform
