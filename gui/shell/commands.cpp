/*
 * Hands a command first to the player through runCommand and, if that does not take it, to the
 * matching window callback, all under the error report and not at all once the controller is
 * exiting.
 */
#include "gui/shell/commands.h"

#include "gui/shell/application.h"
#include "player/core/player_controller.h"

CommandDispatcher::CommandDispatcher(PlayerController& controller, WindowCommands windows)
    : Controller(controller), Windows(std::move(windows)) {}

void CommandDispatcher::run(Command command, int volumeStep) const {
    if (Controller.exiting())
        return;
    runReported([&] {
        if (runCommand(Controller, command, volumeStep))
            return;
        // Points at the chosen callback without copying it; it stays null for a command that
        // neither side knows.
        const std::function<void()>* handler = nullptr;
        switch (command) {
        case Command::ShowWindow:
            handler = &Windows.showWindow;
            break;
        case Command::OpenFile:
            handler = &Windows.openFile;
            break;
        case Command::Options:
            handler = &Windows.options;
            break;
        case Command::Readme:
            handler = &Windows.readme;
            break;
        case Command::About:
            handler = &Windows.about;
            break;
        default:
            break;
        }
        // Both tests are needed: a command may have no callback here, and calling an empty
        // std::function throws.
        if (handler && *handler)
            (*handler)();
    });
}
