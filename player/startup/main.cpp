// The program's entry. A second start hands its first argument to the running instance over
// the instance channel and ends. The first start takes the steps that need no window (the
// options, the engine, the library and the first song) before anything of the toolkit's GUI
// is loaded, so the sound waits neither for its libraries nor for its platform plugin and
// fonts; then it loads the gui module, which builds the windows (TProgram), runs StartUp
// (the tray icon) and the event loop, with every window hidden.

#include "player/core/app_paths.h"
#include "player/platform/instance_channel.h"
#include "player/startup/command_line.h"
#include "player/startup/display_check.h"
#include "player/startup/early_start.h"
#include "player/startup/resource_limits.h"
#include "player/startup/gui_loader.h"
#include "player/startup/gui_module.h"

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>

namespace {

const char* const kInstanceName = "Kestrune";

} // namespace

int main(int argc, char** argv) {
    // A closed stderr or socket is an error of that write alone (a player started as
    // `kestrune 2>&1 | less` plays on after less has ended). Programs started by us get the
    // default back (see runInBackground).
    std::signal(SIGPIPE, SIG_IGN);

    const CommandLine commandLine = parseCommandLine(argc, argv);
    if (const std::optional<int> status = answerCommandLine(commandLine))
        return *status;
    const std::optional<std::string>& firstArgument = commandLine.file;

    // Is another instance running? Then hand it the file and end. Otherwise this one listens
    // already, before the toolkit starts, and keeps the start-up lock until it takes messages.
    namespace channel = kestrune::platform;
    channel::InstanceStart instance = channel::startInstance(kInstanceName);
    for (const std::string& problem : instance.problems)
        std::fprintf(stderr, "kestrune: %s\n", problem.c_str());
    if (instance.anotherRuns)
        return handOverToRunningInstance(commandLine, instance.socketPath);

    // Without a display, or with one named that does not answer (a stale session, an ssh
    // login), the toolkit would abort once the windows load, after the first song has
    // started; without a folder for the options there is nothing to start from. Either ends
    // the program here, before any sound.
    if (!hasDisplay(std::getenv("DISPLAY"), std::getenv("WAYLAND_DISPLAY"),
                    std::getenv("QT_QPA_PLATFORM"))) {
        std::fputs("kestrune: no display to show its windows on (DISPLAY and WAYLAND_DISPLAY "
                   "are not set)\n",
                   stderr);
        return 1;
    }
    if (const std::optional<std::string> why = insufficientLimits()) {
        std::fprintf(stderr, "kestrune: %s\n", why->c_str());
        return 1;
    }
    if (const std::optional<std::string> why =
            unreachableDisplay(std::getenv("DISPLAY"), std::getenv("WAYLAND_DISPLAY"),
                               std::getenv("QT_QPA_PLATFORM"), std::getenv("XDG_RUNTIME_DIR"))) {
        std::fprintf(stderr, "kestrune: no display to show its windows on (%s)\n", why->c_str());
        return 1;
    }
    try {
        (void)optionsFilePath(programFolder());
    } catch (const NoOptionsFolder& e) {
        std::fprintf(stderr, "kestrune: %s\n", e.what());
        return 1;
    } catch (const std::exception&) {
        // Reported by the early start's own attempt, with the windows.
    }

    EarlyStart early = StartBeforeToolkit(firstArgument);

    int status = kWindowsRefused;
    if (const WindowsEntry runWindows = loadWindowsModule()) {
        WindowsStart start;
        start.programPath = argv[0];
        start.firstArgument = &firstArgument;
        start.early = &early;
        start.instance = &instance;
        status = runWindows(&start);
    }
    if (status == kWindowsRefused) {
        // Without its windows the program cannot be reached: the song stops, and it ends.
        if (early.controller)
            early.controller->Exit();
        return 1;
    }
    return status;
}
