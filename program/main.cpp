// The program's entry. A second start hands its first argument to the running instance over
// the instance channel and ends. The first start takes the steps that need no window (the
// options, the engine, the library and the first song) before anything of the toolkit's GUI
// is loaded, so the sound waits neither for its libraries nor for its platform plugin and
// fonts; then it loads the windows module, which builds the windows (TProgram), runs StartUp
// (the tray icon) and the event loop, with every window hidden.

#include "core/app_paths.h"
#include "platform/instance_channel.h"
#include "program/command_line.h"
#include "program/early_start.h"
#include "program/windows_loader.h"
#include "program/windows_module.h"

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
    // default back (see RunInBackground).
    std::signal(SIGPIPE, SIG_IGN);

    const CommandLine commandLine = ParseCommandLine(argc, argv);
    if (const std::optional<int> status = AnswerCommandLine(commandLine))
        return *status;
    const std::optional<std::string>& firstArgument = commandLine.file;

    // Is another instance running? Then hand it the file and end. Otherwise this one listens
    // already, before the toolkit starts, and keeps the start-up lock until it takes messages.
    namespace channel = kestrune::platform;
    channel::InstanceStart instance = channel::StartInstance(kInstanceName);
    for (const std::string& problem : instance.problems)
        std::fprintf(stderr, "kestrune: %s\n", problem.c_str());
    if (instance.anotherRuns)
        return HandOverToRunningInstance(commandLine, instance.socketPath);

    // What would end the program once its windows load ends it before the first sound.
    if (!HasDisplay(std::getenv("DISPLAY"), std::getenv("WAYLAND_DISPLAY"),
                    std::getenv("QT_QPA_PLATFORM"))) {
        std::fputs("kestrune: no display to show its windows on (DISPLAY and WAYLAND_DISPLAY "
                   "are not set)\n",
                   stderr);
        return 1;
    }
    try {
        (void)OptionsFilePath(ProgramFolder());
    } catch (const NoOptionsFolder& e) {
        std::fprintf(stderr, "kestrune: %s\n", e.what());
        return 1;
    } catch (const std::exception&) {
        // Reported by the early start's own attempt, with the windows.
    }

    EarlyStart early = StartBeforeToolkit(firstArgument);

    int status = kWindowsRefused;
    if (const WindowsEntry runWindows = LoadWindowsModule()) {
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
