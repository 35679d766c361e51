#pragma once
// The Options command of the main window's MENU button.

class LibraryWithDialogs;
class PlayerController;
class TForm1;
class TForm2;

// Shows the Options dialog and, on Ok, puts the settings into effect: the skin (in window),
// the start-up entry, the file association and, when a setting that shapes the song library
// changed, a new library (library: with its dialogs) and a new song. Does nothing after Exit.
void runOptionsCommand(PlayerController& controller, TForm1& window, TForm2& dialog,
                       LibraryWithDialogs& library);
