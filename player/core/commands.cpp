#include "player/core/commands.h"

#include "player/core/player_controller.h"

bool isControllerCommand(Command command) {
    switch (command) {
    case Command::PauseResume:
    case Command::Again:
    case Command::NewSong:
    case Command::Previous:
    case Command::Next:
    case Command::Play:
    case Command::Pause:
    case Command::Stop:
    case Command::VolumeUp:
    case Command::VolumeDown:
    case Command::Exit:
        return true;
    case Command::ShowWindow:
    case Command::OpenFile:
    case Command::Options:
    case Command::Readme:
    case Command::About:
        break;
    }
    return false;
}

void runCommand(PlayerController& c, Command command, int volumeStep) {
    if (c.exiting())
        return;
    switch (command) {
    case Command::PauseResume:
        c.pauseResume();
        break;
    case Command::Again:
        c.Again();
        break;
    case Command::NewSong:
        c.newSong();
        break;
    case Command::Previous:
        c.Previous();
        break;
    case Command::Next:
        c.Next();
        break;
    case Command::Play:
        c.Play();
        break;
    case Command::Pause:
        c.Pause();
        break;
    case Command::Stop:
        c.Stop();
        break;
    case Command::VolumeUp:
        c.volumeStepUp(volumeStep);
        break;
    case Command::VolumeDown:
        c.volumeStepDown(volumeStep);
        break;
    case Command::Exit:
        c.Exit();
        break;
    case Command::ShowWindow:
    case Command::OpenFile:
    case Command::Options:
    case Command::Readme:
    case Command::About:
        break;
    }
}
