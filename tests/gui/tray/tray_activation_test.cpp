// How the tray icon turns Qt's activations into the mouse handlers: the second press of a
// double click is ignored, whether it comes as XEmbed's DoubleClick or, from a
// StatusNotifierItem host, as a second activation within the double-click interval.

#include "gui/tray/tray_icon.h"
#include "tests/support/application_environment.h"

#include <QApplication>
#include <QSystemTrayIcon>
#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace {

const auto* const environment = test_support::addApplicationEnvironment<QApplication>();

} // namespace

TEST(TrayActivation, TheSecondPressOfADoubleClickIsIgnored) {
    const int interval = QApplication::doubleClickInterval();
    struct Event {
        QSystemTrayIcon::ActivationReason reason;
        int at; // milliseconds
    };
    struct Case {
        const char* what;
        std::vector<Event> events;
        std::string handled; // L: left button down, R: right down and up
    };
    const auto T = QSystemTrayIcon::Trigger;
    const auto D = QSystemTrayIcon::DoubleClick;
    const auto C = QSystemTrayIcon::Context;
    const auto M = QSystemTrayIcon::MiddleClick;
    const std::vector<Case> cases = {
        {"one click", {{T, 0}}, "L"},
        {"XEmbed double click", {{T, 0}, {D, 150}}, "L"},
        {"host's double click: two activations", {{T, 0}, {T, 150}}, "L"},
        {"two clicks further apart", {{T, 0}, {T, interval + 10}}, "LL"},
        {"triple click: the third press is a first one again", {{T, 0}, {T, 150}, {T, 300}}, "LL"},
        {"XEmbed triple click", {{T, 0}, {D, 150}, {T, 300}}, "LL"},
        {"a right click between: two single clicks", {{T, 0}, {C, 100}, {T, 200}}, "LRL"},
        {"middle button", {{M, 0}}, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TTrayIcon icon(QIcon(), QStringLiteral("tip"));
        std::string handled;
        icon.OnLeftButtonDown = [&](TTrayIcon*) { handled += 'L'; };
        icon.OnRightButtonUp = [&](TTrayIcon*) { handled += 'R'; };
        const qint64 start = 1000000;
        for (const Event& e : c.events)
            icon.handleActivation(e.reason, start + e.at);
        EXPECT_EQ(handled, c.handled);
    }
}
