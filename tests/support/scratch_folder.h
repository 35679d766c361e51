#pragma once
// Test helpers: a temporary folder tree under /tmp, and running a piece of a test in a child
// process, if need be as the unprivileged user "nobody" (root reads every folder, so a test of
// an unreadable folder must drop root's rights to mean anything).

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <functional>
#include <grp.h>
#include <gtest/gtest.h>
#include <iterator>
#include <pwd.h>
#include <stdexcept>
#include <string>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace test_support {

class ScratchFolder {
public:
    ScratchFolder() {
        char pattern[] = "/tmp/kestrune-test-XXXXXX";
        const char* made = ::mkdtemp(pattern);
        if (made == nullptr)
            throw std::runtime_error("mkdtemp failed");
        root = made;
        ::chmod(root.c_str(), 0755); // reachable by the unprivileged user too
    }
    ~ScratchFolder() {
        std::error_code ignored;
        // Locked folders must be opened again before their contents can be removed.
        for (auto it = std::filesystem::recursive_directory_iterator(
                 root, std::filesystem::directory_options::skip_permission_denied, ignored);
             it != std::filesystem::recursive_directory_iterator(); it.increment(ignored)) {
            if (it->is_directory(ignored) && !it->is_symlink(ignored))
                ::chmod(it->path().c_str(), 0755);
        }
        ::chmod(root.c_str(), 0755);
        std::filesystem::remove_all(root, ignored);
    }
    ScratchFolder(const ScratchFolder&) = delete;
    ScratchFolder& operator=(const ScratchFolder&) = delete;

    // Without a trailing "/".
    const std::string& path() const { return root; }
    std::string operator/(const std::string& relative) const { return root + "/" + relative; }
    std::string file(const std::string& relative) const { return *this / relative; }

    void Folder(const std::string& relative, mode_t mode = 0755) const {
        std::filesystem::create_directories(*this / relative);
        ::chmod((*this / relative).c_str(), mode);
    }
    void File(const std::string& relative, const std::string& contents = "") const {
        std::ofstream(*this / relative, std::ios::binary) << contents;
    }
    void makeSymlink(const std::string& relative, const std::string& target) const {
        if (::symlink(target.c_str(), (*this / relative).c_str()) != 0)
            throw std::runtime_error("symlink failed");
    }
    void makeFifo(const std::string& relative) const {
        if (::mkfifo((*this / relative).c_str(), 0644) != 0)
            throw std::runtime_error("mkfifo failed");
    }
    void makeSocket(const std::string& relative) const {
        const std::string path = *this / relative;
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        if (path.size() >= sizeof address.sun_path)
            throw std::runtime_error("socket path too long");
        std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
        const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
        const int bound = ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address);
        ::close(fd);
        if (bound != 0)
            throw std::runtime_error("bind failed");
    }
    std::string Read(const std::string& relative) const {
        std::ifstream in(*this / relative, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), {});
    }
    // Every name in the folder, for checking that nothing was left behind.
    std::vector<std::string> Names(const std::string& relative = "") const {
        std::vector<std::string> names;
        for (const auto& entry :
             std::filesystem::directory_iterator(relative.empty() ? root : *this / relative))
            names.push_back(entry.path().filename().string());
        std::sort(names.begin(), names.end());
        return names;
    }

private:
    std::string root;
};

// Runs job in a child process and returns what it returned; with unprivileged set and this
// process running as root, the child first becomes the user "nobody". A job that throws, or
// rights that cannot be dropped, fail the calling test.
inline std::string runInChild(const std::function<std::string()>& job, bool unprivileged) {
    int pipeFds[2];
    if (::pipe(pipeFds) != 0) {
        ADD_FAILURE() << "pipe failed";
        return {};
    }
    const pid_t child = ::fork();
    if (child == 0) {
        ::close(pipeFds[0]);
        int status = 0;
        try {
            if (unprivileged && ::geteuid() == 0) {
                const passwd* nobody = ::getpwnam("nobody");
                if (nobody == nullptr || ::setgroups(0, nullptr) != 0 ||
                    ::setgid(nobody->pw_gid) != 0 || ::setuid(nobody->pw_uid) != 0 ||
                    ::geteuid() == 0)
                    ::_exit(3);
            }
            const std::string result = job();
            const char* data = result.data();
            size_t left = result.size();
            while (left > 0) {
                const ssize_t put = ::write(pipeFds[1], data, left);
                if (put <= 0)
                    ::_exit(4);
                data += put;
                left -= static_cast<size_t>(put);
            }
        } catch (...) {
            status = 5;
        }
        ::close(pipeFds[1]);
        ::_exit(status);
    }
    ::close(pipeFds[1]);
    std::string result;
    char buffer[4096];
    ssize_t got;
    while ((got = ::read(pipeFds[0], buffer, sizeof buffer)) > 0)
        result.append(buffer, static_cast<size_t>(got));
    ::close(pipeFds[0]);
    int status = 0;
    ::waitpid(child, &status, 0);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0)
        << "child failed, status " << status << " (3: could not drop rights, 5: threw)";
    return result;
}

} // namespace test_support
