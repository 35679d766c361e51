// run_usage COMMAND [ARGS...]: runs the command (standard input and output passed through)
// and then prints to standard error, on one line, what it cost with all its threads:
// "usage USER_S SYS_S VOLUNTARY_SWITCHES INVOLUNTARY_SWITCHES WALL_S EXIT_STATUS".

#include <chrono>
#include <cstdio>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

int main(int argc, char** argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: run_usage COMMAND [ARGS...]\n");
        return 2;
    }
    auto start = std::chrono::steady_clock::now();
    pid_t child = fork();
    if (child < 0) {
        std::perror("run_usage: fork");
        return 2;
    }
    if (child == 0) {
        execvp(argv[1], argv + 1);
        std::perror("run_usage: exec");
        _exit(127);
    }
    int status = 0;
    struct rusage usage {};
    if (wait4(child, &status, 0, &usage) < 0) {
        std::perror("run_usage: wait4");
        return 2;
    }
    double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    int code = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    std::fprintf(stderr, "usage %.3f %.3f %ld %ld %.3f %d\n",
                 usage.ru_utime.tv_sec + usage.ru_utime.tv_usec / 1e6,
                 usage.ru_stime.tv_sec + usage.ru_stime.tv_usec / 1e6, usage.ru_nvcsw,
                 usage.ru_nivcsw, wall, code);
    return code;
}
