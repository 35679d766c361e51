#pragma once
// A command run in the background: its caller never waits for it, and a thread of its own
// reaps it, so it leaves no zombie behind, and ends it when it runs too long.

#include <chrono>
#include <string>
#include <sys/types.h>
#include <vector>

namespace kestrune::platform {

// Starts program (a path, not searched for) with args, its input and output on /dev/null,
// none of the caller's other file descriptors, default signal handling and no blocked
// signals. Returns at once with its process id, or -1 when it could not be started. A
// detached thread waits for it, and kills it once it has run longer than limit.
pid_t runInBackground(const std::string& program, const std::vector<std::string>& args,
                      std::chrono::milliseconds limit);

} // namespace kestrune::platform
