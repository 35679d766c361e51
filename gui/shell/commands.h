#pragma once
// The windows module's side of the player's commands (player/core/commands.h): the one
// dispatcher that every front end hands its commands to, and the menus' lists of commands with
// their captions, from which each menu is built. UI thread only.

#include "player/core/commands.h"

#include <cstddef>
#include <functional>
#include <optional>

class PlayerController;

// The windows' own commands, handed in by the program's wiring; one left empty does nothing.
struct WindowCommands {
    std::function<void()> showWindow;
    std::function<void()> openFile;
    std::function<void()> options;
    std::function<void()> readme;
    std::function<void()> about;
};

class CommandDispatcher {
public:
    explicit CommandDispatcher(PlayerController& controller, WindowCommands windows = {});

    // Runs command through the error report: the controller's own on the controller (VolumeUp
    // and VolumeDown by volumeStep), the windows' own by what was handed in. After Exit,
    // nothing.
    void run(Command command, int volumeStep = kVolumeStep) const;

    PlayerController& controller() const { return Controller; }

private:
    PlayerController& Controller;
    WindowCommands Windows;
};

// One item of a menu: a command with its caption, or a separator (no command).
struct MenuItem {
    std::optional<Command> command;
    const char* text = nullptr;
};

// The caption of command among items; nullptr when they hold none.
template <std::size_t N>
constexpr const char* captionOf(const MenuItem (&items)[N], Command command) {
    for (const MenuItem& item : items)
        if (item.command == command)
            return item.text;
    return nullptr;
}

// The tray menu: the submenu kTrayVolumeText with kTrayVolumeItems, then kTrayMenuItems. The
// captions have five blanks before and after the word (the volume items three before).
inline constexpr const char* kTrayVolumeText = "     Volume     ";
inline constexpr MenuItem kTrayVolumeItems[] = {
    {Command::VolumeUp, "   Volume Up     "},
    {Command::VolumeDown, "   Volume Down     "},
};
inline constexpr MenuItem kTrayMenuItems[] = {
    {},
    {Command::PauseResume, "     Pause     "},
    {Command::Again, "     Again     "},
    {Command::NewSong, "     New Song     "},
    {},
    {Command::ShowWindow, "     Open     "},
    {Command::Exit, "     Exit     "},
};
// The tray menu's PauseResume while the song is paused.
inline constexpr const char* kTrayResumeText = "     Resume     ";

// The menu of the main window's MENU button. Its Exit shows only while there is no tray icon.
inline constexpr MenuItem kWindowMenuItems[] = {
    {Command::Options, "Options"}, {Command::OpenFile, "Open File"}, {Command::Readme, "Help"},
    {Command::About, "About"},     {Command::Exit, "Exit"},
};
