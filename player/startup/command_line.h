#pragma once
// The program's command line, and what a second start does with it.

#include <optional>
#include <string>

struct CommandLine {
    enum class Action { Run, Help, Version, Refuse };
    Action action = Action::Run;
    std::optional<std::string> file; // the file to play first, as given
    std::string error;               // Refuse: the text for stderr, without the program's name
};

// Options come first: --help (or -h), --version, and "--", after which the next argument is
// a file whatever it looks like. Any other argument that starts with "-" is refused. The first
// argument that is no option names the file; later ones are ignored, and an empty one names
// nothing. A "file://" URI names its local file; one of another host is refused.
CommandLine parseCommandLine(int argc, const char* const* argv);

// Answers --help, --version and a refused command line on stdout or stderr; returns the exit
// status then, nullopt when the program is to run.
std::optional<int> answerCommandLine(const CommandLine& commandLine);

// Whether the windows have somewhere to show: an X display or a Wayland compositor is named
// (DISPLAY, WAYLAND_DISPLAY), or the toolkit's platform (QT_QPA_PLATFORM, a list separated by
// ";") names one that needs neither, such as "offscreen". Null or empty values are unset.
bool hasDisplay(const char* display, const char* waylandDisplay, const char* platform);

// A second start: hands the file (made absolute against this process's folder) to the running
// instance listening at socketPath, or, when no file was named, an empty message (the running
// program shows its main window). A file that does not exist or cannot play (a folder, a
// broken file) is not handed over. Returns the exit status; says on stderr what went wrong.
int handOverToRunningInstance(const CommandLine& commandLine, const std::string& socketPath);
