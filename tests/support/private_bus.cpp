/*
 * Runs a dbus-daemon as a child process on a configuration in a fresh folder and learns through a
 * pipe where it listens; the destructor needs the pid and folder kept by the constructor to undo
 * both.
 */
#include "tests/support/private_bus.h"

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <poll.h>
#include <stdexcept>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

namespace test_support {

PrivateBus::PrivateBus() {
    char folder[] = "/tmp/kestrune-test-XXXXXX";
    if (::mkdtemp(folder) == nullptr)
        throw std::runtime_error("mkdtemp failed");
    configFolder = folder;
    const std::string config = configFolder + "/bus.conf";
    FILE* file = std::fopen(config.c_str(), "w");
    if (file == nullptr)
        throw std::runtime_error("cannot write the bus configuration");
    // The daemon picks its own socket name under /tmp, so its address must be read back from it.
    std::fputs("<busconfig><type>session</type><listen>unix:tmpdir=/tmp</listen>"
               "<policy context=\"default\"><allow send_destination=\"*\"/>"
               "<allow receive_sender=\"*\"/><allow own=\"*\"/></policy></busconfig>\n",
               file);
    std::fclose(file);
    const std::string configOption = "--config-file=" + config;
    int fds[2];
    if (::pipe2(fds, O_CLOEXEC) != 0)
        throw std::runtime_error("pipe");
    pid = ::fork();
    if (pid == 0) {
        ::prctl(PR_SET_PDEATHSIG, SIGTERM); // gone with a test that crashed
        ::dup2(fds[1], 3);
        ::execlp("dbus-daemon", "dbus-daemon", configOption.c_str(), "--nofork", "--nopidfile",
                 "--print-address=3", nullptr);
        ::_exit(127);
    }
    ::close(fds[1]);
    std::string text;
    pollfd ready{fds[0], POLLIN, 0};
    char buffer[512];
    // A read may bring only part of the line, so reading goes on until the newline. If the daemon
    // exits early, or cannot be run, the pipe ends and read gives 0.
    while (text.find('\n') == std::string::npos && ::poll(&ready, 1, 10000) > 0) {
        const ssize_t n = ::read(fds[0], buffer, sizeof buffer);
        if (n <= 0)
            break;
        text.append(buffer, static_cast<size_t>(n));
    }
    ::close(fds[0]);
    // Without a newline the text may be cut short, so none of it is used.
    if (text.find('\n') != std::string::npos)
        address = text.substr(0, text.find('\n'));
}

PrivateBus::~PrivateBus() {
    if (pid > 0) {
        ::kill(pid, SIGTERM);
        // A signal can interrupt the wait; trying again ensures that the child is reaped.
        while (::waitpid(pid, nullptr, 0) < 0 && errno == EINTR) {
        }
    }
    // rmdir removes only an empty folder, so the file goes first.
    std::remove((configFolder + "/bus.conf").c_str());
    ::rmdir(configFolder.c_str());
}

} // namespace test_support
