/*
 * Turns a command value into the matching call on the controller and tells the caller whether it
 * was handled here.
 */
#include "player/core/commands.h"

#include "player/core/player_controller.h"

bool runCommand(PlayerController& c, Command command, int volumeStep) {
    switch (command) {
    case Command::PauseResume:
        c.pauseResume();
        return true;
    case Command::Again:
        c.Again();
        return true;
    case Command::NewSong:
        c.newSong();
        return true;
    case Command::Previous:
        c.Previous();
        return true;
    case Command::Next:
        c.Next();
        return true;
    case Command::Play:
        c.Play();
        return true;
    case Command::Pause:
        c.Pause();
        return true;
    case Command::Stop:
        c.Stop();
        return true;
    case Command::VolumeUp:
        c.volumeStepUp(volumeStep);
        return true;
    case Command::VolumeDown:
        c.volumeStepDown(volumeStep);
        return true;
    case Command::Exit:
        c.Exit();
        return true;
    // Listed by name instead of under a default, so that a compiler can warn when a new command
    // has no case. They leave the switch and return false.
    case Command::ShowWindow:
    case Command::OpenFile:
    case Command::Options:
    case Command::Readme:
    case Command::About:
        break;
    }
    return false;
}
