#include "player/startup/early_start.h"

#include "player/core/options.h"
#include "player/own_files/readme_file.h"
#include "player/own_files/skin_file.h"

#include <malloc.h>
#include <utility>

namespace {

// See StartBeforeToolkit: malloc's own initial threshold.
constexpr int kLargeBlockBytes = 128 * 1024;

} // namespace

EarlyStart StartBeforeToolkit(const std::optional<std::string>& firstArgument,
                              PlayerControllerSetup setup) {
    // Large blocks go back to the system as soon as they are freed (a picture decoded only to
    // be checked, a file read whole), rather than staying in the heap of a program that then
    // plays for hours: a fixed threshold, which malloc would otherwise raise past them.
    mallopt(M_MMAP_THRESHOLD, kLargeBlockBytes);
    EarlyStart early;
    early.controller = std::make_unique<PlayerController>(std::move(setup));
    PlayerController& controller = *early.controller;
    controller.setProgressShown(false); // the program starts with every window hidden
    try {
        controller.Create();
    } catch (...) {
        early.createError = std::current_exception();
        return early;
    }
    try {
        // The windows' set-up reports a skin or a Readme.txt that cannot be read before the
        // first song starts; then the song waits for them (as it does for a skin that only
        // the toolkit can judge). No songs (or a failure on the way): StartUp asks for a
        // folder, or reports the error, once there are windows.
        if (!skinLoadsSurely(controller.options()->skin, early.skin) ||
            !readmeReadable(controller.appFolder()) || !controller.LoadSongs())
            return early;
    } catch (...) {
        return early;
    }
    controller.startFirstSong(firstArgument);
    // What the library's walk and the checks freed (names of songs found twice, the walk's
    // lists) lies between blocks still in use; give its pages back before the program plays
    // on for hours.
    malloc_trim(0);
    return early;
}
