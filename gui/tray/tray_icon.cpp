// TTrayIcon over QSystemTrayIcon. Qt's activation reasons stand for the mouse messages:
// Trigger is the left button going down; Context is the right button, reported as down and
// then up; a double click's second press (DoubleClick) and the middle button are ignored.
// A StatusNotifierItem host reports each click of a double click as an activation of its
// own: a press that follows a passed-on press within the double-click interval is that second
// press, and is ignored as XEmbed's DoubleClick is. Our own StatusNotifierItem's requests
// come the same way: Activate is a Trigger, ContextMenu asks for the menu, SecondaryActivate
// is the middle button and Scroll the wheel.

#include "gui/tray/tray_icon.h"

#include "gui/tray/status_notifier_item.h"

#include <QApplication>
#include <QDateTime>
#include <QMenu>
#include <QSystemTrayIcon>
#include <QWheelEvent>

TTrayIcon::TTrayIcon(const QIcon& picture, const QString& tip, bool statusNotifier) {
    if (statusNotifier) {
        item = std::make_unique<StatusNotifierItem>(QStringLiteral("kestrune"));
        if (!item->registered())
            item.reset();
    }
    if (item) {
        item->setIcon(picture);
        item->setToolTip(tip);
        item->OnActivate = [this](int, int) {
            handleActivation(QSystemTrayIcon::Trigger, QDateTime::currentMSecsSinceEpoch());
        };
        item->OnSecondaryActivate = [this](int, int) {
            lastLeftDown = -1;
            if (OnMiddleButtonDown)
                OnMiddleButtonDown(this);
        };
        item->OnContextMenu = [this](int x, int y) {
            lastLeftDown = -1;
            if (OnContextMenu)
                OnContextMenu(this, x, y);
        };
        item->OnScroll = [this](int notches) {
            if (OnWheel)
                OnWheel(this, notches);
        };
        return;
    }
    icon = std::make_unique<QSystemTrayIcon>(picture, this);
    icon->setToolTip(tip);
    connect(icon.get(), &QSystemTrayIcon::activated, this,
            [this](QSystemTrayIcon::ActivationReason reason) {
                handleActivation(reason, QDateTime::currentMSecsSinceEpoch());
            });
    // Qt's XEmbed icon hands its wheel events to the QSystemTrayIcon object.
    icon->installEventFilter(this);
    icon->show();
}

bool TTrayIcon::eventFilter(QObject* watched, QEvent* event) {
    if (icon && watched == icon.get() && event->type() == QEvent::Wheel) {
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

void TTrayIcon::handleActivation(int reason, qint64 now) {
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

void TTrayIcon::useContextMenu(QMenu* menu) {
    if (item)
        item->setMenu(menu);
    else
        icon->setContextMenu(menu);
}

TTrayIcon::~TTrayIcon() {
    if (icon)
        icon->hide();
}

void TTrayIcon::SetIcon(const QIcon& picture) {
    if (item)
        item->setIcon(picture);
    else
        icon->setIcon(picture);
}

void TTrayIcon::SetTip(const QString& text) {
    if (item)
        item->setToolTip(text);
    else
        icon->setToolTip(text);
}

void TTrayIcon::setDetail(const QString& text) {
    if (item)
        item->setToolTipDetail(text);
}

QString TTrayIcon::tip() const {
    return item ? item->toolTip() : icon->toolTip();
}

QIcon TTrayIcon::picture() const {
    return item ? item->icon() : icon->icon();
}
