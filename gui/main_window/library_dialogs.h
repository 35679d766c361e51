#pragma once
// The song library built with its dialogs: while the song folder holds no songs, the warning
// and then the question for another folder (the Options dialog, handed in by the program's
// wiring). At start-up, and after an Ok of the Options command that changed the library's
// settings. UI thread only.

#include <functional>

class PlayerController;

class LibraryWithDialogs {
public:
    // askForSongFolder: true when the user gave a folder to try (Ok); empty: nobody to ask.
    LibraryWithDialogs(PlayerController& controller, std::function<bool()> askForSongFolder);

    // Builds the library (PlayerController::LoadSongs) until it holds songs: true; false when
    // the user gives up, or the player cannot build one (not made, or past Exit).
    bool LoadSongs();

private:
    PlayerController& Controller;
    std::function<bool()> AskForSongFolder;
};
