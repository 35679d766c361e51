// Placeholder until its owner fills it in.
#include "window/tray_icon.h"

#include <QSystemTrayIcon>

TTrayIcon::TTrayIcon(const QIcon&, const QString&) {}
TTrayIcon::~TTrayIcon() = default;
void TTrayIcon::SetIcon(const QIcon&) {}
void TTrayIcon::SetTip(const QString&) {}
QString TTrayIcon::tip() const {
    return {};
}
