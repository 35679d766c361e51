#include "player/platform/instance_channel.h"

#include "player/platform/folder_path.h"
#include "player/platform/unique_fd.h"

#include <QSocketNotifier>
#include <QTimer>
#include <cerrno>
#include <cstdio>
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
#include <utility>

namespace kestrune::platform {

namespace {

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

bool writeAll(int fd, const char* data, size_t size, std::chrono::steady_clock::time_point end) {
    while (size > 0) {
        ssize_t n = ::send(fd, data, size, MSG_NOSIGNAL);
        if (n > 0) {
            data += n;
            size -= static_cast<size_t>(n);
            continue;
        }
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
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

// How many folders under /tmp are tried when others have taken the first names.
constexpr int kTmpFolderTries = 8;

// Why the runtime folder cannot hold the channel; "" when it can.
std::string runtimeFolderProblem(const std::string& folder, const std::string& socketName) {
    struct stat st {};
    if (::stat(folder.c_str(), &st) != 0)
        return std::strerror(errno);
    if (!S_ISDIR(st.st_mode))
        return "not a folder";
    if (st.st_uid != ::geteuid())
        return "it belongs to another user";
    if ((st.st_mode & 022) != 0)
        return "others may write into it";
    if (::access(folder.c_str(), W_OK | X_OK) != 0)
        return std::strerror(errno);
    if (!fitsSocketName(folder + socketName))
        return "its name is too long for a socket";
    return {};
}

// Why a folder under /tmp, made by us or found there, cannot hold the channel; "" when it can.
std::string tmpFolderProblem(const std::string& folder) {
    if (::mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST)
        return std::strerror(errno);
    struct stat st {};
    if (::lstat(folder.c_str(), &st) != 0)
        return std::strerror(errno);
    if (!S_ISDIR(st.st_mode))
        return "not a folder";
    if (st.st_uid != ::geteuid())
        return "it belongs to another user";
    if ((st.st_mode & 077) != 0)
        return "it is open to other users";
    if (::access(folder.c_str(), W_OK | X_OK) != 0)
        return std::strerror(errno);
    return {};
}

} // namespace

std::string instanceFolder(const std::string& name, std::vector<std::string>* problems) {
    // The longest socket name we put into the folder.
    const std::string socketName = "/" + name + ".socket";
    auto note = [&](const std::string& folder, const std::string& why) {
        if (problems)
            problems->push_back("the instance channel cannot be in " + folder + ": " + why);
    };
    if (const char* runtime = std::getenv("XDG_RUNTIME_DIR"); runtime && runtime[0] == '/') {
        const std::string folder = withoutTrailingSlashes(runtime);
        const std::string why = runtimeFolderProblem(folder, socketName);
        if (why.empty())
            return folder;
        note(folder, why);
    }
    // Every start of this user walks the same names in the same order, so each finds the
    // first one that is this user's own; others cannot take a name back once it is ours.
    const std::string first = "/tmp/" + name + "-" + std::to_string(::geteuid());
    for (int i = 0; i < kTmpFolderTries; ++i) {
        const std::string folder = i == 0 ? first : first + "." + std::to_string(i);
        const std::string why = tmpFolderProblem(folder);
        if (why.empty())
            return folder;
        note(folder, why);
    }
    return {};
}

InstanceLock::InstanceLock(const std::string& lockPath)
    : fd(::open(lockPath.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600)) {
    if (!fd)
        return;
    while (::flock(fd.get(), LOCK_EX) != 0) {
        if (errno != EINTR) {
            fd.reset();
            return;
        }
    }
}

// Closing the file releases the lock.
InstanceLock::~InstanceLock() = default;

namespace {

// Connects to socketPath within the time left. A full backlog (EAGAIN) means a live instance
// that has not caught up yet: try again until the end.
SendResult connectTo(int fd, const std::string& socketPath,
                     std::chrono::steady_clock::time_point end) {
    sockaddr_un address{};
    if (!makeAddress(socketPath, address))
        return SendResult::NoInstance;
    for (;;) {
        if (::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0)
            return SendResult::Delivered;
        if (errno == ENOENT || errno == ECONNREFUSED || errno == ENOTDIR)
            return SendResult::NoInstance;
        if (errno == EISCONN)
            return SendResult::Delivered;
        if (errno != EAGAIN && errno != EINPROGRESS && errno != EINTR && errno != EALREADY)
            return SendResult::Failed;
        if (std::chrono::steady_clock::now() >= end)
            return SendResult::Failed;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
}

// Waits for the receiver's one byte. Anything else, the end of the connection or the end of
// the time means the message was not taken.
bool acknowledged(int fd, std::chrono::steady_clock::time_point end) {
    for (;;) {
        char byte = 0;
        const ssize_t n = ::recv(fd, &byte, 1, 0);
        if (n == 1)
            return byte == Acknowledgement;
        if (n == 0 || (errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR))
            return false;
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            end - std::chrono::steady_clock::now());
        if (left.count() <= 0)
            return false;
        pollfd p{fd, POLLIN, 0};
        ::poll(&p, 1, static_cast<int>(left.count()));
    }
}

} // namespace

SendResult sendToRunningInstance(const std::string& socketPath,
                                 const std::optional<std::string>& message,
                                 std::chrono::milliseconds timeout) {
    UniqueFd fd(::socket(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0));
    if (fd.get() < 0)
        return SendResult::Failed;
    const auto end = std::chrono::steady_clock::now() + timeout;
    if (const SendResult connected = connectTo(fd.get(), socketPath, end);
        connected != SendResult::Delivered)
        return connected;
    if (!message)
        return SendResult::Delivered;
    if (message->size() > MaxMessage || message->find('\0') != std::string::npos)
        return SendResult::Failed;
    std::string bytes = *message;
    bytes.push_back('\0');
    if (!writeAll(fd.get(), bytes.data(), bytes.size(), end))
        return SendResult::Failed;
    return acknowledged(fd.get(), end) ? SendResult::Delivered : SendResult::Failed;
}

MessageReader::Status MessageReader::addBytes(std::string_view bytes) {
    if (current != Status::Incomplete)
        return current;
    const size_t nul = bytes.find('\0');
    buffer.append(bytes.substr(0, std::min(nul, MaxMessage + 1 - buffer.size())));
    if (buffer.size() > MaxMessage) {
        buffer.clear();
        current = Status::Refused;
    } else if (nul != std::string_view::npos) {
        current = Status::Complete;
    }
    return current;
}

MessageReader::Status MessageReader::peerClosed() {
    if (current == Status::Incomplete) {
        buffer.clear();
        current = Status::Refused;
    }
    return current;
}

ListeningSocket::ListeningSocket(ListeningSocket&& other) noexcept
    : listenFd(std::exchange(other.listenFd, -1)), socketPath(std::move(other.socketPath)),
      socketDevice(other.socketDevice), socketInode(other.socketInode) {}

ListeningSocket& ListeningSocket::operator=(ListeningSocket&& other) noexcept {
    if (this != &other) {
        reset();
        listenFd = std::exchange(other.listenFd, -1);
        socketPath = std::move(other.socketPath);
        socketDevice = other.socketDevice;
        socketInode = other.socketInode;
    }
    return *this;
}

ListeningSocket::~ListeningSocket() {
    reset();
}

void ListeningSocket::reset() {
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

ListeningSocket ListeningSocket::listenAt(const std::string& path) {
    ListeningSocket result;
    sockaddr_un address{};
    if (!makeAddress(path, address))
        return result;
    UniqueFd fd(::socket(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0));
    if (fd.get() < 0)
        return result;
    if (::bind(fd.get(), reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
        if (errno != EADDRINUSE)
            return result;
        // Someone else's socket file stays; a stale one of ours (nobody answers) goes.
        if (sendToRunningInstance(path, std::nullopt, std::chrono::milliseconds(500)) !=
            SendResult::NoInstance)
            return result;
        struct stat st {};
        if (::lstat(path.c_str(), &st) != 0 || !S_ISSOCK(st.st_mode) || st.st_uid != ::geteuid())
            return result;
        ::unlink(path.c_str());
        if (::bind(fd.get(), reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0)
            return result;
    }
    ::chmod(path.c_str(), 0600);
    struct stat st {};
    if (::listen(fd.get(), 64) != 0 || ::lstat(path.c_str(), &st) != 0) {
        ::unlink(path.c_str());
        return result;
    }
    result.socketDevice = st.st_dev;
    result.socketInode = st.st_ino;
    result.listenFd = fd.release();
    result.socketPath = path;
    return result;
}

InstanceStart startInstance(const std::string& name) {
    InstanceStart start;
    const std::string folder = instanceFolder(name, &start.problems);
    if (folder.empty()) {
        // No safe place for a channel: this instance runs alone.
        start.problems.push_back("no private folder for the instance channel: every start "
                                 "plays on its own");
        return start;
    }
    if (!start.problems.empty())
        start.problems.push_back("the instance channel is in " + folder);
    start.socketPath = folder + "/" + name + ".socket";
    start.lock = std::make_unique<InstanceLock>(folder + "/" + name + ".lock");
    // With the lock held, no other instance is half-way through its start: whoever listens
    // now is a running instance that takes messages.
    if (sendToRunningInstance(start.socketPath, std::nullopt, std::chrono::seconds(2)) !=
        SendResult::NoInstance) {
        start.anotherRuns = true;
        return start;
    }
    start.socket = ListeningSocket::listenAt(start.socketPath);
    if (!start.socket)
        start.problems.push_back("cannot listen at " + start.socketPath +
                                 ": every start plays on its own");
    if (const char* delay = std::getenv("KESTRUNE_TEST_START_DELAY_MS"))
        std::this_thread::sleep_for(std::chrono::milliseconds(std::atoi(delay)));
    return start;
}

// One accepted peer: collects its message within the size and time limits.
class InstanceServer::Connection : public QObject {
public:
    Connection(InstanceServer* server, int fd) : server(server), fd(fd) {
        notifier = new QSocketNotifier(fd, QSocketNotifier::Read, this);
        connect(notifier, &QSocketNotifier::activated, this, [this] { readSome(); });
        timer = new QTimer(this);
        timer->setSingleShot(true);
        connect(timer, &QTimer::timeout, this, [this] { finish({}); });
        timer->start(server->timeLimit);
    }
    ~Connection() override {
        if (fd >= 0)
            ::close(fd);
    }

    void readSome() {
        char chunk[1024];
        while (!done) {
            const ssize_t n = ::recv(fd, chunk, sizeof chunk, 0);
            if (n < 0 && errno == EINTR)
                continue;
            if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK))
                return;
            const MessageReader::Status status =
                n <= 0 ? reader.peerClosed() : reader.addBytes({chunk, static_cast<size_t>(n)});
            if (status == MessageReader::Status::Complete) {
                // Taken: the sender may now say that it was delivered. A sender that has given
                // up waiting is gone and has said that it failed: its message is not played.
                if (::send(fd, &Acknowledgement, 1, MSG_NOSIGNAL | MSG_DONTWAIT) != 1)
                    return finish({});
                return finish(reader.message());
            }
            if (status == MessageReader::Status::Refused)
                return finish({});
        }
    }

    void drop() { finish({}); }

private:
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
    MessageReader reader;
    bool done = false;
};

InstanceServer::InstanceServer(QObject* parent) : QObject(parent) {}

InstanceServer::~InstanceServer() {
    close();
}

bool InstanceServer::listen(const std::string& path) {
    close();
    ListeningSocket socket = ListeningSocket::listenAt(path);
    if (!socket)
        return false;
    serve(std::move(socket));
    return true;
}

void InstanceServer::serve(ListeningSocket socket, std::unique_ptr<InstanceLock> lock) {
    close();
    listening = std::move(socket);
    startLock = std::move(lock);
    if (startLock)
        QTimer::singleShot(0, this, [this] { startLock.reset(); });
    if (!listening)
        return;
    notifier = std::make_unique<QSocketNotifier>(listening.fd(), QSocketNotifier::Read);
    connect(notifier.get(), &QSocketNotifier::activated, this, [this] { acceptPending(); });
}

void InstanceServer::close() {
    notifier.reset();
    connections.clear();
    listening.reset();
}

void InstanceServer::acceptPending() {
    for (;;) {
        if (!listening)
            return; // closed by a handler of the last message
        int fd = ::accept4(listening.fd(), nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
        if (fd < 0) {
            if (errno == EINTR || errno == ECONNABORTED)
                continue;
            return; // EAGAIN: no more; anything else: try again at the next wake-up
        }
        ucred peer{};
        socklen_t length = sizeof peer;
        const bool ownUser = ::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &peer, &length) == 0 &&
                             peer.uid == ::geteuid();
        if (!ownUser) {
            ::close(fd);
            continue;
        }
        // A sender writes at once, so its message is usually complete when it is accepted.
        connections.push_back(std::make_unique<Connection>(this, fd));
        connections.back()->readSome();
        // Idle peers must not crowd out the ones to come: the longest waiting goes first.
        while (connections.size() > maxConnections)
            connections.front()->drop();
    }
}

void InstanceServer::finished(Connection* connection) {
    for (auto it = connections.begin(); it != connections.end(); ++it) {
        if (it->get() == connection) {
            it->release()->deleteLater();
            connections.erase(it);
            return;
        }
    }
}

} // namespace kestrune::platform
