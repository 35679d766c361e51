// Placeholder until its owner fills it in.
#include "window/form1.h"

// Gives the slider, volume and timer methods empty bodies, so a Shift click on the tray icon,
// which calls VolumeStepUp or VolumeStepDown and then PlaceVolumeThumb, changes nothing.
void TForm1::Shape2MouseDown() {}
void TForm1::Shape2MouseMove() {}
void TForm1::Shape2MouseUp() {}
void TForm1::Shape4MouseDown() {}
void TForm1::Shape4MouseMove() {}
void TForm1::Shape4MouseUp() {}
void TForm1::VolumeUp1Click() {}
void TForm1::VolumeDown1Click() {}
void TForm1::Timer2Timer() {}
void TForm1::VolumeStepUp(int) {}
void TForm1::VolumeStepDown(int) {}
void TForm1::PlaceVolumeThumb() {}
