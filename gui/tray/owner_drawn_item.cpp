/*
 * Passes painting, hovering, clicks and Return or Enter to the owner's callbacks, skipping unset
 * ones; hovering alone leaves the highlight as it is until the owner calls setHighlighted.
 */
#include "gui/tray/owner_drawn_item.h"

#include <QApplication>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>

TOwnerDrawnMenuItem::TOwnerDrawnMenuItem(const QString& caption, QWidget* parent)
    : QWidget(parent), text(caption) {
    setFont(QApplication::font("QMenu"));
}

void TOwnerDrawnMenuItem::setHighlighted(bool on) {
    if (on == highlighted)
        return;
    highlighted = on;
    update();
}

QSize TOwnerDrawnMenuItem::sizeHint() const {
    const QFontMetrics metrics(font());
    // A caption 40 pixels wide in a font 15 high gives 57 by 21.
    return {metrics.horizontalAdvance(text) + 5 + 12, metrics.height() + 6};
}

void TOwnerDrawnMenuItem::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    if (OnDraw)
        OnDraw(painter, rect(), highlighted);
}

void TOwnerDrawnMenuItem::enterEvent(QEnterEvent*) {
    if (OnEnter)
        OnEnter();
}

void TOwnerDrawnMenuItem::leaveEvent(QEvent*) {
    if (OnLeave)
        OnLeave();
}

void TOwnerDrawnMenuItem::mouseReleaseEvent(QMouseEvent* event) {
    // Qt sends the release to the pressed widget even when the pointer has left it; that is no
    // click.
    if (rect().contains(event->position().toPoint()) && OnClick)
        OnClick();
}

void TOwnerDrawnMenuItem::keyPressEvent(QKeyEvent* event) {
    // Without OnClick these keys go on to QWidget too, which leaves them to the parent.
    if ((event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) && OnClick) {
        OnClick();
        return;
    }
    QWidget::keyPressEvent(event);
}
