// The gui module's entry: the toolkit, the windows (TProgram), the instance channel's
// server, the signals of the session's end, the windows' start (TProgram::start: the library's
// dialogs when needed, the tray icon) and the event loop, with every window hidden. Runs on
// the main thread, called once by the program's entry.

#include "player/platform/instance_channel.h"
#include "player/platform/signal_pipe.h"
#include "player/startup/gui_module.h"
#include "gui/shell/application.h"
#include "gui/wiring/program.h"

#include <QGuiApplication>
#include <QSessionManager>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <exception>
#include <utility>

namespace {

constexpr unsigned kSecondsToEndAfterSignal = 5;

// The module belongs to the executable that loads it: built with it, and using its classes.
bool belongsToProgram(const WindowsStart& start) {
    if (start.size != sizeof(WindowsStart) || std::strcmp(start.version, KESTRUNE_VERSION) != 0) {
        std::fprintf(stderr, "kestrune: %s belongs to another build of the program\n",
                     kWindowsModuleName);
        return false;
    }
    if (start.controllerMetaObject != &PlayerController::staticMetaObject) {
        std::fprintf(stderr, "kestrune: %s carries its own copy of the program's classes\n",
                     kWindowsModuleName);
        return false;
    }
    return true;
}

int runWindows(WindowsStart& start) {
    const std::optional<std::string>& firstArgument = *start.firstArgument;
    kestrune::platform::InstanceStart& instance = *start.instance;

    // Qt sees no arguments of ours, so that no file name is taken for one of its options.
    // Nor the name the program was started by: Qt takes the window class (X11's WM_CLASS)
    // from it, and a program started through a link of another name would no longer match
    // its desktop entry. The Wayland app_id is the desktop file's name, below.
    char programName[] = "kestrune";
    int qtArgc = 1;
    char* qtArgv[] = {programName, nullptr};
    QCoreApplication::setApplicationName(QString::fromLatin1(programName));
    TApplication app(qtArgc, qtArgv);
    app.setQuitOnLastWindowClosed(false);
    // The application title is kept by setApplicationTitle, not in Qt's display name, which
    // Qt would append to every window's caption.
    setApplicationTitle(QStringLiteral("Kestrune"));
    QGuiApplication::setDesktopFileName(QStringLiteral(KESTRUNE_APP_ID));

    TProgram program(std::move(*start.early));
    kestrune::platform::InstanceServer server;
    // An empty message is a second start without a file.
    server.OnMessage = [&program](const std::string& path) {
        runReported([&] {
            if (path.empty())
                program.showMainWindow();
            else
                program.WMPlayFile(path);
        });
    };
    server.serve(std::move(instance.socket), std::move(instance.lock)); // may be alone

    kestrune::platform::SignalPipe signalPipe({SIGTERM, SIGHUP, SIGINT});
    signalPipe.OnSignal = [&program](int) { runReported([&] { program.sessionEnd(); }); };
    // A start that hangs where the toolkit waits for a thread it could not make (too little
    // address space) would never read the pipe.
    signalPipe.endWithin(kSecondsToEndAfterSignal);
    QObject::connect(&app, &QGuiApplication::commitDataRequest, &app,
                     [&program](QSessionManager&) { runReported([&] { program.sessionEnd(); }); });

    if (const std::optional<int> endStatus = program.start(firstArgument))
        return *endStatus;
    return app.exec();
}

} // namespace

extern "C" __attribute__((visibility("default"))) int KestruneRunWindows(WindowsStart* start) {
    if (!belongsToProgram(*start))
        return kWindowsRefused;
    try {
        return runWindows(*start);
    } catch (const std::exception& e) {
        // What the windows need and could not get (a pipe, a thread, memory): the program
        // cannot be reached without them, and ends.
        std::fprintf(stderr, "kestrune: the windows cannot start: %s\n", e.what());
        return kWindowsRefused;
    }
}
