#pragma once
// What assistive technology (AT-SPI on the desktop) sees of the main window's painted
// controls: a track made a slider (TShape::makeSlider) is a slider with a value that a screen
// reader reads and sets. Qt's own interfaces serve the real widgets.

// Installs the factory once; later calls do nothing. UI thread only.
void installAccessibleControls();
