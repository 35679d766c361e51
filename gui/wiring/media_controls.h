#pragma once
// The desktop's media controls (MPRIS2) connected to the controller: what plays goes to the
// service, and each of its commands does what the matching button or menu item does.

#include <functional>
#include <string>

class PlayerController;
namespace kestrune::desktop {
class MprisService;
}

// showWindow: the tray menu's Open; playFile: a file played as a second start plays it.
void connectMediaControls(kestrune::desktop::MprisService& mpris, PlayerController& controller,
                          std::function<void()> showWindow,
                          std::function<void(const std::string&)> playFile);
