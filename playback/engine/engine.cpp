// Placeholder until its owner fills it in.
#include "playback/engine/engine.h"

#include <stdexcept>

namespace kestrune::engine {
std::unique_ptr<EngineControl> CreateEngine(PostFunction, const std::string&) {
    throw std::runtime_error("no engine yet");
}
} // namespace kestrune::engine
