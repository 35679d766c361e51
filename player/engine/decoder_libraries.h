#pragma once
// The decoder libraries the engine plays with, for the About window (in the gui module,
// which finds this in the program).

#include <string>

namespace kestrune::engine {

// Each decoder library and its version, one per line ("libFLAC 1.4.2").
std::string decoderLibraries();

} // namespace kestrune::engine
