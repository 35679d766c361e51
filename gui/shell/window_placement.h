#pragma once
// Placing top-level windows on the desktop.

class QWidget;

// Moves the window so that its frame lies in the middle of its screen's desktop (the whole
// screen). Meant for showEvent, before the window first appears.
void centreOnDesktop(QWidget& window);
