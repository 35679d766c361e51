#pragma once
// Whether the display that the environment names answers, before the toolkit is loaded: the
// toolkit aborts the program when it cannot connect (after the first song has started), so
// the program looks first and ends with a word instead.

#include <optional>
#include <string>

// With a display named (hasDisplay, command_line.h): nullopt when the windows can show, that
// is when an X server accepts a connection at display, or a Wayland compositor at
// waylandDisplay (a name in runtimeFolder, or a path), or the toolkit's platform list names
// one that needs neither; otherwise why not, for stderr ("no X server answers at DISPLAY=:5").
// Each look is bounded (about two seconds for an X server over TCP). Null values are unset.
std::optional<std::string> unreachableDisplay(const char* display, const char* waylandDisplay,
                                              const char* platform, const char* runtimeFolder);
