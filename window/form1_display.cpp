// The now-playing display: the seven handlers of the player's reports. They only write into
// the main window's boxes and move its thumbs; none of them talks back to the player.
//
// They run several times a second while a song plays, shown or not. A text box is written
// only when its text changes and a thumb moves only when its place changes, so a hidden
// window paints nothing and a shown one repaints only the box or thumb that changed.

#include "window/controls.h"
#include "window/form1.h"

#include <QLineEdit>
#include <algorithm>
#include <string>

namespace {

void setText(QLineEdit* edit, const std::string& text) {
    const QString value = QString::fromStdString(text);
    if (edit->text() != value)
        edit->setText(value);
}

} // namespace

void TForm1::ShowDuration(const std::string& text) {
    setText(Edit1, " " + text);
}

void TForm1::ShowTimecode(const std::string& text) {
    setText(Edit3, " " + text);
}

void TForm1::ShowPosition(uint32_t value) {
    if (PositionDragging)
        return;
    const int64_t left =
        Shape1->x() + (int64_t{Shape1->width()} * value) / 1000 - Shape2->width() / 2;
    Shape2->move(static_cast<int>(std::clamp<int64_t>(left, INT32_MIN, INT32_MAX)), Shape2->y());
}

void TForm1::ShowVolume(int32_t) {
    PlaceVolumeThumb();
}

void TForm1::ShowBitrate(int16_t value) {
    setText(Edit4, " " + std::to_string(value) + " Kbps");
}

void TForm1::ShowFrequency(uint32_t value) {
    setText(Edit5, " " + std::to_string(value / 1000) + " Khz");
}

void TForm1::ShowChannels(uint8_t value) {
    if (value == 1)
        setText(Edit6, " Mo");
    else if (value == 2)
        setText(Edit6, " St");
}
