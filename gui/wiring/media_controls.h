#pragma once
// The desktop's media controls (MPRIS2) connected to the controller: what plays goes to the
// service, and each of its commands goes to the dispatcher every front end uses.

#include <functional>
#include <string>

class CommandDispatcher;
class PlayerController;
namespace kestrune::desktop {
class MprisService;
}

// playFile: a file played as a second start plays it.
void connectMediaControls(kestrune::desktop::MprisService& mpris, PlayerController& controller,
                          const CommandDispatcher& commands,
                          std::function<void(const std::string&)> playFile);
