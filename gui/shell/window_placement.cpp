/*
 * Centres a window, measured with its frame, on its screen.
 */
#include "gui/shell/window_placement.h"

#include <QRect>
#include <QScreen>
#include <QWidget>

void centreOnDesktop(QWidget& window) {
    const QScreen* screen = window.screen();
    if (screen == nullptr)
        return;
    const QRect desktop = screen->geometry();
    const QRect frame = window.frameGeometry();
    // The desktop's own offset counts on further screens: starting at 1920 and 1920 wide, it puts
    // a 400-wide frame at 2680.
    window.move(desktop.x() + (desktop.width() - frame.width()) / 2,
                desktop.y() + (desktop.height() - frame.height()) / 2);
}
