/*
 * Hands commands from any thread to the engine thread, pairing a locked queue with an eventfd that
 * is written only when waiting turns from false to true, so a burst of pushes costs one write.
 */
#include "player/engine/command_queue.h"

#include <cerrno>
#include <cstring>
#include <stdexcept>
#include <sys/eventfd.h>
#include <unistd.h>

namespace kestrune::engine {

CommandQueue::CommandQueue() {
    fd.reset(eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC));
    if (!fd)
        throw std::runtime_error(std::string("Cannot create the engine's command queue: ") +
                                 std::strerror(errno));
}

CommandQueue::~CommandQueue() = default;

void CommandQueue::push(Command command) {
    std::lock_guard lock(mutex);
    queue.push_back(std::move(command));
    if (!waiting.exchange(true)) {
        uint64_t one = 1;
        (void)!::write(fd.get(), &one, sizeof one);
    }
}

std::vector<Command> CommandQueue::takeAll() {
    // A push missed by this unlocked look still leaves the eventfd readable for the next poll().
    if (!waiting.load())
        return {};
    std::lock_guard lock(mutex);
    std::vector<Command> out(std::make_move_iterator(queue.begin()),
                             std::make_move_iterator(queue.end()));
    queue.clear();
    uint64_t count;
    (void)!::read(fd.get(), &count, sizeof count);
    waiting = false;
    return out;
}

} // namespace kestrune::engine
