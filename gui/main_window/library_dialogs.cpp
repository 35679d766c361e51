/*
 * Repeats the controller's song loading, with a warning and a folder question after each failure,
 * until songs load or no further try can be made.
 */
#include "gui/main_window/library_dialogs.h"

#include "gui/shell/application.h"
#include "player/core/player_controller.h"

LibraryWithDialogs::LibraryWithDialogs(PlayerController& controller,
                                       std::function<bool()> askForSongFolder)
    : Controller(controller), AskForSongFolder(std::move(askForSongFolder)) {}

bool LibraryWithDialogs::LoadSongs() {
    for (;;) {
        if (Controller.exiting() || !Controller.ready())
            return false;
        if (Controller.LoadSongs())
            return true;
        showMessageBox(nullptr, QMessageBox::Warning, QStringLiteral("Warning"), noSongsText());
        // Exit is checked again after the warning closes, and calling an empty std::function would
        // throw.
        if (Controller.exiting() || !AskForSongFolder || !AskForSongFolder())
            return false;
    }
}
