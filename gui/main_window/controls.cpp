/*
 * Paints three small controls by hand and passes their mouse events to std::function callbacks,
 * which may be empty. Setters and focus or hover handlers only change a flag or colour and call
 * update(); the paint handlers then draw from that state. A TShape given a Slider also takes keys,
 * and these end in setSliderValue, which clamps, calls the owner's setter and announces the
 * change. The owner holds the slider's value, so it is asked for again at each key.
 */
#include "gui/main_window/controls.h"

#include <QAccessible>
#include <QApplication>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <algorithm>

namespace {
// The edges of a flat button: the system's button highlight and shadow colours.
const QColor kEdgeLight(255, 255, 255);
const QColor kEdgeShadow(128, 128, 128);
const QColor kStaticTextBorder(0, 0, 0);
const QColor kShapeOutline(0, 0, 0);
// The dotted frame of the control that has the keyboard focus.
const QColor kFocusFrame(255, 255, 255);

// Focus from a click, from code or from the window becoming active again does not count, so the
// frame stays hidden then.
bool cameByKeyboard(const QFocusEvent* event) {
    return event->reason() == Qt::TabFocusReason || event->reason() == Qt::BacktabFocusReason;
}

void drawFocusFrame(QPainter& painter, const QRect& r) {
    painter.setPen(QPen(kFocusFrame, 1, Qt::DotLine));
    painter.setBrush(Qt::NoBrush);
    // A 1-pixel pen draws a rectangle one pixel wider and higher than its size; the adjustment
    // keeps the right and bottom lines inside r.
    painter.drawRect(r.adjusted(0, 0, -1, -1));
}

// The bottom and right lines are painted last, so the top-right and bottom-left corner pixels take
// the bottomRight colour.
void drawEdge(QPainter& painter, const QRect& r, const QColor& topLeft, const QColor& bottomRight) {
    painter.fillRect(r.left(), r.top(), r.width(), 1, topLeft);
    painter.fillRect(r.left(), r.top(), 1, r.height(), topLeft);
    painter.fillRect(r.left(), r.bottom(), r.width(), 1, bottomRight);
    painter.fillRect(r.right(), r.top(), 1, r.height(), bottomRight);
}
} // namespace

TShape::TShape(Kind kind, QWidget* parent) : QWidget(parent), kind(kind) {
    // A plain rectangle covers its whole area, so the window need not paint beneath it.
    setAttribute(Qt::WA_OpaquePaintEvent, kind == Kind::Rectangle);
}

void TShape::setFill(const QColor& colour) {
    if (colour == fillColour)
        return;
    fillColour = colour;
    update();
}

void TShape::setOutline(bool on) {
    if (on == outline)
        return;
    outline = on;
    update();
}

// slider() tests setValue alone, while keyPressEvent calls value unchecked, so both functions must
// be filled in.
void TShape::makeSlider(Slider slider) {
    sliderRole = std::move(slider);
    setFocusPolicy(Qt::TabFocus); // a click goes on doing what it did
    setAccessibleName(sliderRole.name);
}

void TShape::setSliderValue(int value) {
    if (!slider())
        return;
    // With maximum 1000 and step 50, Right at 980 asks for 1030 and sets 1000. The maximum must
    // not be negative, as std::clamp needs ordered bounds.
    const int clamped = std::clamp(value, 0, sliderRole.maximum);
    sliderRole.setValue(clamped);
    // Sent after the setter has run, and carries the clamped request, not a fresh reading of
    // value().
    QAccessibleValueChangeEvent event(this, clamped);
    QAccessible::updateAccessibility(&event);
}

void TShape::keyPressEvent(QKeyEvent* event) {
    if (!slider()) {
        QWidget::keyPressEvent(event);
        return;
    }
    const int now = sliderRole.value();
    switch (event->key()) {
    case Qt::Key_Left:
    case Qt::Key_Down:
        setSliderValue(now - sliderRole.step);
        break;
    case Qt::Key_Right:
    case Qt::Key_Up:
        setSliderValue(now + sliderRole.step);
        break;
    case Qt::Key_PageDown:
        setSliderValue(now - 10 * sliderRole.step);
        break;
    case Qt::Key_PageUp:
        setSliderValue(now + 10 * sliderRole.step);
        break;
    case Qt::Key_Home:
        setSliderValue(0);
        break;
    case Qt::Key_End:
        setSliderValue(sliderRole.maximum);
        break;
    default:
        // The base class ignores keys it does not use, so they go on to the parent widget.
        QWidget::keyPressEvent(event);
    }
}

void TShape::focusInEvent(QFocusEvent* event) {
    focusFromKeyboard = cameByKeyboard(event);
    update();
    QWidget::focusInEvent(event);
}

void TShape::focusOutEvent(QFocusEvent* event) {
    focusFromKeyboard = false;
    update();
    QWidget::focusOutEvent(event);
}

void TShape::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    const int w = width();
    const int h = height();
    if (kind == Kind::Rectangle) {
        painter.fillRect(rect(), fillColour);
        if (hasFocus() && focusFromKeyboard)
            drawFocusFrame(painter, rect());
        return;
    }
    // A rounded rectangle whose corner ellipses are a quarter of the shorter side: at the
    // thumbs' size (2 pixels) that takes off the corner pixel and nothing more.
    if (w < 3 || h < 3) {
        // Below 3 pixels there is no interior left between the two edges, so the corners are not
        // cut.
        painter.fillRect(rect(), fillColour);
        return;
    }
    // The interior and four edge strips leave the corner pixels unpainted, so the parent shows
    // there: an 8 x 16 thumb gets a 6 x 14 interior. Without an outline the strips take the fill
    // colour and the shape keeps its size.
    painter.fillRect(1, 1, w - 2, h - 2, fillColour);
    const QColor edge = outline ? kShapeOutline : fillColour;
    painter.fillRect(1, 0, w - 2, 1, edge);
    painter.fillRect(1, h - 1, w - 2, 1, edge);
    painter.fillRect(0, 1, 1, h - 2, edge);
    painter.fillRect(w - 1, 1, 1, h - 2, edge);
}

// The base handler is not called: it would ignore the press, and Qt would then offer it to the
// parent.
void TShape::mousePressEvent(QMouseEvent*) {
    if (OnMouseDown)
        OnMouseDown();
}

// Mouse tracking is off by default, so moves come only while a button is held, even once the
// pointer has left the shape.
void TShape::mouseMoveEvent(QMouseEvent*) {
    if (OnMouseMove)
        OnMouseMove();
}

void TShape::mouseReleaseEvent(QMouseEvent*) {
    if (OnMouseUp)
        OnMouseUp();
}

TSpeedButton::TSpeedButton(QWidget* parent) : QAbstractButton(parent) {
    // Reached by Tab; a click does not take the focus from where it is.
    setFocusPolicy(Qt::TabFocus);
}

void TSpeedButton::keyPressEvent(QKeyEvent* event) {
    // click() does a whole press and release at once, so auto-repeat is left out to make a held
    // Enter count once.
    if ((event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) &&
        !event->isAutoRepeat()) {
        click();
        return;
    }
    QAbstractButton::keyPressEvent(event);
}

void TSpeedButton::focusInEvent(QFocusEvent* event) {
    focusFromKeyboard = cameByKeyboard(event);
    update();
    QAbstractButton::focusInEvent(event);
}

void TSpeedButton::focusOutEvent(QFocusEvent* event) {
    focusFromKeyboard = false;
    update();
    QAbstractButton::focusOutEvent(event);
}

void TSpeedButton::setGlyph(const QImage& picture) {
    // ARGB32 gives each pixel the 32-bit layout the QRgb cast below relies on, and an alpha
    // channel to clear. A null picture stays null, and the caption is painted again.
    glyph = picture.convertToFormat(QImage::Format_ARGB32);
    if (!glyph.isNull()) {
        // The match is exact, alpha included: a pixel even one shade away from this colour stays
        // visible.
        const QRgb transparent = glyph.pixel(0, glyph.height() - 1);
        for (int y = 0; y < glyph.height(); ++y) {
            auto* line = reinterpret_cast<QRgb*>(glyph.scanLine(y));
            for (int x = 0; x < glyph.width(); ++x)
                if (line[x] == transparent)
                    line[x] = qRgba(0, 0, 0, 0);
        }
    }
    update();
}

void TSpeedButton::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    const bool pressed = isDown();
    if (pressed)
        drawEdge(painter, rect(), kEdgeShadow, kEdgeLight);
    else if (hovered && isEnabled())
        drawEdge(painter, rect(), kEdgeLight, kEdgeShadow);
    const int shift = pressed ? 1 : 0;
    // Drawn one pixel in, so that it does not cover the raised or sunken edge.
    if (hasFocus() && focusFromKeyboard)
        drawFocusFrame(painter, rect().adjusted(1, 1, -1, -1));
    if (!glyph.isNull()) {
        // A 16-pixel glyph in an 18-pixel button starts at 1, or at 2 while pressed.
        painter.drawImage(
            QPoint((width() - glyph.width()) / 2 + shift, (height() - glyph.height()) / 2 + shift),
            glyph);
        return;
    }
    painter.setPen(palette().color(QPalette::ButtonText));
    painter.drawText(rect().translated(shift, shift), Qt::AlignCenter, text());
}

void TSpeedButton::enterEvent(QEnterEvent* event) {
    hovered = true;
    update();
    QAbstractButton::enterEvent(event);
}

void TSpeedButton::leaveEvent(QEvent* event) {
    hovered = false;
    update();
    QAbstractButton::leaveEvent(event);
}

TStaticText::TStaticText(const QString& caption, QWidget* parent) : QLabel(caption, parent) {
    setAutoFillBackground(false);
}

// Replaces QLabel's own drawing, so the label's alignment setting has no effect: the text starts
// at the top left, inside the border.
void TStaticText::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.fillRect(rect(), palette().color(QPalette::Window));
    drawEdge(painter, rect(), kStaticTextBorder, kStaticTextBorder);
    painter.setPen(palette().color(QPalette::WindowText));
    painter.setFont(font());
    painter.drawText(rect().adjusted(1, 1, -1, -1), Qt::AlignLeft | Qt::AlignTop, text());
}

void TStaticText::mousePressEvent(QMouseEvent* event) {
    if (OnMouseDown)
        OnMouseDown(event->button(), event->modifiers(), event->position().toPoint().x(),
                    event->position().toPoint().y());
}

// Qt reports NoButton as the button of a move event, so a handler has to remember the press itself
// to know that a drag is under way.
void TStaticText::mouseMoveEvent(QMouseEvent* event) {
    if (OnMouseMove)
        OnMouseMove(event->button(), event->modifiers(), event->position().toPoint().x(),
                    event->position().toPoint().y());
}

void TStaticText::mouseReleaseEvent(QMouseEvent* event) {
    if (OnMouseUp)
        OnMouseUp(event->button(), event->modifiers(), event->position().toPoint().x(),
                  event->position().toPoint().y());
}
