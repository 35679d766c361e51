// Times FindFiles over a folder tree against `find ROOT -type f -iname '*.mp3'` in the same
// run (warm cache, runs alternating), and one full no-repeat cycle of TRandomEngine.Next over
// 100,000 indices. The last line holds both medians and their ratio.
//
// Usage: bench_folder_search ROOT [RUNS]

#include "player/library/folder_search.h"
#include "player/core/random_engine.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <spawn.h>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

extern char** environ;

namespace {

using Clock = std::chrono::steady_clock;

double toMilliseconds(Clock::duration d) {
    return std::chrono::duration<double, std::milli>(d).count();
}

// Takes a copy, so sorting leaves the caller's order alone. An even count averages the middle two:
// 1, 2, 4, 9 gives 3. The list must not be empty; main runs at least once for that.
double medianOf(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    const size_t n = v.size();
    return n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

// Runs find with its output sent to outputFd; returns the wall time from spawn to exit.
double runFind(const std::string& root, int outputFd) {
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, outputFd, STDOUT_FILENO);
    // posix_spawnp wants pointers to writable characters, so the arguments live in strings that
    // outlast the call.
    std::string rootArg = root, type = "-type", f = "f", iname = "-iname", pattern = "*.mp3";
    char findName[] = "find";
    char* argv[] = {findName,     rootArg.data(), type.data(), f.data(),
                    iname.data(), pattern.data(), nullptr};
    const auto start = Clock::now();
    pid_t pid = 0;
    if (posix_spawnp(&pid, "find", &actions, nullptr, argv, environ) != 0) {
        std::perror("find");
        std::exit(1);
    }
    int status = 0;
    waitpid(pid, &status, 0);
    const double ms = toMilliseconds(Clock::now() - start);
    posix_spawn_file_actions_destroy(&actions);
    // find also exits with a non-zero status after an unreadable folder; the bench then stops
    // instead of comparing unlike work.
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
        std::fprintf(stderr, "find failed\n");
        std::exit(1);
    }
    return ms;
}

// Counts the newlines in find's output, one per match; a file name that itself holds a newline
// adds one more.
long countFindResults(const std::string& root) {
    char path[] = "/tmp/kestrune-bench-find-XXXXXX";
    const int fd = mkstemp(path);
    runFind(root, fd);
    long lines = 0;
    // The child wrote through a duplicate of this descriptor, which shares its offset, so the
    // offset now stands at the end. Without the seek, read would return nothing.
    lseek(fd, 0, SEEK_SET);
    char buffer[65536];
    ssize_t got;
    while ((got = read(fd, buffer, sizeof buffer)) > 0)
        lines += std::count(buffer, buffer + got, '\n');
    close(fd);
    unlink(path);
    return lines;
}

} // namespace

int main(int argc, char** argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: %s ROOT [RUNS]\n", argv[0]);
        return 2;
    }
    const std::string root = argv[1];
    // atoi gives 0 for text that is no number, and max lifts that to one run. With the default of
    // 9, the median is a time really measured.
    const int runs = argc > 2 ? std::max(1, std::atoi(argv[2])) : 9;
    const int devNull = open("/dev/null", O_WRONLY | O_CLOEXEC);

    // Warm the cache with both, and count what each finds.
    std::vector<std::string> songs;
    FindFiles(root + "/", "mp3", true, songs);
    const long findCount = countFindResults(root);
    std::printf("FindFiles finds %zu songs; find finds %ld (it also enters hidden folders)\n",
                songs.size(), findCount);

    std::vector<double> walkTimes, findTimes;
    for (int run = 0; run < runs; ++run) {
        std::vector<std::string> list;
        // Reserving the warm-up's count keeps the list's regrowth out of the timed part.
        list.reserve(songs.size());
        const auto start = Clock::now();
        FindFiles(root + "/", "mp3", true, list);
        walkTimes.push_back(toMilliseconds(Clock::now() - start));
        findTimes.push_back(runFind(root, devNull));
    }

    TRandomEngine engine;
    engine.Reset();
    engine.SetMin(0);
    engine.SetMax(99999);
    engine.NoRepeat = true;
    const auto start = Clock::now();
    // The indices 0 to 99999 add up to 4999950000, too much for 32 bits. An index that came twice
    // in place of another would change the sum and show as WRONG.
    long long sum = 0;
    for (int i = 0; i < 100000; ++i)
        sum += engine.Next();
    const double cycleMs = toMilliseconds(Clock::now() - start);
    std::printf("TRandomEngine: one no-repeat cycle of 100000 indices in %.2f ms (checksum %s)\n",
                cycleMs, sum == 99999LL * 100000 / 2 ? "ok" : "WRONG");

    const double walk = medianOf(walkTimes), find = medianOf(findTimes);
    // A ratio below 1 means FindFiles was faster; 20 ms against 40 ms gives 0.500.
    std::printf("FindFiles median %.2f ms, find median %.2f ms over %d runs, ratio %.3f\n", walk,
                find, runs, walk / find);
    return 0;
}
