// The tray icon's mouse handlers with each modifier, and how Qt's activations reach them.

#include "gui/options_dialog/form2.h"
#include "tests/support/program_fixture.h"
#include "gui/main_window/controls.h"
#include "gui/shell/icons.h"
#include "gui/tray/tray_icon.h"

#include <QAction>
#include <QGuiApplication>
#include <QMenu>
#include <QScreen>
#include <QSystemTrayIcon>
#include <QTimer>

using Calls = std::vector<std::string>;

namespace {

std::string volumeCall(int pcm) {
    return "SetOutputVolume -1 " + std::to_string(pcm) + " -1";
}

} // namespace

class TrayHandlersTest : public ProgramTest {
public:
    void SetUp() override {
        ProgramTest::SetUp();
        makeSongs({"only.mp3"});
        writeOptions(songs);
        ASSERT_TRUE(start());
        tray()->ReadModifiers = [this] { return keys; };
        takeCalls();
    }
    void setVolume(int v) {
        reportVolume(v);
        takeCalls();
    }
    // Shape4's top for a volume, by the placement rule: 107 - (101 * v) div 100.
    static int thumbTop(int v) { return 107 - (101 * v) / 100; }

    Qt::KeyboardModifiers keys = Qt::NoModifier;
};

TEST_F(TrayHandlersTest, LeftButtonByModifier) {
    showWindow(); // where the volume's thumb is seen
    struct Case {
        const char* name;
        Qt::KeyboardModifiers keys;
        int engineState;
        Calls calls;
        int volumeAfter; // -1: unchanged
    };
    const std::string song = "InputOpen " + songs + "only.mp3";
    const std::vector<Case> cases = {
        {"plain, playing: pause", Qt::NoModifier, 1, {"Pause"}, -1},
        {"plain, paused: resume", Qt::NoModifier, 2, {"Play"}, -1},
        {"ctrl: new song", Qt::ControlModifier, 1, {"Stop", song, "Play"}, -1},
        {"shift: volume up", Qt::ShiftModifier, 1, {volumeCall(60)}, 60},
        {"shift+ctrl: volume up", Qt::ShiftModifier | Qt::ControlModifier, 1, {volumeCall(60)}, 60},
        {"alt is not a modifier here", Qt::AltModifier, 1, {"Pause"}, -1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        setVolume(50);
        reportState(c.engineState);
        keys = c.keys;
        tray()->TrayIconLeftButtonDown();
        EXPECT_EQ(takeCalls(), c.calls);
        if (c.volumeAfter >= 0) {
            EXPECT_EQ(controller->volume(), c.volumeAfter);
            EXPECT_EQ(form->Shape4->y(), thumbTop(c.volumeAfter));
        }
    }
}

TEST_F(TrayHandlersTest, ShiftClicksStepByTenWithinTheRange) {
    showWindow(); // where the volume's thumb is seen
    struct Case {
        bool up;
        int from;
        Calls calls;
        int to;
    };
    const std::vector<Case> cases = {
        {true, 85, {volumeCall(95), volumeCall(100)}, 100}, // above 100 - 10 becomes 100
        {true, 80, {volumeCall(90)}, 90},
        {true, 100, {volumeCall(100), volumeCall(100)}, 100},
        {false, 5, {volumeCall(0)}, 0},
        {false, 50, {volumeCall(40)}, 40},
    };
    keys = Qt::ShiftModifier;
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.up ? "up from " : "down from ") + std::to_string(c.from));
        setVolume(c.from);
        if (c.up) {
            tray()->TrayIconLeftButtonDown();
        } else {
            tray()->TrayIconRightButtonDown();
            tray()->TrayIconRightButtonUp();
        }
        EXPECT_EQ(takeCalls(), c.calls);
        EXPECT_EQ(controller->volume(), c.to);
        EXPECT_EQ(form->Shape4->y(), thumbTop(c.to));
        EXPECT_FALSE(trayMenu()->PopupMenu1->isVisible()); // Shift never opens the menu
    }
}

TEST_F(TrayHandlersTest, APlainRightClickOpensTheMenuAndChangesNothing) {
    setVolume(50);
    tray()->TrayIconRightButtonDown();
    EXPECT_FALSE(trayMenu()->PopupMenu1->isVisible());
    tray()->TrayIconRightButtonUp();
    EXPECT_TRUE(trayMenu()->PopupMenu1->isVisible());
    EXPECT_EQ(takeCalls(), Calls{});
    EXPECT_EQ(controller->volume(), 50);
    trayMenu()->PopupMenu1->close();
}

TEST_F(TrayHandlersTest, TheMenuReadsResumeWhilePaused) {
    reportState(1);
    tray()->TrayIconLeftButtonDown(); // pause
    tray()->TrayIconRightButtonUp();
    EXPECT_EQ(trayMenu()->Pause1->text(), "     Resume     ");
    EXPECT_EQ(shownImage(), 2);
    trayMenu()->PopupMenu1->close();
}

// A host that asks for the menu (ContextMenu): it opens at once, with nothing that waits in
// the queue run first (the next request among it would open the menu inside this one), and
// requests while it is open are dropped.
TEST_F(TrayHandlersTest, AHostsRequestForTheMenuRunsNothingQueuedAndOnlyOneOpens) {
    TTrayIcon* icon = tray()->icon();
    ASSERT_TRUE(icon->OnContextMenu);
    const QRect screen = QGuiApplication::primaryScreen()->geometry();
    const QPoint first = screen.topLeft() + QPoint(10, 10);
    const QPoint second = screen.topLeft() + QPoint(200, 150);
    int queuedRan = 0;
    QTimer::singleShot(0, [&] { ++queuedRan; });
    icon->OnContextMenu(icon, first.x(), first.y());
    EXPECT_EQ(queuedRan, 0);
    ASSERT_TRUE(trayMenu()->PopupMenu1->isVisible());
    EXPECT_EQ(trayMenu()->PopupMenu1->pos(), first);
    icon->OnContextMenu(icon, second.x(), second.y());
    EXPECT_EQ(trayMenu()->PopupMenu1->pos(), first);
    QCoreApplication::processEvents();
    EXPECT_EQ(queuedRan, 1);
    trayMenu()->PopupMenu1->close();
    icon->OnContextMenu(icon, second.x(), second.y());
    EXPECT_TRUE(trayMenu()->PopupMenu1->isVisible());
    EXPECT_EQ(trayMenu()->PopupMenu1->pos(), second);
    trayMenu()->PopupMenu1->close();
}

TEST_F(TrayHandlersTest, ActivationsOfTheIconReachTheHandlers) {
    auto* icon = tray()->icon()->findChild<QSystemTrayIcon*>();
    ASSERT_NE(icon, nullptr);
    reportState(1);
    // A double click arrives as a press (Trigger) and then DoubleClick: one pause only.
    emit icon->activated(QSystemTrayIcon::Trigger);
    emit icon->activated(QSystemTrayIcon::DoubleClick);
    EXPECT_EQ(takeCalls(), Calls{"Pause"});
    emit icon->activated(QSystemTrayIcon::MiddleClick);
    EXPECT_EQ(takeCalls(), Calls{});
    // The right button: down, then up, which opens the menu.
    emit icon->activated(QSystemTrayIcon::Context);
    EXPECT_TRUE(trayMenu()->PopupMenu1->isVisible());
    trayMenu()->PopupMenu1->close();
    keys = Qt::ShiftModifier;
    setVolume(30);
    emit icon->activated(QSystemTrayIcon::Context);
    EXPECT_EQ(takeCalls(), Calls{volumeCall(20)});
    EXPECT_FALSE(trayMenu()->PopupMenu1->isVisible());
}

TEST_F(TrayHandlersTest, TheMenuItemsRunTheCommands) {
    reportState(1);
    trayMenu()->Pause1->trigger();
    EXPECT_EQ(takeCalls(), Calls{"Pause"});
    trayMenu()->Again1->trigger();
    EXPECT_EQ(takeCalls(), (Calls{"Stop", "Play"}));
    trayMenu()->NewSong1->trigger();
    EXPECT_EQ(takeCalls(), (Calls{"Stop", "InputOpen " + songs + "only.mp3", "Play"}));
    trayMenu()->ShowForm1->trigger();
    EXPECT_TRUE(form->isVisible());
    trayMenu()->Exit1->trigger();
    EXPECT_EQ(takeCalls(), Calls{"Stop"});
    EXPECT_FALSE(tray() && tray()->icon());
}

// The wheel and the middle button (a StatusNotifierItem host's Scroll and SecondaryActivate)
// read no keys: each notch steps the volume by ten, the middle button starts a new song.
TEST_F(TrayHandlersTest, TheWheelAndTheMiddleButtonIgnoreTheKeys) {
    TTrayIcon* icon = tray()->icon();
    ASSERT_TRUE(icon->OnWheel && icon->OnMiddleButtonDown);
    int keyReads = 0;
    tray()->ReadModifiers = [&] {
        ++keyReads;
        return Qt::KeyboardModifiers(Qt::ShiftModifier | Qt::ControlModifier);
    };
    setVolume(50);
    icon->OnWheel(icon, 2);
    EXPECT_EQ(takeCalls(), (Calls{volumeCall(60), volumeCall(70)}));
    icon->OnWheel(icon, -3);
    EXPECT_EQ(takeCalls(), (Calls{volumeCall(60), volumeCall(50), volumeCall(40)}));
    icon->OnMiddleButtonDown(icon);
    EXPECT_EQ(takeCalls(), (Calls{"Stop", "InputOpen " + songs + "only.mp3", "Play"}));
    EXPECT_EQ(keyReads, 0);
}

// The menu a StatusNotifierItem host shows: a Volume submenu of two plain items that step once
// by ten, then the tray menu's own items (the same actions, so the Pause item's caption
// follows), in the tray menu's order.
TEST_F(TrayHandlersTest, TheHostsMenuHoldsTheTrayMenusItems) {
    const std::unique_ptr<QMenu> host = trayMenu()->makeHostMenu();
    const QList<QAction*> items = host->actions();
    const QList<QAction*> own = trayMenu()->PopupMenu1->actions();
    ASSERT_EQ(items.size(), own.size());
    ASSERT_NE(items[0]->menu(), nullptr);
    EXPECT_EQ(items[0]->text(), "     Volume     ");
    const QList<QAction*> volume = items[0]->menu()->actions();
    ASSERT_EQ(volume.size(), 2);
    EXPECT_EQ(volume[0]->text(), "   Volume Up     ");
    EXPECT_EQ(volume[1]->text(), "   Volume Down     ");
    for (qsizetype i = 1; i < items.size(); ++i) {
        SCOPED_TRACE(i);
        if (own[i]->isSeparator())
            EXPECT_TRUE(items[i]->isSeparator());
        else
            EXPECT_EQ(items[i], own[i]);
    }

    setVolume(50);
    volume[0]->trigger();
    EXPECT_EQ(takeCalls(), Calls{volumeCall(60)});
    setVolume(50);
    volume[1]->trigger();
    EXPECT_EQ(takeCalls(), Calls{volumeCall(40)});
    reportState(1);
    tray()->TrayIconLeftButtonDown(); // pause
    EXPECT_EQ(items[own.indexOf(trayMenu()->Pause1)]->text(), "     Resume     ");
}

// At a scale factor of 2 the tray gets the picture drawn at 64 pixels, not the 32-pixel one
// blown up (which would be blurred); at 1 the 32-pixel one.
TEST(TrayIconTest, EachPictureHasItsTwiceDenseDrawing) {
    const auto images = MakeImageList1();
    for (size_t i = 0; i < images.size(); ++i) {
        SCOPED_TRACE(i);
        const auto kind = static_cast<RingIcon>(i);
        const QImage dense = images[i].pixmap(QSize(32, 32), 2.0).toImage();
        EXPECT_EQ(dense.size(), QSize(64, 64));
        EXPECT_EQ(dense.convertToFormat(QImage::Format_ARGB32),
                  drawRingIcon(kind, 64).convertToFormat(QImage::Format_ARGB32));
        const QImage plain = images[i].pixmap(QSize(32, 32), 1.0).toImage();
        EXPECT_EQ(plain.convertToFormat(QImage::Format_ARGB32),
                  drawRingIcon(kind, 32).convertToFormat(QImage::Format_ARGB32));
    }
}

TEST(TrayIconTest, KeepsItsTipAndPicture) {
    const auto images = MakeImageList1();
    TTrayIcon icon(images[1], "Kestrune");
    EXPECT_EQ(icon.tip(), "Kestrune");
    EXPECT_EQ(icon.picture().cacheKey(), images[1].cacheKey());
    icon.SetTip(" a rather long song name that is well over sixty-three characters long.mp3");
    EXPECT_EQ(icon.tip(),
              " a rather long song name that is well over sixty-three characters long.mp3");
    icon.SetIcon(images[2]);
    EXPECT_EQ(icon.picture().cacheKey(), images[2].cacheKey());
}
