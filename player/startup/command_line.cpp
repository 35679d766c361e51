#include "player/startup/command_line.h"

#include "player/core/app_paths.h"
#include "player/core/options.h"
#include "player/platform/file_uri.h"
#include "player/platform/instance_channel.h"
#include "player/engine/playable.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string_view>
#include <sys/stat.h>

namespace {

// The usage text, in two pieces around the extensions a new options file names.
const char* const kUsageHead =
    "Usage: kestrune [FILE]\n"
    "       kestrune -- FILE\n"
    "       kestrune --help | --version\n"
    "\n"
    "Plays the songs of one folder in random order from the notification area: MP3,\n"
    "FLAC, Ogg Vorbis, Opus, WavPack, WAV, AIFF, AAC and ALAC (.m4a, raw .aac) files\n"
    "(by default those whose names end in one of ";
const char* const kUsageTail =
    ").\n"
    "With FILE, plays that file first; if Kestrune is already running, the running\n"
    "program plays FILE and this command ends at once.\n"
    "\n"
    "  -h, --help  show this help and end\n"
    "  --version   show the version and end\n"
    "  --          the next argument is a file, even if it begins with \"-\"\n"
    "\n"
    "FILE is a path, or a local file:// URI as file managers pass it.\n"
    "\n"
    "The song folder and the other settings are chosen in the Options dialog and kept\n"
    "in options.ini, beside the program when its folder is writable, otherwise in\n"
    "$XDG_CONFIG_HOME/kestrune/.\n";

// "file://" in any case; "file:a.mp3" is an ordinary file name (":" is an ordinary character).
bool startsWithFileScheme(std::string_view argument) {
    constexpr std::string_view scheme = "file://";
    if (argument.size() < scheme.size())
        return false;
    for (size_t i = 0; i < scheme.size(); ++i)
        if (std::tolower(static_cast<unsigned char>(argument[i])) != scheme[i])
            return false;
    return true;
}

} // namespace

CommandLine parseCommandLine(int argc, const char* const* argv) {
    CommandLine result;
    bool optionsEnded = false;
    for (int i = 1; i < argc; ++i) {
        const std::string_view argument = argv[i];
        if (!optionsEnded && !argument.empty() && argument[0] == '-') {
            if (argument == "--") {
                optionsEnded = true;
                continue;
            }
            if (argument == "--help" || argument == "-h")
                result.action = CommandLine::Action::Help;
            else if (argument == "--version")
                result.action = CommandLine::Action::Version;
            else {
                result.action = CommandLine::Action::Refuse;
                result.error = "unknown option " + std::string(argument) + "; see kestrune --help";
            }
            return result;
        }
        if (startsWithFileScheme(argument)) {
            // What a file manager or a desktop entry's %u hands over.
            result.file = kestrune::platform::pathFromFileUri(argument);
            if (!result.file) {
                result.action = CommandLine::Action::Refuse;
                result.error = "only local files can be played, not " + std::string(argument);
            }
        } else if (!argument.empty()) {
            result.file = std::string(argument);
        }
        return result; // further arguments are ignored
    }
    return result;
}

std::optional<int> answerCommandLine(const CommandLine& commandLine) {
    switch (commandLine.action) {
    case CommandLine::Action::Run:
        return std::nullopt;
    case CommandLine::Action::Help:
        std::printf("%s%s%s", kUsageHead, kPlayedExtensions, kUsageTail);
        return 0;
    case CommandLine::Action::Version:
        std::puts("kestrune " KESTRUNE_VERSION);
        return 0;
    case CommandLine::Action::Refuse:
        std::fprintf(stderr, "kestrune: %s\n", commandLine.error.c_str());
        return 2;
    }
    return 2;
}

bool hasDisplay(const char* display, const char* waylandDisplay, const char* platform) {
    auto set = [](const char* value) { return value != nullptr && value[0] != '\0'; };
    if (set(display) || set(waylandDisplay))
        return true;
    if (!set(platform))
        return false;
    // "xcb" and "wayland..." need what is missing; any other platform (offscreen, minimal, vnc,
    // eglfs, linuxfb) shows its windows without a display server.
    std::string_view rest = platform;
    while (!rest.empty()) {
        const size_t end = std::min(rest.find(';'), rest.size());
        const std::string_view name = rest.substr(0, std::min(rest.find(':'), end));
        if (!name.empty() && name != "xcb" && name.substr(0, 7) != "wayland")
            return true;
        rest.remove_prefix(std::min(end + 1, rest.size()));
    }
    return false;
}

int handOverToRunningInstance(const CommandLine& commandLine, const std::string& socketPath) {
    namespace channel = kestrune::platform;
    // Without a file, an empty message: the running program shows its window.
    std::string message;
    if (commandLine.file) {
        // The running player is not disturbed with a file that is not there or cannot play:
        // the song it plays goes on, and this command says why.
        struct stat st {};
        if (::stat(commandLine.file->c_str(), &st) != 0) {
            std::fprintf(stderr, "kestrune: cannot play %s: %s\n", commandLine.file->c_str(),
                         std::strerror(errno));
            return 1;
        }
        if (const std::optional<std::string> problem = kestrune::engine::whyNotPlayableWithin(
                *commandLine.file, kestrune::engine::kPlayableCheckLimit)) {
            std::fprintf(stderr, "kestrune: %s\n", problem->c_str());
            return 1;
        }
        message = absolutePathOf(*commandLine.file);
    }
    switch (channel::sendToRunningInstance(socketPath, message)) {
    case channel::SendResult::Delivered:
        return 0;
    case channel::SendResult::Failed:
    case channel::SendResult::NoInstance:
        break;
    }
    // A path longer than the channel carries, or an instance that did not take it.
    if (!message.empty())
        std::fprintf(stderr, "kestrune: cannot hand %s over to the running Kestrune\n",
                     message.c_str());
    else
        std::fputs("kestrune: the running Kestrune does not answer\n", stderr);
    return 1;
}
