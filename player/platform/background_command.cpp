/*
 * Starts a program with posix_spawn and leaves the rest of its life to a detached thread. The
 * calling thread fills two holders, one for the child's descriptors and one for its signal state,
 * spawns, and returns the process id. The reaping thread sleeps on a process file descriptor for
 * at most the limit, kills a child that is still running then, and collects its status. The two
 * threads share no data, because the id and the limit are copied into the new one.
 */
#include "player/platform/background_command.h"

#include "player/platform/unique_fd.h"

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdint>
#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

extern char** environ;

namespace kestrune::platform {

namespace {

// The destructor destroys only what init set up, so ok must be tested before actions is used.
class SpawnFileActions {
public:
    SpawnFileActions() { ok = ::posix_spawn_file_actions_init(&actions) == 0; }
    ~SpawnFileActions() {
        if (ok)
            ::posix_spawn_file_actions_destroy(&actions);
    }
    // A copy would destroy the same actions twice.
    SpawnFileActions(const SpawnFileActions&) = delete;
    SpawnFileActions& operator=(const SpawnFileActions&) = delete;
    posix_spawn_file_actions_t actions;
    bool ok = false;
};

class SpawnAttributes {
public:
    SpawnAttributes() { ok = ::posix_spawnattr_init(&attributes) == 0; }
    ~SpawnAttributes() {
        if (ok)
            ::posix_spawnattr_destroy(&attributes);
    }
    SpawnAttributes(const SpawnAttributes&) = delete;
    SpawnAttributes& operator=(const SpawnAttributes&) = delete;
    posix_spawnattr_t attributes;
    bool ok = false;
};

// Waits for the child, killing it at the deadline; then collects its status. Without a
// process file descriptor (kernels before 5.3) it waits without a limit.
void reap(pid_t pid, std::chrono::milliseconds limit) {
    const UniqueFd process(static_cast<int>(::syscall(SYS_pidfd_open, pid, 0)));
    if (process) {
        const auto deadline = std::chrono::steady_clock::now() + limit;
        for (;;) {
            // Worked out anew in each round, so a signal cannot stretch the limit: interrupted
            // after 2000 of 5000 ms, the next poll waits at most 3000. A negative timeout would
            // make poll wait for ever, hence the floor of 0 below.
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                deadline - std::chrono::steady_clock::now());
            pollfd ended{process.get(), POLLIN, 0};
            const int n = ::poll(&ended, 1, static_cast<int>(std::max<int64_t>(0, left.count())));
            if (n < 0 && errno == EINTR)
                continue;
            if (n == 0)
                ::kill(pid, SIGKILL); // not yet reaped, so the id is still the child's
            break;
        }
    }
    while (::waitpid(pid, nullptr, 0) < 0 && errno == EINTR) {
    }
}

} // namespace

pid_t runInBackground(const std::string& program, const std::vector<std::string>& args,
                      std::chrono::milliseconds limit) {
    SpawnFileActions files;
    SpawnAttributes attributes;
    if (!files.ok || !attributes.ok)
        return -1;
    // The child performs these in the order they are added: descriptor 1 must be open before 2 is
    // made its duplicate.
    if (::posix_spawn_file_actions_addopen(&files.actions, 0, "/dev/null", O_RDONLY, 0) != 0 ||
        ::posix_spawn_file_actions_addopen(&files.actions, 1, "/dev/null", O_WRONLY, 0) != 0 ||
        ::posix_spawn_file_actions_adddup2(&files.actions, 1, 2) != 0 ||
        ::posix_spawn_file_actions_addclosefrom_np(&files.actions, 3) != 0)
        return -1;

    sigset_t none;
    sigset_t all;
    ::sigemptyset(&none);
    ::sigfillset(&all);
    // Blocked and ignored signals survive an exec, so without this the program would inherit the
    // caller's.
    if (::posix_spawnattr_setsigmask(&attributes.attributes, &none) != 0 ||
        ::posix_spawnattr_setsigdefault(&attributes.attributes, &all) != 0 ||
        ::posix_spawnattr_setflags(&attributes.attributes,
                                   POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF) != 0)
        return -1;

    std::vector<char*> argv;
    argv.reserve(args.size() + 2);
    // The array borrows the strings' own storage, which stays alive until posix_spawn has
    // returned.
    argv.push_back(const_cast<char*>(program.c_str()));
    for (const std::string& arg : args)
        argv.push_back(const_cast<char*>(arg.c_str()));
    argv.push_back(nullptr);

    pid_t pid = -1;
    if (::posix_spawn(&pid, program.c_str(), &files.actions, &attributes.attributes, argv.data(),
                      environ) != 0)
        return -1;
    std::thread(reap, pid, limit).detach();
    return pid;
}

} // namespace kestrune::platform
