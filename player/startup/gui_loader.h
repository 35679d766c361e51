#pragma once
// Finding and loading the gui module: the file kestrune-gui.so in the program's own
// folder (where /proc/self/exe says the program is), opened by its full path, so that neither
// LD_LIBRARY_PATH nor the folder the program was started from can put another in its place.
// The file is checked before it is mapped: a copy cut short would otherwise load and then
// kill the program (SIGBUS) the first time a missing page is touched.

#include "player/startup/gui_module.h"

#include <string>

// Empty when the file at path is a whole shared library for this machine, as far as its
// headers tell: a regular file holding an ELF header of the program's own class, byte order
// and machine, whose program headers, loaded segments and section headers lie within it.
// Otherwise why it is not.
std::string checkWindowsModuleFile(const std::string& path);

// The module's entry; nullptr, with "kestrune: cannot load the windows: ..." naming the file
// on stderr, when it cannot be loaded.
WindowsEntry loadWindowsModule();
