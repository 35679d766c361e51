// The tray icon's three mouse handlers. The keys are read as they are when the notification
// is handled, not as they were at the click.

#include "window/form1.h"

#include <QCoreApplication>
#include <QCursor>
#include <QGuiApplication>
#include <QMenu>

namespace {

constexpr int kTrayVolumeStep = 10;

// The reader is looked up on each call, so ReadModifiers may be set after the view is built. The
// fallback asks the window system for the keys held now; the modifiers Qt remembers come from
// events to the program's own windows and may be stale for a tray click.
Qt::KeyboardModifiers keysHeld(const std::function<Qt::KeyboardModifiers()>& read) {
    return read ? read() : QGuiApplication::queryKeyboardModifiers();
}

} // namespace

void TForm1::TrayIconLeftButtonDown() {
    if (!AudioPlayer)
        return;
    const Qt::KeyboardModifiers keys = keysHeld(ReadModifiers);
    if (keys & Qt::ShiftModifier) {
        VolumeStepUp(kTrayVolumeStep);
        PlaceVolumeThumb();
    } else if (keys & Qt::ControlModifier) {
        SpeedButton7Click();
    } else {
        SpeedButton5Click();
    }
}

void TForm1::TrayIconRightButtonDown() {
    if (!AudioPlayer)
        return;
    if (keysHeld(ReadModifiers) & Qt::ShiftModifier) {
        VolumeStepDown(kTrayVolumeStep);
        PlaceVolumeThumb();
    }
}

void TForm1::TrayIconRightButtonUp() {
    if (!AudioPlayer || (keysHeld(ReadModifiers) & Qt::ShiftModifier))
        return;
    const QPoint where = QCursor::pos();
    // What is already waiting (the player's reports among it) is handled before the menu
    // opens, so that it shows the current state.
    QCoreApplication::processEvents();
    if (Exiting)
        return;
    PopupMenu1->popup(where);
}
