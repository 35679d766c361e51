// TTrayIcon over QSystemTrayIcon. Qt's activation reasons stand for the mouse messages:
// Trigger is the left button going down; Context is the right button, reported as down and
// then up; a double click's second press (DoubleClick) and the middle button are ignored.
// A StatusNotifierItem host reports each click of a double click as an activation of its
// own: a press that follows a passed-on press within the double-click interval is that second
// press, and is ignored as XEmbed's DoubleClick is.

#include "window/tray_icon.h"

#include <QApplication>
#include <QDateTime>
#include <QMenu>
#include <QSystemTrayIcon>
#include <QWheelEvent>

TTrayIcon::TTrayIcon(const QIcon& picture, const QString& tip)
    : icon(std::make_unique<QSystemTrayIcon>(picture, this)) {
    icon->setToolTip(tip);
    connect(icon.get(), &QSystemTrayIcon::activated, this,
            [this](QSystemTrayIcon::ActivationReason reason) {
                Activated(reason, QDateTime::currentMSecsSinceEpoch());
            });
    // Qt's XEmbed icon hands its wheel events to the QSystemTrayIcon object.
    icon->installEventFilter(this);
    icon->show();
}

bool TTrayIcon::eventFilter(QObject* watched, QEvent* event) {
    if (watched == icon.get() && event->type() == QEvent::Wheel) {
        constexpr int kNotch = 120; // eighths of a degree
        wheelRemainder += static_cast<QWheelEvent*>(event)->angleDelta().y();
        const int notches = wheelRemainder / kNotch;
        wheelRemainder -= notches * kNotch;
        if (notches != 0 && OnWheel)
            OnWheel(this, notches);
        return true;
    }
    return QObject::eventFilter(watched, event);
}

void TTrayIcon::Activated(int reason, qint64 now) {
    switch (reason) {
    case QSystemTrayIcon::Trigger:
        if (lastLeftDown >= 0 && now - lastLeftDown < QApplication::doubleClickInterval()) {
            lastLeftDown = -1; // the next press is a first one again
            return;
        }
        lastLeftDown = now;
        if (OnLeftButtonDown)
            OnLeftButtonDown(this);
        break;
    case QSystemTrayIcon::DoubleClick:
        lastLeftDown = -1;
        break;
    case QSystemTrayIcon::Context:
        lastLeftDown = -1; // another button between: the next left press is a first one
        if (OnRightButtonDown)
            OnRightButtonDown(this);
        if (OnRightButtonUp)
            OnRightButtonUp(this);
        break;
    default:
        break;
    }
}

void TTrayIcon::SetContextMenu(QMenu* menu) {
    icon->setContextMenu(menu);
}

TTrayIcon::~TTrayIcon() {
    icon->hide();
}

void TTrayIcon::SetIcon(const QIcon& picture) {
    icon->setIcon(picture);
}

void TTrayIcon::SetTip(const QString& text) {
    icon->setToolTip(text);
}

QString TTrayIcon::tip() const {
    return icon->toolTip();
}

QIcon TTrayIcon::picture() const {
    return icon->icon();
}
