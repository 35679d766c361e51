// The program's entry. A second start hands its first argument to the running instance over
// the instance channel and ends. The first start takes the steps that need no window (the
// options, the engine, the library and the first song) before the toolkit is loaded, so the
// sound does not wait for its platform plugin and fonts; then it builds the windows
// (TProgram), runs StartUp (the tray icon) and the event loop, with every window hidden.

#include "app/command_line.h"
#include "app/program.h"
#include "platform/instance_channel.h"
#include "platform/signal_pipe.h"
#include "window/application.h"

#include <QGuiApplication>
#include <QSessionManager>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <memory>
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

    // Qt sees no arguments of ours, so that no file name is taken for one of its options.
    int qtArgc = 1;
    char* qtArgv[] = {argv[0], nullptr};
    TApplication app(qtArgc, qtArgv);
    app.setQuitOnLastWindowClosed(false);
    // The application title is kept by SetApplicationTitle, not in Qt's display name, which
    // Qt would append to every window's caption.
    SetApplicationTitle(QStringLiteral("Kestrune"));
    QGuiApplication::setDesktopFileName("kestrune");

    TProgram program(std::move(early));
    channel::InstanceServer server;
    server.OnMessage = [&program](const std::string& path) {
        Reported([&] { program.WMPlayFile(path); });
    };
    server.serve(std::move(instance.socket), std::move(instance.lock)); // may be alone

    channel::SignalPipe signalPipe({SIGTERM, SIGHUP, SIGINT});
    signalPipe.OnSignal = [&program](int) { Reported([&] { program.SessionEnd(); }); };
    QObject::connect(&app, &QGuiApplication::commitDataRequest, &app,
                     [&program](QSessionManager&) { Reported([&] { program.SessionEnd(); }); });

    program.FormCreate();
    if (!program.created())
        return 1; // the report has said why; nothing can play without these
    program.CreateOtherForms();

    bool started = false;
    Reported([&] { started = program.StartUp(firstArgument); });
    PlayerController& controller = program.controller();
    if (!started || controller.exiting()) {
        // The library could not be built and the user gave up, the session ended during
        // start-up, or StartUp failed with an error that has been reported.
        const bool gaveUp = controller.exiting();
        controller.Exit();
        return gaveUp ? 0 : 1;
    }
    return app.exec();
}
