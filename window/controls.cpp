/*
 * Draws the shape and the flat button and hands the shape's mouse events to optional callbacks;
 * state changes call update(), which queues a repaint.
 */
#include "window/controls.h"

#include <QMouseEvent>
#include <QPainter>

TShape::TShape(Kind kind, QWidget* parent) : QWidget(parent), kind(kind) {}

void TShape::setFill(const QColor& colour) {
    fillColour = colour;
    update();
}

void TShape::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    if (kind == Kind::Rectangle) {
        painter.fillRect(rect(), fillColour);
        return;
    }
    painter.setPen(outline ? QPen(Qt::black) : QPen(Qt::NoPen));
    painter.setBrush(fillColour);
    // The pen adds a pixel at the right and bottom, so an 8 by 16 shape is drawn as 7 by 15 to
    // keep its outline inside.
    painter.drawRoundedRect(rect().adjusted(0, 0, -1, -1), 2, 2);
}

// Without a call to ignore() the press stays accepted and does not go on to the parent.
void TShape::mousePressEvent(QMouseEvent*) {
    if (OnMouseDown)
        OnMouseDown();
}

void TShape::mouseMoveEvent(QMouseEvent*) {
    if (OnMouseMove)
        OnMouseMove();
}

void TShape::mouseReleaseEvent(QMouseEvent*) {
    if (OnMouseUp)
        OnMouseUp();
}

TSpeedButton::TSpeedButton(QWidget* parent) : QAbstractButton(parent) {
    setFocusPolicy(Qt::NoFocus);
}

void TSpeedButton::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.drawText(rect(), Qt::AlignCenter, text());
}

void TSpeedButton::enterEvent(QEnterEvent*) {
    hovered = true;
    update();
}

void TSpeedButton::leaveEvent(QEvent*) {
    hovered = false;
    update();
}
