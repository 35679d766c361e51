// The program's entry. A second start hands its first argument to the running instance over
// the instance channel and ends. The first start takes the steps that need no window (the
// options, the engine, the library and the first song) before anything of the toolkit's GUI
// is loaded, so the sound waits neither for its libraries nor for its platform plugin and
// fonts; then it loads the windows module, which builds the windows (TProgram), runs StartUp
// (the tray icon) and the event loop, with every window hidden.

#include "platform/instance_channel.h"
#include "program/command_line.h"
#include "program/early_start.h"
#include "program/windows_loader.h"
#include "program/windows_module.h"

#include <cstdio>
#include <optional>
#include <string>

namespace {

const char* const kInstanceName = "Kestrune";

} // namespace

int main(int argc, char** argv) {
    const CommandLine commandLine = ParseCommandLine(argc, argv);
    if (const std::optional<int> status = AnswerCommandLine(commandLine))
        return *status;
    const std::optional<std::string>& firstArgument = commandLine.file;

    // Is another instance running? Then hand it the file and end. Otherwise this one listens
    // already, before the toolkit starts, and keeps the start-up lock until it takes messages.
    namespace channel = kestrune::platform;
    channel::InstanceStart instance = channel::StartInstance(kInstanceName);
    if (instance.anotherRuns)
        return HandOverToRunningInstance(commandLine, instance.socketPath);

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
