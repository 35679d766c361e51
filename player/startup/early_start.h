#pragma once
// The steps of start-up that need no window, taken before the toolkit is loaded so that the
// first song does not wait for it: the controller's shared objects (the engine among them,
// with no progress reports: nothing shows them yet), the library when the song folder holds
// songs, and the first song (the controller's startFirstSong: firstArgument, or a new one).
// Whatever needs a window (an error box, the warning about an empty folder and the Options
// dialog) is left to TProgram, which goes on from where these steps stopped. Qt Core only.

#include "player/core/player_controller.h"
#include "player/own_files/skin_file.h"

#include <exception>
#include <memory>
#include <optional>
#include <string>

struct EarlyStart {
    std::unique_ptr<PlayerController> controller;
    std::exception_ptr createError;  // Create failed; FormCreate reports it
    std::optional<SkinPicture> skin; // the JPEG skin as the check decoded it, for the window
};
EarlyStart StartBeforeToolkit(const std::optional<std::string>& firstArgument,
                              PlayerControllerSetup setup = {});
