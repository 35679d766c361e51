// Our StatusNotifierItem's own rules: how many volume steps a host's Scroll asks for, and the
// menu as a host reads and clicks it through dbusmenu (ids, labels, separators, submenus,
// disabled items, a click that triggers its action, a change that tells hosts to read again).

#include "gui/tray/dbus_menu.h"
#include "gui/tray/status_notifier_item.h"
#include "tests/support/application_environment.h"

#include <QAction>
#include <QApplication>
#include <QMenu>
#include <QSignalSpy>
#include <climits>
#include <gtest/gtest.h>

namespace {

const auto* const environment = test_support::addApplicationEnvironment<QApplication>();

} // namespace

TEST(StatusNotifierItem, ScrollStepsTheWayTheWheelTurnedWhateverTheHostsConvention) {
    struct Case {
        const char* host;
        int delta;
        const char* orientation;
        int notches; // positive: up
    };
    const Case cases[] = {
        // GTK's hosts: scroll units, down positive, one call a notch.
        {"xfce4-panel, a notch up", -1, "vertical", 1},
        {"xfce4-panel, a notch down", 1, "vertical", -1},
        {"waybar, a notch up", -2, "vertical", 1},
        {"waybar, a notch down", 2, "vertical", -1},
        {"GTK, a fast smooth scroll down", 5, "vertical", -1},
        {"GTK, short of an angle's notch", -119, "vertical", 1},
        // KDE Plasma: the angle in eighths of a degree, up positive, as "Vertical".
        {"KDE, a notch up", 120, "Vertical", 1},
        {"KDE, a notch down", -120, "Vertical", -1},
        {"KDE, part of a notch up", 15, "Vertical", 1},
        {"KDE, part of a notch down", -15, "Vertical", -1},
        {"KDE, three notches down", -360, "Vertical", -3},
        // LXQt (Qt too, but "vertical"), and any host's delta of a notch or more: an angle.
        {"a notch up", 120, "vertical", 1},
        {"a notch down", -120, "vertical", -1},
        {"short of two notches", 239, "vertical", 1},
        {"two notches up", 240, "vertical", 2},
        {"three notches down", -360, "vertical", -3},
        {"ten notches", 1200, "vertical", 10},
        {"more than the range", 2400, "vertical", 10},
        {"the largest delta", INT_MAX, "vertical", 10},
        {"the smallest delta", INT_MIN, "vertical", -10},
        {"upper case", 120, "VERTICAL", 1},
        // Nothing to step.
        {"no delta", 0, "vertical", 0},
        {"no KDE delta", 0, "Vertical", 0},
        {"horizontal", 120, "horizontal", 0},
        {"KDE horizontal", -480, "Horizontal", 0},
        {"GTK horizontal", -1, "horizontal", 0},
        {"no orientation", 120, "", 0},
        {"an unknown orientation", 120, "up", 0},
    };
    for (const Case& c : cases)
        EXPECT_EQ(scrollNotches(c.delta, QString::fromLatin1(c.orientation)), c.notches)
            << c.host << ": " << c.delta << " " << c.orientation;
}

TEST(DBusMenu, AHostReadsAndClicksTheMenusItems) {
    QMenu menu;
    QMenu* volume = menu.addMenu("     Volume     ");
    int ups = 0, pauses = 0;
    volume->addAction("Up", [&] { ++ups; });
    menu.addSeparator();
    QAction* pause = menu.addAction("     Pause     ", [&] { ++pauses; });
    QAction* off = menu.addAction("Off && on");
    off->setEnabled(false);

    DBusMenuExporter exporter(menu, QDBusConnection(QString()), "/MenuBar");
    EXPECT_FALSE(exporter.registered()); // no bus here: the rules hold all the same
    QVariant layout;
    ASSERT_TRUE(exporter.layout(0, -1, layout));
    // Ids in the order a host reads them: Volume 1, Up 2, the separator 3, Pause 4, Off 5.
    // Labels go without the blanks that pad our own menus' captions; the menu keeps them.
    EXPECT_EQ(exporter.properties(1).value("label").toString(), "Volume");
    EXPECT_EQ(exporter.properties(1).value("children-display").toString(), "submenu");
    EXPECT_EQ(exporter.properties(2).value("label").toString(), "Up");
    EXPECT_EQ(exporter.properties(3).value("type").toString(), "separator");
    EXPECT_EQ(exporter.properties(4).value("label").toString(), "Pause");
    EXPECT_EQ(pause->text(), "     Pause     ");
    EXPECT_EQ(exporter.properties(5).value("label").toString(), "Off & on");
    EXPECT_EQ(exporter.properties(5).value("enabled"), QVariant(false));
    EXPECT_TRUE(exporter.properties(99).isEmpty());

    // A click runs its action once the host's call has been answered; a disabled item, a
    // submenu and an unknown id run nothing.
    EXPECT_TRUE(exporter.event(4, "clicked"));
    EXPECT_TRUE(exporter.event(2, "clicked"));
    EXPECT_TRUE(exporter.event(4, "hovered"));
    EXPECT_TRUE(exporter.event(5, "clicked"));
    EXPECT_TRUE(exporter.event(1, "clicked"));
    EXPECT_FALSE(exporter.event(99, "clicked"));
    EXPECT_EQ(pauses, 0);
    QCoreApplication::processEvents();
    EXPECT_EQ(pauses, 1);
    EXPECT_EQ(ups, 1);

    // A caption that changes tells hosts to read the layout again, once per turn.
    QSignalSpy updated(&exporter, &DBusMenuExporter::layoutUpdated);
    const uint before = exporter.revision();
    pause->setText("     Pause     ");
    pause->setText("     Resume     ");
    QCoreApplication::processEvents();
    ASSERT_EQ(updated.size(), 1);
    EXPECT_GT(exporter.revision(), before);
    EXPECT_EQ(exporter.properties(4).value("label").toString(), "Resume");

    // An action that leaves the menu leaves its id behind.
    delete off;
    EXPECT_TRUE(exporter.properties(5).isEmpty());
    EXPECT_FALSE(exporter.event(5, "clicked"));
}
