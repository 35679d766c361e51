// The position and volume sliders (drags of the thumbs) and the volume thumb's placement.
//
// The drags read the system cursor position, not the event's: the thumb follows the cursor
// in window coordinates while the mouse is captured by the thumb.

#include "player/core/player_controller.h"
#include "gui/main_window/controls.h"
#include "gui/main_window/form1.h"

#include <QCursor>
#include <algorithm>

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
