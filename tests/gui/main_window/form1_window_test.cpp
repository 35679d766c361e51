// The main window's behaviour: where it first appears, dragging it by its background or its
// title with any button, and the close, minimize and MENU buttons.

#include "player/core/player_controller.h"
#include "tests/support/window_fixture.h"
#include "gui/main_window/controls.h"

#include <QLineEdit>
#include <QMenu>
#include <QMouseEvent>
#include <QScreen>
#include <QTest>
#include <gtest/gtest.h>

namespace {

class Form1WindowTest : public ::testing::Test {
protected:
    PlayerController controller;
    CommandDispatcher commands{controller};
    void SetUp() override {
        form = std::make_unique<TForm1>(controller, commands);
        form->setUpWindow("");
    }
    void TearDown() override {
        form->PopupMenu2->hide();
        form.reset();
    }

    // A mouse event at a point of widget (its own coordinates), with the screen position that
    // goes with it.
    static void send(QWidget* widget, QEvent::Type type, QPoint at, Qt::MouseButton button,
                     Qt::MouseButtons held) {
        QMouseEvent event(type, QPointF(at), QPointF(widget->mapToGlobal(at)), button, held,
                          Qt::NoModifier);
        QApplication::sendEvent(widget, &event);
    }

    std::unique_ptr<TForm1> form;
};

TEST_F(Form1WindowTest, IsCentredOnTheDesktopWhenFirstShownAndStaysWhereItWasPutAfterwards) {
    const QRect desktop = form->screen()->geometry();
    form->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(form.get()));
    EXPECT_EQ(form->pos(), QPoint(desktop.x() + (desktop.width() - 552) / 2,
                                  desktop.y() + (desktop.height() - 123) / 2));
    EXPECT_EQ(form->size(), QSize(552, 123));
    form->hide();
    form->move(30, 40);
    form->show();
    EXPECT_EQ(form->pos(), QPoint(30, 40));
}

TEST_F(Form1WindowTest, DraggingTheBackgroundOrTheTitleWithAnyButtonMovesTheWindow) {
    struct Case {
        const char* where;
        QWidget* (*target)(TForm1&);
        QPoint grab; // in the target's coordinates
        Qt::MouseButton button;
    };
    const Case cases[] = {
        {"background", [](TForm1& f) -> QWidget* { return &f; }, {300, 115}, Qt::LeftButton},
        {"background", [](TForm1& f) -> QWidget* { return &f; }, {450, 70}, Qt::RightButton},
        {"background", [](TForm1& f) -> QWidget* { return &f; }, {5, 60}, Qt::MiddleButton},
        {"title", [](TForm1& f) -> QWidget* { return f.StaticText1; }, {5, 5}, Qt::LeftButton},
        {"title", [](TForm1& f) -> QWidget* { return f.StaticText1; }, {40, 12}, Qt::RightButton},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.where << " " << c.button);
        form->move(100, 200);
        QWidget* target = c.target(*form);
        send(target, QEvent::MouseButtonPress, c.grab, c.button, c.button);
        EXPECT_TRUE(form->WindowDragging);
        // The cursor goes 10 right and 3 down: the grabbed point follows it.
        send(target, QEvent::MouseMove, c.grab + QPoint(10, 3), Qt::NoButton, c.button);
        EXPECT_EQ(form->pos(), QPoint(110, 203));
        // The window now lies under the cursor again; it goes 4 right and 7 up.
        send(target, QEvent::MouseMove, c.grab + QPoint(4, -7), Qt::NoButton, c.button);
        EXPECT_EQ(form->pos(), QPoint(114, 196));
        send(target, QEvent::MouseButtonRelease, c.grab + QPoint(4, -7), c.button, Qt::NoButton);
        EXPECT_FALSE(form->WindowDragging);
        // Moves after the release leave the window where it is.
        send(target, QEvent::MouseMove, c.grab + QPoint(50, 50), Qt::NoButton, Qt::NoButton);
        EXPECT_EQ(form->pos(), QPoint(114, 196));
    }
}

TEST_F(Form1WindowTest, PressesOnControlsDoNotDragTheWindow) {
    form->move(100, 200);
    for (QWidget* control : std::initializer_list<QWidget*>{form->Shape1, form->Shape3, form->Edit2,
                                                            form->Edit1, form->Edit4}) {
        SCOPED_TRACE(control->geometry().x());
        send(control, QEvent::MouseButtonPress, {2, 2}, Qt::LeftButton, Qt::LeftButton);
        send(control, QEvent::MouseMove, {30, 6}, Qt::NoButton, Qt::LeftButton);
        send(control, QEvent::MouseButtonRelease, {30, 6}, Qt::LeftButton, Qt::NoButton);
        EXPECT_FALSE(form->WindowDragging);
        EXPECT_EQ(form->pos(), QPoint(100, 200));
    }
}

TEST_F(Form1WindowTest, TheCrossHidesTheWindow) {
    form->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(form.get()));
    QTest::mouseClick(form->SpeedButton1, Qt::LeftButton);
    EXPECT_FALSE(form->isVisible());
}

// Without a tray host nothing would bring a hidden window back: the cross minimizes it and the
// MENU offers Exit; with a host again, the cross hides and Exit leaves the MENU.
TEST_F(Form1WindowTest, WithoutATrayHostTheCrossMinimizesAndTheMenuHoldsExit) {
    for (const bool hostPresent : {false, true}) {
        SCOPED_TRACE(hostPresent);
        form->setTrayHostPresent(hostPresent);
        form->showNormal();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(form.get()));
        QTest::mouseClick(form->SpeedButton1, Qt::LeftButton);
        EXPECT_EQ(form->isVisible(), !hostPresent);
        EXPECT_EQ(form->isMinimized(), !hostPresent);
        EXPECT_EQ(form->MenuExit1->isVisible(), !hostPresent);
    }
    form->setTrayHostPresent(false);
    form->MenuExit1->trigger();
    EXPECT_TRUE(controller.exiting());
}

TEST_F(Form1WindowTest, TheMinimizeButtonMinimizesTheWindow) {
    form->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(form.get()));
    QTest::mouseClick(form->SpeedButton2, Qt::LeftButton);
    EXPECT_TRUE(form->isMinimized());
}

TEST_F(Form1WindowTest, MenuOpensItsMenuAtTheWindowsTopLeftCornerWhereverTheWindowIs) {
    form->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(form.get()));
    ASSERT_EQ(form->PopupMenu2->actions().size(), 5);
    EXPECT_EQ(form->PopupMenu2->actions()[0]->text(), "Options");
    EXPECT_EQ(form->PopupMenu2->actions()[1]->text(), "Open File");
    EXPECT_EQ(form->PopupMenu2->actions()[2]->text(), "Help");
    EXPECT_EQ(form->PopupMenu2->actions()[3]->text(), "About");
    EXPECT_EQ(form->PopupMenu2->actions()[4]->text(), "Exit");
    EXPECT_FALSE(form->PopupMenu2->actions()[4]->isVisible()); // while the tray icon has a host
    for (const QPoint& place : {QPoint(40, 30), QPoint(160, 250)}) {
        form->move(place);
        QTest::mouseClick(form->SpeedButton3, Qt::LeftButton);
        ASSERT_TRUE(form->PopupMenu2->isVisible());
        EXPECT_EQ(form->PopupMenu2->pos(), place);
        form->PopupMenu2->hide();
    }
}

} // namespace
