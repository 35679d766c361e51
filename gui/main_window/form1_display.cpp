// The now-playing display: the seven handlers of the player's reports. They only write into
// the main window's boxes and move its thumbs; none of them talks back to the player. The
// times come as numbers and are written here.
//
// They run several times a second while a song plays, shown or not. A text box is written
// only when its text changes and a thumb moves only when its place changes, so a hidden
// window paints nothing and a shown one repaints only the box or thumb that changed.

#include "gui/main_window/controls.h"
#include "gui/main_window/form1.h"

#include <QFontMetrics>
#include <QLineEdit>
#include <QVariant>
#include <algorithm>

namespace {

// The blank a line edit keeps on either side of its text (Qt's own, not styled).
constexpr int kLineEditMargin = 2;
// The times' boxes keep their size; a time too wide for its box in the layout's font (from
// 100 minutes on) is written in the largest smaller size in which it shows whole, this small
// at the least.
constexpr int kSmallestTimePixels = 6;
const char* const kLayoutPixels = "layoutPixelSize";

// "mm:ss" of whole seconds; from an hour on the minutes go past 59 ("61:41", "180:00") rather
// than wrap.
QString minutesSeconds(int64_t milliseconds) {
    const int64_t seconds = std::max<int64_t>(milliseconds, 0) / 1000;
    return QStringLiteral("%1:%2")
        .arg(seconds / 60, 2, 10, QChar('0'))
        .arg(seconds % 60, 2, 10, QChar('0'));
}

void setText(QLineEdit* edit, const QString& value) {
    if (edit->text() != value)
        edit->setText(value);
}

void setTime(QLineEdit* edit, const QString& value) {
    if (!edit->property(kLayoutPixels).isValid())
        edit->setProperty(kLayoutPixels, edit->font().pixelSize());
    const int room = edit->contentsRect().width() - edit->textMargins().left() -
                     edit->textMargins().right() - 2 * kLineEditMargin;
    QFont font = edit->font();
    int pixels = edit->property(kLayoutPixels).toInt();
    for (; pixels > kSmallestTimePixels; --pixels) {
        font.setPixelSize(pixels);
        if (QFontMetrics(font).horizontalAdvance(value) <= room)
            break;
    }
    if (edit->font().pixelSize() != pixels) {
        font.setPixelSize(pixels);
        edit->setFont(font);
    }
    setText(edit, value);
}

} // namespace

void TForm1::ShowDuration(int64_t milliseconds) {
    setTime(Edit1, " " + minutesSeconds(milliseconds));
}

void TForm1::ShowTimecode(int64_t milliseconds) {
    setTime(Edit3, " " + minutesSeconds(milliseconds));
}

void TForm1::ShowPosition(quint32 value) {
    if (PositionDragging)
        return;
    const int64_t left =
        Shape1->x() + (int64_t{Shape1->width()} * value) / 1000 - Shape2->width() / 2;
    Shape2->move(static_cast<int>(std::clamp<int64_t>(left, INT32_MIN, INT32_MAX)), Shape2->y());
}

void TForm1::ShowVolume(int) {
    placeVolumeThumb();
}

void TForm1::ShowBitrate(int value) {
    setText(Edit4, QStringLiteral(" %1 Kbps").arg(value));
}

void TForm1::ShowFrequency(quint32 value) {
    setText(Edit5, QStringLiteral(" %1 Khz").arg(value / 1000));
}

void TForm1::ShowChannels(int value) {
    if (value == 1)
        setText(Edit6, " Mo");
    else if (value == 2)
        setText(Edit6, " St");
}
