#pragma once
// The process's limits on open files and address space, looked at before the first sound:
// below what the player needs, the toolkit and its libraries fail in ways the program cannot
// answer (GLib ends the process when it cannot make a pipe; the toolkit waits for ever for a
// thread it could not start).

#include <optional>
#include <string>

// What the player needs at least: files open at once (about 30 with the window shown, and
// the toolkit's fonts and the desktop's connections beside), and address space (a soft limit
// below the hard one on open files is raised first).
inline constexpr unsigned long kMinOpenFiles = 64;
inline constexpr unsigned long kMinAddressSpaceBytes = 512ul * 1024 * 1024;

// nullopt when the limits leave the player what it needs; otherwise why not, for stderr.
std::optional<std::string> insufficientLimits();
