/*
 * Tries the sockets that a display name can stand for and puts into words why none of them
 * answers. unreachableDisplay goes through the toolkit's platform list, or tries both kinds of
 * display when there is no list; xServerAnswers and compositorAnswers turn the names into socket
 * addresses, and connects makes each attempt. Nothing is sent over a connection, so an answer
 * means only that something accepts connections there, not that it would admit this user.
 */
#include "player/startup/display_check.h"

#include "player/platform/unique_fd.h"

#include <algorithm>
#include <cerrno>
#include <cstddef>
#include <cstring>
#include <fcntl.h>
#include <netdb.h>
#include <poll.h>
#include <string>
#include <string_view>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

namespace {

using kestrune::platform::UniqueFd;

constexpr int kTcpConnectMilliseconds = 2000;
constexpr int kFirstXTcpPort = 6000;
constexpr int kMaxDisplayNumber = 59535; // 6000 + n must be a port
const char* const kXSocketFolder = "/tmp/.X11-unix/X";

bool set(const char* value) {
    return value != nullptr && value[0] != '\0';
}

// A non-blocking connect, waited for at most timeoutMs.
bool connects(int family, const sockaddr* address, socklen_t length, int timeoutMs) {
    UniqueFd fd(::socket(family, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0));
    if (!fd)
        return false;
    if (::connect(fd.get(), address, length) == 0)
        return true;
    // Only EINPROGRESS leaves something to wait for; any other error, such as a refusal or a
    // missing socket file, is final.
    if (errno != EINPROGRESS)
        return false;
    pollfd waiting{fd.get(), POLLOUT, 0};
    int ready = 0;
    do
        ready = ::poll(&waiting, 1, timeoutMs);
    while (ready < 0 && errno == EINTR);
    if (ready <= 0)
        return false;
    // poll also reports a socket as writable when its connect has failed, so SO_ERROR has to tell
    // the two apart.
    int error = 0;
    socklen_t size = sizeof error;
    return ::getsockopt(fd.get(), SOL_SOCKET, SO_ERROR, &error, &size) == 0 && error == 0;
}

// A socket of the file system, or with abstract set one of Linux's abstract names.
bool unixConnects(const std::string& path, bool abstract) {
    // The zeroes matter: they supply the closing NUL of a path and the leading NUL of an abstract
    // name.
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    // Either form takes one byte more than its text, so one length formula serves both:
    // "/tmp/.X11-unix/X0" has 17 characters and counts as 18 bytes of sun_path.
    const size_t offset = abstract ? 1 : 0;
    if (path.empty() || path.size() + offset >= sizeof address.sun_path)
        return false;
    std::memcpy(address.sun_path + offset, path.data(), path.size());
    // A path with its closing NUL; an abstract name is its leading NUL and the bytes.
    const auto length = static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + path.size() + 1);
    // No wait is needed: a connect to a local socket succeeds or fails at once.
    return connects(AF_UNIX, reinterpret_cast<const sockaddr*>(&address), length, 0);
}

bool tcpConnects(const std::string& host, int port) {
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* found = nullptr;
    if (::getaddrinfo(host.c_str(), std::to_string(port).c_str(), &hints, &found) != 0)
        return false;
    bool reached = false;
    // One name can have several addresses (localhost often has an IPv6 and an IPv4 one); each gets
    // its own timeout, and the first that accepts ends the search.
    for (const addrinfo* a = found; a != nullptr && !reached; a = a->ai_next)
        reached = connects(a->ai_family, a->ai_addr, a->ai_addrlen, kTcpConnectMilliseconds);
    ::freeaddrinfo(found);
    return reached;
}

// As the X client library reads DISPLAY: [PROTOCOL/][HOST]:NUMBER[.SCREEN], or the path of
// a socket. An empty host (or "unix") is the local socket, then TCP on this machine.
bool xServerAnswers(std::string_view display) {
    // display must not be empty here; unreachableDisplay calls only with a name that is set.
    if (display.front() == '/') {
        const std::string path(display);
        if (unixConnects(path, false))
            return true;
        // The whole text may be the socket's path, or a path followed by ":" and a display number,
        // so the part before the last colon is tried second.
        const size_t colon = display.rfind(':');
        return colon != std::string_view::npos &&
               unixConnects(std::string(display.substr(0, colon)), false);
    }
    std::string_view protocol;
    if (const size_t slash = display.find('/'); slash != std::string_view::npos) {
        protocol = display.substr(0, slash);
        display.remove_prefix(slash + 1);
    }
    // The last colon is the one before the number, so a host that contains colons itself stays
    // whole.
    const size_t colon = display.rfind(':');
    if (colon == std::string_view::npos)
        return false;
    std::string host(display.substr(0, colon));
    if (!host.empty() && host.back() == ':')
        return false; // DECnet ("host::0")
    std::string_view number = display.substr(colon + 1);
    number = number.substr(0, number.find('.'));
    // At most five digits, so std::stoi cannot overflow, and no sign or space gets through to it.
    if (number.empty() || number.size() > 5 ||
        number.find_first_not_of("0123456789") != std::string_view::npos)
        return false;
    const int n = std::stoi(std::string(number));
    if (n > kMaxDisplayNumber)
        return false;
    const bool local = host.empty() || host == "unix";
    if (local && protocol != "tcp") {
        const std::string path = kXSocketFolder + std::string(number);
        if (unixConnects(path, true) || unixConnects(path, false))
            return true;
        // Only a bare ":0" goes on to TCP; "unix:0", or a protocol other than tcp, asks for the
        // local socket alone.
        if (!protocol.empty() || !host.empty())
            return false;
    }
    // ":10" ends at port 6010 of localhost, "host:1.0" at port 6001 of host.
    return tcpConnects(local ? "localhost" : host, kFirstXTcpPort + n);
}

bool compositorAnswers(const std::string& name, const char* runtimeFolder) {
    if (name.front() == '/')
        return unixConnects(name, false);
    if (!set(runtimeFolder))
        return false;
    return unixConnects(std::string(runtimeFolder) + "/" + name, false);
}

} // namespace

std::optional<std::string> unreachableDisplay(const char* display, const char* waylandDisplay,
                                              const char* platform, const char* runtimeFolder) {
    const bool x = set(display);
    const bool wayland = set(waylandDisplay);
    // Asked once each, when first needed.
    std::optional<bool> xAnswers;
    std::optional<bool> waylandAnswers;
    const auto xOk = [&] {
        // A list may name one kind twice ("wayland;wayland-egl"); the kept answer spares a second
        // attempt and its timeout.
        if (!xAnswers)
            xAnswers = x && xServerAnswers(display);
        return *xAnswers;
    };
    const auto waylandOk = [&] {
        if (!waylandAnswers)
            waylandAnswers = wayland && compositorAnswers(waylandDisplay, runtimeFolder);
        return *waylandAnswers;
    };
    bool needsX = false;
    bool needsWayland = false;
    if (set(platform)) {
        // The toolkit tries the list's platforms in order: any one that can start will do.
        std::string_view rest = platform;
        while (!rest.empty()) {
            const size_t end = std::min(rest.find(';'), rest.size());
            // A platform's name ends at its own ":" options or at the ";". For "wayland;xcb:a=b"
            // the colon at 11 lies past the end at 7, which gives "wayland"; the next round gives
            // "xcb".
            const std::string_view name = rest.substr(0, std::min(rest.find(':'), end));
            if (name == "xcb") {
                needsX = true;
                if (xOk())
                    return std::nullopt;
            } else if (name.substr(0, 7) == "wayland") {
                needsWayland = true;
                if (waylandOk())
                    return std::nullopt;
            } else if (!name.empty()) {
                // Any other platform counts as able to show without being tried; empty entries, as
                // in ";;", are passed over.
                return std::nullopt;
            }
            // The last entry has no ";" after it, so end + 1 would step past the text; the minimum
            // leaves rest empty and ends the loop.
            rest.remove_prefix(std::min(end + 1, rest.size()));
        }
    } else {
        needsX = needsWayland = true;
        if ((wayland && waylandOk()) || (x && xOk()))
            return std::nullopt;
    }
    std::string why;
    const auto add = [&why](const std::string& part) { why += (why.empty() ? "" : "; ") + part; };
    if (needsX && x)
        add("no X server answers at DISPLAY=" + std::string(display));
    if (needsWayland && wayland)
        add("no Wayland compositor answers at WAYLAND_DISPLAY=" + std::string(waylandDisplay));
    if (why.empty())
        why = "DISPLAY and WAYLAND_DISPLAY are not set";
    return why;
}
