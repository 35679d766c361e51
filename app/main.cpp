// The program's entry. A second start hands its first argument to the running instance over
// the instance channel and ends; the first start builds the program (TProgram), runs StartUp
// and then the event loop, with every window hidden.

#include "app/program.h"
#include "core/app_paths.h"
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

const char* const kUsage =
    "Usage: kestrune [FILE]\n"
    "       kestrune --help | --version\n"
    "\n"
    "Plays the MP3 files of one folder in random order from the notification area.\n"
    "With FILE, plays that file first; if Kestrune is already running, the running\n"
    "program plays FILE and this command ends at once.\n"
    "\n"
    "  --help     show this help and end\n"
    "  --version  show the version and end\n"
    "\n"
    "The song folder and the other settings are chosen in the Options dialog and kept\n"
    "in options.ini, beside the program when its folder is writable, otherwise in\n"
    "$XDG_CONFIG_HOME/kestrune/.\n";

} // namespace

int main(int argc, char** argv) {
    // The first argument is a file name as bytes; only these two words mean anything else.
    std::optional<std::string> firstArgument;
    if (argc > 1 && argv[1][0] != '\0') {
        if (std::strcmp(argv[1], "--help") == 0) {
            std::fputs(kUsage, stdout);
            return 0;
        }
        if (std::strcmp(argv[1], "--version") == 0) {
            std::puts("kestrune " KESTRUNE_VERSION);
            return 0;
        }
        firstArgument = argv[1];
    }

    // Is another instance running? Then hand it the file (as an absolute path) and end.
    namespace channel = kestrune::platform;
    const std::string folder = channel::InstanceFolder(kInstanceName);
    const std::string socketPath = folder.empty() ? "" : folder + "/" + kInstanceName + ".socket";
    std::unique_ptr<channel::InstanceLock> lock;
    if (!socketPath.empty()) {
        lock = std::make_unique<channel::InstanceLock>(folder + "/" + kInstanceName + ".lock");
        std::optional<std::string> message;
        if (firstArgument)
            message = AbsolutePath(*firstArgument);
        switch (channel::SendToRunningInstance(socketPath, message)) {
        case channel::SendResult::Delivered:
            return 0;
        case channel::SendResult::Failed:
            // A running instance could not take it (a path longer than the channel carries,
            // or an instance that does not answer).
            std::fprintf(stderr, "kestrune: cannot hand the file over to the running Kestrune\n");
            return 1;
        case channel::SendResult::NoInstance:
            break;
        }
    }

    // Qt sees no arguments of ours, so that no file name is taken for one of its options.
    int qtArgc = 1;
    char* qtArgv[] = {argv[0], nullptr};
    TApplication app(qtArgc, qtArgv);
    app.setQuitOnLastWindowClosed(false);
    // The application title is kept by SetApplicationTitle, not in Qt's display name, which
    // Qt would append to every window's caption.
    SetApplicationTitle(QStringLiteral("Kestrune"));
    QGuiApplication::setDesktopFileName("kestrune");

    TProgram program;
    channel::InstanceServer server;
    if (!socketPath.empty()) {
        server.OnMessage = [&program](const std::string& path) {
            Reported([&] { program.WMPlayFile(path); });
        };
        server.listen(socketPath); // without it the program runs all the same, alone
    }
    lock.reset();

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
