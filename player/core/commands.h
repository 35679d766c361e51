#pragma once
// The player's commands, named once. Every front end maps its gestures onto them: the main
// window's buttons and MENU, the tray icon's clicks and wheel, the tray menu (and the menu a
// StatusNotifierItem host shows of it), the desktop's media controls. The controller runs its
// own here; the windows' own (the last group) are run by the windows module, which hands them
// to the windows that own them. UI thread only.

class PlayerController;

enum class Command {
    PauseResume, // PAUSE / RESUME
    Again,       // the song from its beginning
    NewSong,     // Stop, then the next song of the library
    Previous,    // back through the songs heard
    Next,        // forward through them, then a new song
    Play,        // the media controls' Play, Pause and Stop: only where they change something
    Pause,
    Stop,
    VolumeUp, // by a step (see runCommand)
    VolumeDown,
    Exit,
    // The windows' own.
    ShowWindow, // the main window shown and brought to the front
    OpenFile,   // the Open File dialog, then its file played
    Options,    // the Options dialog, then what its Ok changed put into effect
    Readme,     // the Readme window
    About,      // the About window
};

// The volume step of a gesture that names none: a tray click or wheel notch, an item of the
// exported menu.
constexpr int kVolumeStep = 10;

// Runs a controller command (VolumeUp and VolumeDown by volumeStep; after Exit the controller's
// commands do nothing). False for the windows' own commands, which it leaves to the caller.
bool runCommand(PlayerController& controller, Command command, int volumeStep = kVolumeStep);
