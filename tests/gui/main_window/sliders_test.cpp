// The position and volume sliders, the volume steps and the tray menu's volume items with
// Timer2, checked through what reaches the audio engine and where the thumbs end up.

#include "tests/support/window_fixture.h"
#include "gui/main_window/controls.h"
#include "gui/tray/owner_drawn_item.h"
#include "gui/tray/tray_menu.h"

#include <QCursor>
#include <QMenu>
#include <QMouseEvent>
#include <QTest>
#include <QTimer>
#include <QWidgetAction>
#include <gtest/gtest.h>

namespace {

// Drives a hidden TForm1, its PlayerController and the tray menu on a fake engine, and compares
// the exact command strings in calls with where the thumbs stand. Thumb tests send mouse events by
// hand through dragThumb; volume tests call the timer's tick or the command dispatcher directly;
// menu tests send Enter and Leave events to the item widgets. calls refers to the engine's own
// record, so a test clears it before the action it measures. The thumb's place for a level follows
// one integer formula, 107 - 101 * volume / 100, which puts 50 at 57 and 0 at 107.
class SlidersTest : public ::testing::Test {
protected:
    void SetUp() override {
        form->move(200, 100); // hidden: the cursor moves below reach no window
    }

    // The engine reports its level v, as it does at start and after each change.
    void setVolume(int v) {
        window.reportVolume(v);
        // Drops whatever the report itself sent to the engine, so that a test sees only the
        // commands of its own action.
        calls.clear();
    }

    static std::string seek(int perMille) {
        return "InputSeek " + std::to_string(perMille) + " 1000";
    }
    static std::string volume(int level) {
        return "SetOutputVolume -1 " + std::to_string(level) + " -1";
    }

    // One press, moves and release on a thumb, the cursor placed (in window coordinates)
    // before each move.
    void dragThumb(QWidget* thumb, const std::vector<QPoint>& cursorInWindow) {
        auto send = [thumb](QEvent::Type type, Qt::MouseButton button, Qt::MouseButtons held) {
            // Worked out anew for every event: the thumb may have moved since the last one, and
            // the same screen point then lies elsewhere inside it.
            const QPoint at = thumb->mapFromGlobal(QCursor::pos());
            QMouseEvent event(type, QPointF(at), QPointF(QCursor::pos()), button, held,
                              Qt::NoModifier);
            QApplication::sendEvent(thumb, &event);
        };
        // The press goes out before any cursor placement, so the cursor is wherever it was last
        // left; no expected result may depend on that point.
        send(QEvent::MouseButtonPress, Qt::LeftButton, Qt::LeftButton);
        for (const QPoint& p : cursorInWindow) {
            // Adding the form's position turns window coordinates into screen ones: with the form
            // at (200, 100), the point (100, 68) becomes (300, 168).
            QCursor::setPos(form->pos() + p);
            send(QEvent::MouseMove, Qt::NoButton, Qt::LeftButton);
        }
        // Sent at the last cursor position. With an empty list, press and release make a plain
        // click.
        send(QEvent::MouseButtonRelease, Qt::LeftButton, Qt::NoButton);
    }

    // Has to stay the first member: the references and the menu below are initialised from it in
    // declaration order, and it is destroyed after them.
    kestrune_test::WindowOnFakeEngine window;
    std::vector<std::string>& calls = window.engine->calls;
    TForm1* form = window.form.get();
    PlayerController& controller = *window.controller;
    const CommandDispatcher& commands = *window.commands;
    TTrayMenu menu{controller, commands, form};
    TVolumeRepeat& repeat = menu.volumeRepeat();
};

TEST_F(SlidersTest, ReleasingThePositionThumbSeeksWhereItStandsAndPlays) {
    struct Case {
        const char* name;
        std::vector<QPoint> cursor;
        int left;
        int seek;
    };
    // An accepted move puts the thumb's left edge 6 left of the cursor: 19 gives 13, 209 gives
    // 203. At 18 or 404 the move is ignored, not clamped, so the thumb keeps the 94 it got from
    // the move to 100. The seek values fit (left - 12) * 1000 / 386 rounded down: for 203 that is
    // 191000 / 386 = 494.
    const Case cases[] = {
        {"far left", {{100, 68}, {19, 68}}, 13, 2},
        {"far right", {{100, 68}, {403, 68}}, 397, 997},
        {"past the left end: stays", {{100, 68}, {18, 68}}, 94, 212},
        {"past the right end: stays", {{100, 68}, {404, 68}}, 94, 212},
        {"middle, cursor far below", {{209, 400}}, 203, 494},
        {"no move", {}, 96, 217},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The case before left the thumb elsewhere. The row without a move relies on this 96 as
        // its result.
        form->Shape2->move(96, 60);
        calls.clear();
        dragThumb(form->Shape2, c.cursor);
        EXPECT_EQ(form->Shape2->geometry(), QRect(c.left, 60, 8, 16));
        EXPECT_FALSE(form->PositionDragging);
        // The whole list is compared, so the seek must come before Play and the moves themselves
        // must send nothing.
        const std::vector<std::string> want = {seek(c.seek), "Play"};
        EXPECT_EQ(calls, want);
    }
}

TEST_F(SlidersTest, ReleasingTheVolumeThumbSetsTheVolumeOfItsPlace) {
    struct Case {
        const char* name;
        int volumeBefore;
        std::vector<QPoint> cursor;
        int top;
        int volume;
    };
    // The top edge lands 6 above the cursor: 9 gives 3, 114 gives 108, while 8 and 115 are
    // ignored. Placing a thumb for a level and reading the level back do not cancel out: 50 is
    // placed at 57, which reads as 48, and 100 at 6, which reads as 96. So even a click without a
    // move changes the volume.
    const Case cases[] = {
        {"top", 50, {{531, 9}}, 3, 99},
        {"bottom", 50, {{531, 114}}, 108, 0},
        {"above the track: stays", 50, {{531, 8}}, 57, 48},
        {"below the track: stays", 50, {{531, 115}}, 57, 48},
        {"cursor far to the side", 50, {{20, 60}}, 54, 51},
        {"a click at 100", 100, {}, 6, 96},
        {"a click at 10", 10, {}, 97, 11},
        {"a click at 0", 0, {}, 107, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        setVolume(c.volumeBefore);
        form->placeVolumeThumb();
        dragThumb(form->Shape4, c.cursor);
        EXPECT_EQ(form->Shape4->geometry(), QRect(524, c.top, 16, 8));
        EXPECT_FALSE(form->VolumeDragging);
        // Exactly one command for the whole drag: the volume goes out once, not on press, move and
        // release alike.
        EXPECT_EQ(calls, std::vector<std::string>{volume(c.volume)});
        EXPECT_EQ(controller.volume(), c.volume);
    }
}

TEST_F(SlidersTest, VolumeStepsStopAtTheEndsAndPlaceTheThumb) {
    struct Case {
        int from;
        int tag;                  // 1 up by 3, 2 down by 3
        std::vector<int> volumes; // after each tick
        std::vector<int> valuesToEngineOnLastTick;
    };
    // The last column lists the commands of the final tick only. A rising tick that ends at 100
    // sends the value twice, as from 98, where 101 would overshoot; a falling tick that ends at 0
    // sends it once.
    const Case cases[] = {
        {94, 1, {97, 100, 100}, {100, 100}},
        {50, 1, {53, 56, 59}, {59}},
        {98, 1, {100}, {100, 100}},
        {5, 2, {2, 0, 0}, {0}},
        {4, 2, {1, 0, 0}, {0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "from " << c.from << " tag " << c.tag);
        setVolume(c.from);
        repeat.Timer2Tag = c.tag;
        for (int volume : c.volumes) {
            // Cleared before each tick, so that after the loop calls holds just what the last one
            // sent.
            calls.clear();
            repeat.Timer2Timer();
            EXPECT_EQ(controller.volume(), volume);
            // The tick moves the thumb itself, as nothing here calls placeVolumeThumb. The
            // division drops the fraction: 53 gives 5353 / 100 = 53 and a top of 54.
            EXPECT_EQ(form->Shape4->y(), 107 - 101 * volume / 100);
        }
        std::vector<std::string> want;
        for (int v : c.valuesToEngineOnLastTick)
            want.push_back(volume(v));
        EXPECT_EQ(calls, want);
    }
}

TEST_F(SlidersTest, TheTraysStepsOfTenFollowTheSameRules) {
    // Going up, 81 and 85 land on 100 although ten more would be 91 and 95, while 80 gives a plain
    // 90. Going down, 5 stops at 0 instead of turning negative.
    const struct {
        int from;
        bool up;
        int to;
    } cases[] = {{81, true, 100}, {80, true, 90}, {85, true, 100}, {5, false, 0}, {40, false, 30}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.from);
        setVolume(c.from);
        commands.run(c.up ? Command::VolumeUp : Command::VolumeDown);
        form->placeVolumeThumb();
        EXPECT_EQ(controller.volume(), c.to);
        EXPECT_EQ(form->Shape4->y(), 107 - 101 * c.to / 100);
    }
}

TEST_F(SlidersTest, AfterExitTheHandlersDoNothing) {
    // A timer tick or a release can still arrive after the Exit command freed the player.
    controller.Exit();
    // Exit may have sent commands of its own; the final check is about the handlers called after
    // it.
    calls.clear();
    repeat.Timer2Tag = 1;
    repeat.Timer2Timer();
    commands.run(Command::VolumeUp);
    commands.run(Command::VolumeDown);
    form->placeVolumeThumb();
    dragThumb(form->Shape2, {{50, 60}});
    dragThumb(form->Shape4, {{530, 50}});
    EXPECT_FALSE(form->PositionDragging);
    EXPECT_FALSE(form->VolumeDragging);
    EXPECT_TRUE(calls.empty());
}

// Valid only for an action that is a QWidgetAction, because the result of the inner cast is used
// unchecked. An item widget of another type comes back as null.
TOwnerDrawnMenuItem* itemOf(QAction* action) {
    return qobject_cast<TOwnerDrawnMenuItem*>(
        qobject_cast<QWidgetAction*>(action)->defaultWidget());
}

TEST_F(SlidersTest, Timer2RunsExactlyWhileAVolumeItemIsHighlighted) {
    TOwnerDrawnMenuItem* up = itemOf(menu.VolumeUp1);
    TOwnerDrawnMenuItem* down = itemOf(menu.VolumeDown1);
    EXPECT_EQ(up->caption(), "   Volume Up     ");
    EXPECT_EQ(down->caption(), "   Volume Down     ");
    EXPECT_EQ(repeat.Timer2->interval(), 100);
    EXPECT_FALSE(repeat.Timer2->isActive());

    // sendEvent delivers at once and does not take ownership, so the same two stack objects can
    // serve for several sends.
    QEvent enter(QEvent::Enter);
    QEvent leave(QEvent::Leave);
    QApplication::sendEvent(up, &enter);
    EXPECT_TRUE(repeat.Timer2->isActive());
    EXPECT_EQ(repeat.Timer2Tag, 1);
    EXPECT_TRUE(up->isHighlighted());

    // The mouse goes from Up to Down: Down's highlight wins, whatever order the events take.
    QApplication::sendEvent(down, &enter);
    // Up's Leave arrives after Down has taken over the timer, so it may clear only Up's own
    // highlight and must leave the timer and its tag alone.
    QApplication::sendEvent(up, &leave);
    EXPECT_TRUE(repeat.Timer2->isActive());
    EXPECT_EQ(repeat.Timer2Tag, 2);
    EXPECT_FALSE(up->isHighlighted());
    EXPECT_TRUE(down->isHighlighted());

    QApplication::sendEvent(down, &leave);
    EXPECT_FALSE(repeat.Timer2->isActive());
    EXPECT_FALSE(down->isHighlighted());

    // The keyboard moves the menu's active item.
    emit menu.Volume1->hovered(menu.VolumeUp1);
    EXPECT_TRUE(repeat.Timer2->isActive());
    EXPECT_EQ(repeat.Timer2Tag, 1);

    // A click stops the repetition at once.
    up->resize(up->sizeHint());
    QMouseEvent press(QEvent::MouseButtonPress, QPointF(5, 5), QPointF(5, 5), Qt::LeftButton,
                      Qt::LeftButton, Qt::NoModifier);
    QMouseEvent release(QEvent::MouseButtonRelease, QPointF(5, 5), QPointF(5, 5), Qt::LeftButton,
                        Qt::NoButton, Qt::NoModifier);
    QApplication::sendEvent(up, &press);
    QApplication::sendEvent(up, &release);
    EXPECT_FALSE(repeat.Timer2->isActive());
}

TEST_F(SlidersTest, ClosingTheMenuStopsTheRepetition) {
    menu.PopupMenu1->popup(QPoint(10, 10));
    menu.Volume1->popup(QPoint(120, 10));
    QEvent enter(QEvent::Enter);
    QApplication::sendEvent(itemOf(menu.VolumeDown1), &enter);
    ASSERT_TRUE(repeat.Timer2->isActive());
    // No Leave event is sent, so hiding alone has to end the repetition. The checks follow both
    // hides and do not tell which of the two does it.
    menu.Volume1->hide();
    menu.PopupMenu1->hide();
    EXPECT_FALSE(repeat.Timer2->isActive());
    EXPECT_FALSE(itemOf(menu.VolumeDown1)->isHighlighted());
}

TEST_F(SlidersTest, HoldingTheHighlightOnVolumeUpRaisesTheVolumeEveryTenthOfASecond) {
    setVolume(50);
    QEvent enter(QEvent::Enter);
    QApplication::sendEvent(itemOf(menu.VolumeUp1), &enter);
    // qWait runs the event loop, without which the timer could not tick. At 100 ms a tick, 450 ms
    // leaves room for four: 50 + 4 * 3 = 62.
    QTest::qWait(450);
    QEvent leave(QEvent::Leave);
    QApplication::sendEvent(itemOf(menu.VolumeUp1), &leave);
    const int volume = controller.volume();
    // About four steps of 3; a busy machine may deliver fewer ticks, never more.
    EXPECT_GE(volume, 53);
    EXPECT_LE(volume, 62);
    // Whatever the number of ticks, the rise must consist of whole steps of 3.
    EXPECT_EQ((volume - 50) % 3, 0);
    EXPECT_EQ(form->Shape4->y(), 107 - 101 * volume / 100);
    // Long enough for two more ticks, which would show in the volume if Leave had not stopped the
    // timer.
    QTest::qWait(250);
    EXPECT_EQ(controller.volume(), volume);
}

TEST_F(SlidersTest, VolumeItemsAreDrawnBlueWhenHighlightedWithoutAHighlightBar) {
    for (QAction* action : {menu.VolumeUp1, menu.VolumeDown1}) {
        TOwnerDrawnMenuItem* item = itemOf(action);
        SCOPED_TRACE(item->caption().toStdString());
        item->resize(item->sizeHint());
        const QColor face = QApplication::palette().color(QPalette::Button);
        for (bool highlighted : {false, true}) {
            item->setHighlighted(highlighted);
            QImage picture(item->size(), QImage::Format_RGB32);
            // Magenta is not a colour the item should paint, so a spot it leaves bare differs from
            // face and is counted below as if it were text.
            picture.fill(Qt::magenta);
            item->render(&picture);
            int blue = 0, dark = 0, other = 0;
            QRect text;
            for (int y = 0; y < picture.height(); ++y)
                for (int x = 0; x < picture.width(); ++x) {
                    const QColor c = picture.pixelColor(x, y);
                    if (c == face)
                        continue;
                    // Grows the box around all pixels that differ from the background; it starts
                    // as a null rectangle, which the union ignores.
                    text |= QRect(x, y, 1, 1);
                    if (c.blue() > 150 && c.red() < 100 && c.green() < 100)
                        ++blue;
                    else if (c.value() < 80)
                        ++dark;
                    else
                        ++other;
                }
            // Opposite corners in the background colour show that the item fills its whole area
            // and draws no highlight bar there.
            EXPECT_EQ(picture.pixelColor(0, 0), face);
            EXPECT_EQ(picture.pixelColor(picture.width() - 1, picture.height() - 1), face);
            EXPECT_GE(text.left(), 5 + 3); // three blanks lead the caption
            EXPECT_GE(text.top(), 3);
            // The threshold asks for a real amount of text colour, not a stray pixel. The next
            // check demands that the other state's colour is absent altogether.
            EXPECT_GT(highlighted ? blue : dark, 20);
            EXPECT_EQ(highlighted ? dark : blue, 0);
        }
    }
}

} // namespace
