/*
 * Lets a second start find the instance that already runs for this user and hand it one text over
 * a Unix stream socket. The sender writes the text and a closing NUL; the server accepts peers of
 * the same user, gathers each one's bytes in a Connection and passes the finished text to
 * OnMessage. The server works from Qt notifiers and timers, so it needs a running event loop,
 * while the lock and the sender block their caller for a bounded time and need none. listen() also
 * uses the sender, as a probe that tells a live instance from a leftover socket file.
 */
#include "platform/instance_channel.h"

#include <QSocketNotifier>
#include <QTimer>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <thread>
#include <unistd.h>

namespace kestrune::platform {

namespace {

// Owns one descriptor and closes it on every early return; release() hands it on and leaves -1
// behind, which the destructor ignores.
class FileDescriptor {
public:
    explicit FileDescriptor(int fd = -1) : fd(fd) {}
    ~FileDescriptor() { reset(); }
    FileDescriptor(const FileDescriptor&) = delete;
    FileDescriptor& operator=(const FileDescriptor&) = delete;
    int get() const { return fd; }
    int release() { return std::exchange(fd, -1); }
    void reset() {
        if (fd >= 0)
            ::close(fd);
        fd = -1;
    }

private:
    int fd;
};

// Strictly less, so that a byte is left for the closing NUL: with Linux's 108-byte sun_path the
// longest name is 107 bytes.
bool fitsSocketName(const std::string& path) {
    return path.size() < sizeof(sockaddr_un{}.sun_path);
}

bool makeAddress(const std::string& path, sockaddr_un& address) {
    if (!fitsSocketName(path))
        return false;
    std::memset(&address, 0, sizeof address);
    address.sun_family = AF_UNIX;
    std::memcpy(address.sun_path, path.data(), path.size());
    return true;
}

// A folder that is this user's own, not a link, and closed to others.
bool isPrivateFolder(const std::string& folder) {
    // lstat does not follow a link, so a link to a private folder is refused too. Mode 0700
    // passes; 0750 leaves 050 under the mask and fails.
    struct stat st {};
    return ::lstat(folder.c_str(), &st) == 0 && S_ISDIR(st.st_mode) && st.st_uid == ::geteuid() &&
           (st.st_mode & 077) == 0;
}

bool writeAll(int fd, const char* data, size_t size, std::chrono::steady_clock::time_point end) {
    while (size > 0) {
        // MSG_NOSIGNAL turns a peer that has gone into an EPIPE error; without it SIGPIPE would by
        // default end the process.
        ssize_t n = ::send(fd, data, size, MSG_NOSIGNAL);
        if (n > 0) {
            data += n;
            size -= static_cast<size_t>(n);
            continue;
        }
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
            // end is fixed for the whole message, so a peer that reads in small pieces does not
            // extend the wait.
            auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                end - std::chrono::steady_clock::now());
            if (left.count() <= 0)
                return false;
            pollfd p{fd, POLLOUT, 0};
            ::poll(&p, 1, static_cast<int>(left.count()));
            continue;
        }
        return false;
    }
    return true;
}

} // namespace

// Prefers the session's runtime folder and falls back to one in /tmp, such as /tmp/kestrune-1000
// for name kestrune and user 1000. Returns an empty string when neither can be used.
std::string InstanceFolder(const std::string& name) {
    // The longest socket name we put into the folder.
    const std::string socketName = "/" + name + ".socket";
    if (const char* runtime = std::getenv("XDG_RUNTIME_DIR"); runtime && runtime[0] == '/') {
        std::string folder = runtime;
        // "/run/user/1000/" becomes "/run/user/1000"; the size test keeps a lone "/" from becoming
        // empty.
        while (folder.size() > 1 && folder.back() == '/')
            folder.pop_back();
        struct stat st {};
        if (::stat(folder.c_str(), &st) == 0 && S_ISDIR(st.st_mode) && st.st_uid == ::geteuid() &&
            fitsSocketName(folder + socketName))
            return folder;
    }
    std::string folder = "/tmp/" + name + "-" + std::to_string(::geteuid());
    // An existing folder is accepted only provisionally: anyone may create names in /tmp, so the
    // owner and mode are checked next.
    if (::mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST)
        return {};
    if (!isPrivateFolder(folder))
        return {};
    return folder;
}

InstanceLock::InstanceLock(const std::string& lockPath) {
    // O_CLOEXEC matters for the lock: a flock lasts while any copy of the descriptor is open, so a
    // program started from here would otherwise keep it held.
    fd = ::open(lockPath.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0)
        return;
    auto end = std::chrono::steady_clock::now() + std::chrono::seconds(2);
    // Tries without blocking every 5 ms for about two seconds, so a holder that never lets go
    // cannot hang the start. On failure fd is -1 and no lock is held.
    while (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        if ((errno != EWOULDBLOCK && errno != EINTR) || std::chrono::steady_clock::now() > end) {
            ::close(fd);
            fd = -1;
            return;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
}

InstanceLock::~InstanceLock() {
    if (fd >= 0)
        ::close(fd); // releases the lock
}

// Without a message this only tests whether somebody listens. NoInstance means that nobody does,
// and listen() removes a socket file on that answer alone; an unclear outcome must therefore stay
// Failed.
SendResult SendToRunningInstance(const std::string& socketPath,
                                 const std::optional<std::string>& message,
                                 std::chrono::milliseconds timeout) {
    sockaddr_un address{};
    if (!makeAddress(socketPath, address))
        return SendResult::NoInstance;
    FileDescriptor fd(::socket(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0));
    if (fd.get() < 0)
        return SendResult::Failed;
    const auto end = std::chrono::steady_clock::now() + timeout;
    if (::connect(fd.get(), reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
        if (errno == ENOENT || errno == ECONNREFUSED || errno == ENOTDIR)
            return SendResult::NoInstance;
        if (errno != EAGAIN && errno != EINPROGRESS && errno != EINTR)
            return SendResult::Failed;
        // A full backlog: the instance is alive but slow. Wait for room.
        pollfd p{fd.get(), POLLOUT, 0};
        if (::poll(&p, 1, static_cast<int>(timeout.count())) != 1)
            return SendResult::Failed;
        // poll also reports a socket as writable when its connection failed, so the real outcome
        // is read from SO_ERROR.
        int error = 0;
        socklen_t length = sizeof error;
        ::getsockopt(fd.get(), SOL_SOCKET, SO_ERROR, &error, &length);
        if (error == ECONNREFUSED || error == ENOENT)
            return SendResult::NoInstance;
        if (error != 0)
            return SendResult::Failed;
    }
    if (!message)
        return SendResult::Delivered;
    // The receiver stops at the first NUL, so one inside the text would cut it short. An empty
    // text is allowed and travels as a single NUL.
    if (message->size() > MaxMessage || message->find('\0') != std::string::npos)
        return SendResult::Failed;
    std::string bytes = *message;
    bytes.push_back('\0');
    return writeAll(fd.get(), bytes.data(), bytes.size(), end) ? SendResult::Delivered
                                                               : SendResult::Failed;
}

// One accepted peer: collects bytes up to the NUL, within the size and time limits.
class InstanceServer::Connection : public QObject {
public:
    Connection(InstanceServer* server, int fd) : server(server), fd(fd) {
        notifier = new QSocketNotifier(fd, QSocketNotifier::Read, this);
        connect(notifier, &QSocketNotifier::activated, this, [this] { readSome(); });
        timer = new QTimer(this);
        timer->setSingleShot(true);
        connect(timer, &QTimer::timeout, this, [this] { finish({}); });
        // Runs once for the whole message and is not restarted by arriving bytes, so a slow peer
        // cannot hold its place beyond the limit.
        timer->start(server->timeLimit);
    }
    ~Connection() override {
        if (fd >= 0)
            ::close(fd);
    }

private:
    void readSome() {
        char chunk[1024];
        for (;;) {
            ssize_t n = ::recv(fd, chunk, sizeof chunk, 0);
            if (n < 0 && errno == EINTR)
                continue;
            if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK))
                return;
            if (n <= 0) // the end without a NUL, or an error: nothing complete arrived
                return finish({});
            buffer.append(chunk, static_cast<size_t>(n));
            // The NUL is not counted in the limit: a text of exactly MaxMessage bytes passes with
            // its NUL at index MaxMessage. Without a NUL, the buffer may fill to MaxMessage bytes
            // and still wait for it.
            if (auto nul = buffer.find('\0'); nul != std::string::npos && nul <= MaxMessage)
                return finish(buffer.substr(0, nul));
            if (buffer.size() > MaxMessage)
                return finish({});
        }
    }

    // Ends the connection once, with the text or with nothing. The socket is closed and the place
    // in the server given up before OnMessage runs, so a long handler does not keep the peer
    // waiting.
    void finish(std::optional<std::string> message) {
        if (done)
            return;
        done = true;
        notifier->setEnabled(false);
        timer->stop();
        ::close(fd);
        fd = -1;
        InstanceServer* owner = server;
        owner->finished(this); // deletes this later; do not touch members after this
        if (message && owner->OnMessage)
            owner->OnMessage(*message);
    }

    InstanceServer* server;
    int fd;
    QSocketNotifier* notifier = nullptr;
    QTimer* timer = nullptr;
    std::string buffer;
    bool done = false;
};

InstanceServer::InstanceServer(QObject* parent) : QObject(parent) {}

InstanceServer::~InstanceServer() {
    close();
}

// Binds the path and starts accepting, after closing whatever this server had open. False means
// that another instance answers there or that the socket could not be set up.
bool InstanceServer::listen(const std::string& path) {
    close();
    sockaddr_un address{};
    if (!makeAddress(path, address))
        return false;
    FileDescriptor fd(::socket(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0));
    if (fd.get() < 0)
        return false;
    if (::bind(fd.get(), reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
        if (errno != EADDRINUSE)
            return false;
        // Someone else's socket file stays; a stale one of ours (nobody answers) goes.
        if (SendToRunningInstance(path, std::nullopt, std::chrono::milliseconds(500)) !=
            SendResult::NoInstance)
            return false;
        struct stat st {};
        if (::lstat(path.c_str(), &st) != 0 || !S_ISSOCK(st.st_mode) || st.st_uid != ::geteuid())
            return false;
        ::unlink(path.c_str());
        if (::bind(fd.get(), reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0)
            return false;
    }
    ::chmod(path.c_str(), 0600);
    struct stat st {};
    if (::listen(fd.get(), 16) != 0 || ::lstat(path.c_str(), &st) != 0) {
        ::unlink(path.c_str());
        return false;
    }
    // Device and inode identify this very file, so close() can tell it from a later one under the
    // same name.
    socketDevice = st.st_dev;
    socketInode = st.st_ino;
    // From here close() owns the descriptor; until now each failure closed it through the local
    // object.
    listenFd = fd.release();
    socketPath = path;
    notifier = std::make_unique<QSocketNotifier>(listenFd, QSocketNotifier::Read);
    connect(notifier.get(), &QSocketNotifier::activated, this, [this] { acceptPending(); });
    return true;
}

void InstanceServer::close() {
    // The notifier goes first, as it must not watch a descriptor that is already closed.
    // Unfinished connections are then dropped without a call to OnMessage.
    notifier.reset();
    connections.clear();
    if (listenFd >= 0) {
        ::close(listenFd);
        listenFd = -1;
        // Remove the file only while it is still ours (a later instance may have replaced it).
        struct stat st {};
        if (::lstat(socketPath.c_str(), &st) == 0 && st.st_dev == socketDevice &&
            st.st_ino == socketInode)
            ::unlink(socketPath.c_str());
    }
    socketPath.clear();
}

void InstanceServer::acceptPending() {
    // One wake-up may stand for several waiting peers, so the queue is emptied until accept4 has
    // no more.
    for (;;) {
        int fd = ::accept4(listenFd, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
        if (fd < 0) {
            if (errno == EINTR || errno == ECONNABORTED)
                continue;
            return; // EAGAIN: no more; anything else: try again at the next wake-up
        }
        ucred peer{};
        socklen_t length = sizeof peer;
        bool ownUser = ::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &peer, &length) == 0 &&
                       peer.uid == ::geteuid();
        // Peers of another user, and those beyond maxConnections, are closed unread, and the loop
        // goes on to the next.
        if (!ownUser || connections.size() >= maxConnections) {
            ::close(fd);
            continue;
        }
        connections.push_back(std::make_unique<Connection>(this, fd));
    }
}

void InstanceServer::finished(Connection* connection) {
    for (auto it = connections.begin(); it != connections.end(); ++it) {
        if (it->get() == connection) {
            // The connection is still inside its own notifier's or timer's signal, so deleting it
            // at once would destroy a running object. Erasing the emptied entry frees its place
            // immediately.
            it->release()->deleteLater();
            connections.erase(it);
            return;
        }
    }
}

} // namespace kestrune::platform
