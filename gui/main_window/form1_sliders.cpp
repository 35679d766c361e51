// The position and volume sliders (drags of the thumbs), the two owner-drawn volume items of
// the tray menu with their repeat timer Timer2, and the volume step and thumb placement rules
// that the tray handlers share.
//
// The drags read the system cursor position, not the event's: the thumb follows the cursor
// in window coordinates while the mouse is captured by the thumb.

#include "player/core/player_controller.h"
#include "gui/shell/application.h"
#include "gui/main_window/controls.h"
#include "gui/main_window/form1.h"

#include <QApplication>
#include <QCursor>
#include <QMenu>
#include <QPainter>
#include <QTimer>
#include <QWidgetAction>
#include <algorithm>

namespace {

const QColor kHighlightedText(0, 0, 255);
const QColor kPlainText(0, 0, 0);

void drawVolumeItem(QPainter& canvas, const QRect& rect, bool highlighted, const QString& text) {
    const QColor buttonFace = QApplication::palette().color(QPalette::Button);
    canvas.fillRect(rect, buttonFace);
    canvas.setFont(QApplication::font("QMenu"));
    canvas.setBackgroundMode(Qt::OpaqueMode);
    canvas.setBackground(buttonFace);
    canvas.setPen(highlighted ? kHighlightedText : kPlainText);
    const QFontMetrics metrics(canvas.font());
    canvas.drawText(QPoint(rect.left() + 5, rect.top() + 3 + metrics.ascent()), text);
}

TOwnerDrawnMenuItem* itemWidget(QAction* action) {
    auto* widgetAction = qobject_cast<QWidgetAction*>(action);
    return widgetAction ? qobject_cast<TOwnerDrawnMenuItem*>(widgetAction->defaultWidget())
                        : nullptr;
}

} // namespace

void TForm1::buildVolumeItems() {
    auto makeItem = [this](const QString& caption, auto draw, auto click) {
        auto* widget = new TOwnerDrawnMenuItem(caption);
        auto* action = new QWidgetAction(Volume1);
        action->setText(caption);
        action->setDefaultWidget(widget);
        widget->OnDraw = [this, draw](QPainter& canvas, const QRect& rect, bool highlighted) {
            (this->*draw)(canvas, rect, highlighted);
        };
        widget->OnEnter = [this, action] { setVolumeItemHighlight(action); };
        widget->OnLeave = [this, action] {
            if (HighlightedVolumeItem == action)
                setVolumeItemHighlight(nullptr);
        };
        // A click on an item closes the menus, as a click on any menu item does.
        widget->OnClick = [action] {
            action->trigger();
            for (int open = 0; open < 8 && QApplication::activePopupWidget(); ++open)
                QApplication::activePopupWidget()->close();
        };
        connect(action, &QAction::triggered, this,
                reportedHandler([this, click] { (this->*click)(); }));
        Volume1->addAction(action);
        return action;
    };
    VolumeUp1 =
        makeItem("   Volume Up     ", &TForm1::VolumeUp1AdvancedDrawItem, &TForm1::VolumeUp1Click);
    VolumeDown1 = makeItem("   Volume Down     ", &TForm1::VolumeDown1AdvancedDrawItem,
                           &TForm1::VolumeDown1Click);
    // Keyboard selection moves the menu's active action without any mouse crossing.
    connect(Volume1, &QMenu::hovered, this, [this](QAction* action) {
        setVolumeItemHighlight(action == VolumeUp1 || action == VolumeDown1 ? action : nullptr);
    });
    // A menu that closes leaves no item highlighted, so the repetition ends with it.
    connect(Volume1, &QMenu::aboutToHide, this, [this] { setVolumeItemHighlight(nullptr); });
}

void TForm1::VolumeUp1AdvancedDrawItem(QPainter& Canvas, const QRect& ARect, bool Highlighted) {
    drawVolumeItem(Canvas, ARect, Highlighted, VolumeUp1->text());
}

void TForm1::VolumeDown1AdvancedDrawItem(QPainter& Canvas, const QRect& ARect, bool Highlighted) {
    drawVolumeItem(Canvas, ARect, Highlighted, VolumeDown1->text());
}

void TForm1::setVolumeItemHighlight(QAction* item) {
    if (item == HighlightedVolumeItem)
        return;
    if (HighlightedVolumeItem != nullptr) {
        if (TOwnerDrawnMenuItem* old = itemWidget(HighlightedVolumeItem))
            old->setHighlighted(false);
        Timer2->stop();
    }
    HighlightedVolumeItem = item;
    if (item != nullptr) {
        if (TOwnerDrawnMenuItem* now = itemWidget(item))
            now->setHighlighted(true);
        Timer2Tag = item == VolumeUp1 ? 1 : 2;
        Timer2->start();
    }
}

void TForm1::VolumeUp1Click() {
    Timer2->stop();
}

void TForm1::VolumeDown1Click() {
    Timer2->stop();
}

void TForm1::Timer2Timer() {
    // A tick may still be queued after Exit has freed the player; the controller then does
    // nothing.
    if (Timer2Tag == 1)
        volumeStepUp(3);
    else if (Timer2Tag == 2)
        volumeStepDown(3);
}

void TForm1::volumeStepUp(int n) {
    Controller.volumeStepUp(n);
}

void TForm1::volumeStepDown(int n) {
    Controller.volumeStepDown(n);
}

void TForm1::placeVolumeThumb() {
    if (Controller.exiting())
        return;
    const int64_t volume = static_cast<uint32_t>(Controller.volume());
    const int64_t top = Shape3->height() - (volume * (Shape3->height() - Shape3->y())) / 100;
    Shape4->move(Shape4->x(), static_cast<int>(std::clamp<int64_t>(top, INT32_MIN, INT32_MAX)));
}

void TForm1::Shape2MouseDown() {
    PositionDragging = true;
}

void TForm1::Shape2MouseMove() {
    if (!PositionDragging)
        return;
    const int x = QCursor::pos().x() - geometry().x();
    if (Shape1->x() < x - 2 && x - 2 < Shape1->x() + Shape1->width())
        Shape2->move(x - Shape2->width() / 2 - 2, Shape2->y());
}

void TForm1::Shape2MouseUp() {
    PositionDragging = false;
    const int p = ((Shape2->x() - Shape1->x()) + Shape2->width() / 2) * 1000 / Shape1->width();
    Controller.seekAndPlay(p);
}

void TForm1::Shape4MouseDown() {
    VolumeDragging = true;
}

void TForm1::Shape4MouseMove() {
    if (!VolumeDragging)
        return;
    const int y = QCursor::pos().y() - geometry().y();
    if (Shape3->y() < y - 2 && y - 2 < Shape3->y() + Shape3->height())
        Shape4->move(Shape4->x(), y - Shape4->height() / 2 - 2);
}

void TForm1::Shape4MouseUp() {
    VolumeDragging = false;
    const int v = (Shape3->height() - ((Shape4->y() - Shape3->y()) + Shape4->height() / 2)) * 100 /
                  Shape3->height();
    Controller.SetVolume(v);
}
