// TTrayIcon over QSystemTrayIcon. Qt's activation reasons stand for the mouse messages:
// Trigger is the left button going down; Context is the right button, reported as down and
// then up; a double click's second press (DoubleClick) and the middle button are ignored.

#include "window/tray_icon.h"

#include <QSystemTrayIcon>

TTrayIcon::TTrayIcon(const QIcon& picture, const QString& tip)
    : icon(std::make_unique<QSystemTrayIcon>(picture, this)) {
    icon->setToolTip(tip);
    connect(icon.get(), &QSystemTrayIcon::activated, this,
            [this](QSystemTrayIcon::ActivationReason reason) {
                switch (reason) {
                case QSystemTrayIcon::Trigger:
                    if (OnLeftButtonDown)
                        OnLeftButtonDown(this);
                    break;
                case QSystemTrayIcon::Context:
                    if (OnRightButtonDown)
                        OnRightButtonDown(this);
                    if (OnRightButtonUp)
                        OnRightButtonUp(this);
                    break;
                default:
                    break;
                }
            });
    icon->show();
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
