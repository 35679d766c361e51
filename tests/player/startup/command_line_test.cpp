// The command line: which arguments are options, which one names the file, what is refused.

#include "player/startup/command_line.h"

#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace {

// Puts the program name in slot 0, as main gets it, so an empty list still gives a count of 1. The
// vector is taken by value, so the insert leaves the caller's row alone. No null pointer follows
// the last argument; the count alone marks the end.
CommandLine parse(std::vector<const char*> arguments) {
    arguments.insert(arguments.begin(), "kestrune");
    return parseCommandLine(static_cast<int>(arguments.size()), arguments.data());
}

TEST(CommandLineTest, OptionsFileAndRefusals) {
    using Action = CommandLine::Action;
    // Rows hold the arguments without the program name. Refused rows pin the whole message, and
    // the others expect an empty error. An argument of "--" ends the options, so {"--", "--help"}
    // runs with a file called --help, yet a file URI after it is still decoded. Escapes become raw
    // bytes: %FF%FE gives two bytes that are not valid UTF-8.
    const struct {
        std::vector<const char*> arguments;
        Action action;
        std::optional<std::string> file;
        std::string error;
    } cases[] = {
        {{}, Action::Run, std::nullopt, ""},
        {{"a.mp3"}, Action::Run, "a.mp3", ""},
        {{"a.mp3", "b.mp3", "--bogus"}, Action::Run, "a.mp3", ""}, // the first alone counts
        {{""}, Action::Run, std::nullopt, ""},
        {{"--help"}, Action::Help, std::nullopt, ""},
        {{"--version", "a.mp3"}, Action::Version, std::nullopt, ""},
        {{"--bogus"}, Action::Refuse, std::nullopt, "unknown option --bogus; see kestrune --help"},
        {{"-x.mp3"}, Action::Refuse, std::nullopt, "unknown option -x.mp3; see kestrune --help"},
        {{"-"}, Action::Refuse, std::nullopt, "unknown option -; see kestrune --help"},
        {{"--", "-x.mp3"}, Action::Run, "-x.mp3", ""},
        {{"--", "--help"}, Action::Run, "--help", ""},
        {{"--", "--"}, Action::Run, "--", ""},
        {{"--"}, Action::Run, std::nullopt, ""},
        {{"./-x.mp3"}, Action::Run, "./-x.mp3", ""},
        {{"\xff\xfe.mp3"}, Action::Run, "\xff\xfe.mp3", ""},
        {{"-h"}, Action::Help, std::nullopt, ""},
        {{"-h", "a.mp3"}, Action::Help, std::nullopt, ""},
        {{"--", "-h"}, Action::Run, "-h", ""},
        // A file manager's URI names the file, byte for byte.
        {{"file:///music/a%20b.mp3"}, Action::Run, "/music/a b.mp3", ""},
        {{"FILE://localhost/m/%FF%FE.mp3"}, Action::Run, "/m/\xff\xfe.mp3", ""},
        {{"--", "file:///m/-x.mp3"}, Action::Run, "/m/-x.mp3", ""},
        {{"file://elsewhere/m/a.mp3"},
         Action::Refuse,
         std::nullopt,
         "only local files can be played, not file://elsewhere/m/a.mp3"},
        {{"file://"}, Action::Refuse, std::nullopt, "only local files can be played, not file://"},
        {{"file:a.mp3"}, Action::Run, "file:a.mp3", ""},
        {{"./file:///a.mp3"}, Action::Run, "./file:///a.mp3", ""},
    };
    for (const auto& c : cases) {
        std::string trace;
        // Brackets make an empty argument visible: {"--", "-h"} reads "[--] [-h] " and {""} reads
        // "[] ", while no arguments leave the trace empty.
        for (const char* a : c.arguments)
            trace += std::string("[") + a + "] ";
        SCOPED_TRACE(trace);
        const CommandLine got = parse(c.arguments);
        EXPECT_EQ(got.action, c.action);
        // An absent file and an empty name are unequal here, so the row with "" fails if the
        // parser hands back an empty string.
        EXPECT_EQ(got.file, c.file);
        EXPECT_EQ(got.error, c.error);
    }
}

TEST(CommandLineTest, ARefusalEndsWithStatusTwoAndRunningGoesOn) {
    testing::internal::CaptureStderr();
    EXPECT_EQ(answerCommandLine(parse({"--bogus"})), 2);
    // Reading the capture also ends it, so the calls below write to the real stderr again.
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "kestrune: unknown option --bogus; see kestrune --help\n");
    // No status means the program should carry on starting, whereas 0 and 2 are exit statuses.
    EXPECT_EQ(answerCommandLine(parse({"a.mp3"})), std::nullopt);
    testing::internal::CaptureStdout();
    EXPECT_EQ(answerCommandLine(parse({"--help"})), 0);
    EXPECT_NE(testing::internal::GetCapturedStdout().find("Usage: kestrune"), std::string::npos);
}

// With nowhere to show its windows the toolkit would end the program after the first sound;
// a platform that needs no display server (offscreen, as the widget tests use) is enough.
TEST(CommandLineTest, ADisplayIsNamedOrThePlatformNeedsNone) {
    // Null stands for an unset variable and "" for one set to nothing; both count as naming no
    // display. The platform may be a list split by semicolons, with options after a colon:
    // "wayland;offscreen" passes because one entry needs no display, while "xcb:display=:1" fails
    // despite its option.
    const struct {
        const char* display;
        const char* wayland;
        const char* platform;
        bool expected;
    } cases[] = {
        {nullptr, nullptr, nullptr, false},
        {"", "", "", false},
        {":0", nullptr, nullptr, true},
        {nullptr, "wayland-0", nullptr, true},
        {"", "wayland-1", "", true},
        {nullptr, nullptr, "xcb", false},
        {nullptr, nullptr, "wayland", false},
        {nullptr, nullptr, "wayland-egl;xcb", false},
        {nullptr, nullptr, "xcb:display=:1", false},
        {nullptr, nullptr, "offscreen", true},
        {nullptr, nullptr, "minimal", true},
        {nullptr, nullptr, "vnc:size=800x600", true},
        {nullptr, nullptr, "wayland;offscreen", true},
        {nullptr, nullptr, ";", false},
    };
    for (const auto& c : cases) {
        // Null must be tested first, since a std::string cannot be built from it. The quotes keep
        // an empty value apart from an unset one in the trace.
        auto shown = [](const char* v) { return v ? "\"" + std::string(v) + "\"" : "unset"; };
        SCOPED_TRACE("DISPLAY " + shown(c.display) + ", WAYLAND_DISPLAY " + shown(c.wayland) +
                     ", QT_QPA_PLATFORM " + shown(c.platform));
        EXPECT_EQ(hasDisplay(c.display, c.wayland, c.platform), c.expected);
    }
}

} // namespace
