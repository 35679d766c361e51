#pragma once
// The program's windows live in a module of their own, loaded by the entry once the first
// song has started (or at once when start-up stopped before it): the executable holds what
// the first sound needs (Qt Core, the controller, the player and its engine, the platform
// services), the module everything that has a window, the tray icon, the desktop's media
// controls, with the toolkit's GUI libraries and TagLib. The module uses the executable's
// objects, so that each class exists once; the executable opens the module beside itself
// (gui_loader.h). The entry hands the module what start-up has made so far through one C
// function, which runs the rest of the program and returns its exit status.

#include "player/platform/instance_channel.h"
#include "player/startup/early_start.h"

#include <QMetaObject>
#include <cstddef>
#include <optional>
#include <string>

inline constexpr char kWindowsModuleName[] = "kestrune-gui.so";
inline constexpr char kWindowsEntryName[] = "KestruneRunWindows";

struct WindowsStart {
    // What the module checks before it takes anything: the same build of the same layout,
    // and the executable's classes rather than copies of its own.
    std::size_t size = sizeof(WindowsStart);
    const char* version = KESTRUNE_VERSION;
    const QMetaObject* controllerMetaObject = &PlayerController::staticMetaObject;

    char* programPath = nullptr; // argv[0]
    const std::optional<std::string>* firstArgument = nullptr;
    EarlyStart* early = nullptr;                           // taken over by the module
    kestrune::platform::InstanceStart* instance = nullptr; // taken over by the module
};

// Runs the windows, the tray icon and the event loop; returns the program's exit status. A
// module that refuses start (see WindowsStart) says why on stderr, takes nothing and returns
// kWindowsRefused.
inline constexpr int kWindowsRefused = -1;
using WindowsEntry = int (*)(WindowsStart* start);
