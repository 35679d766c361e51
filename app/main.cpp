// The program's entry. A second start hands its first argument to the running instance over
// the instance channel and ends; the first start builds the four forms, runs StartUp and then
// the event loop, with every window hidden.

#include "app/command_line.h"
#include "aux_windows/form3.h"
#include "aux_windows/form4.h"
#include "platform/instance_channel.h"
#include "platform/signal_pipe.h"
#include "settings_ui/form2.h"
#include "window/application.h"
#include "window/form1.h"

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

    // Qt sees no arguments of ours, so that no file name is taken for one of its options.
    int qtArgc = 1;
    char* qtArgv[] = {argv[0], nullptr};
    TApplication app(qtArgc, qtArgv);
    app.setQuitOnLastWindowClosed(false);
    QGuiApplication::setApplicationDisplayName("Kestrune");
    QGuiApplication::setDesktopFileName("kestrune");

    TForm1 form1;
    channel::InstanceServer server;
    server.OnMessage = [&form1](const std::string& path) {
        Reported([&] { form1.WMPlayFile(path); });
    };
    server.serve(std::move(instance.socket), std::move(instance.lock)); // may be alone

    channel::SignalPipe signalPipe({SIGTERM, SIGHUP, SIGINT});
    signalPipe.OnSignal = [&form1](int) { Reported([&] { form1.SessionEnd(); }); };
    QObject::connect(&app, &QGuiApplication::commitDataRequest, &app,
                     [&form1](QSessionManager&) { Reported([&] { form1.SessionEnd(); }); });

    form1.FormCreate();
    if (!form1.AudioPlayer || !form1.Options || !form1.RandomEngine || !form1.SongList)
        return 1; // the report has said why; nothing can play without these
    TForm2 form2;
    form1.Form2 = &form2;
    form2.Options = form1.Options.get();
    TForm3 form3;
    form1.Form3 = &form3;
    std::unique_ptr<TForm4> form4;
    Reported([&] { form4 = std::make_unique<TForm4>(form1.AppFolder); });
    form1.Form4 = form4.get();

    bool started = false;
    Reported([&] { started = form1.StartUp(firstArgument); });
    if (!started || form1.Exiting) {
        // The library could not be built and the user gave up, the session ended during
        // start-up, or StartUp failed with an error that has been reported.
        const bool gaveUp = form1.Exiting;
        form1.Exit1Click();
        return gaveUp ? 0 : 1;
    }
    return app.exec();
}
