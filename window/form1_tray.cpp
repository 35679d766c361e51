// Placeholder until its owner fills it in.
#include "window/form1.h"

void TForm1::TrayIconLeftButtonDown() {}
void TForm1::TrayIconRightButtonDown() {}
void TForm1::TrayIconRightButtonUp() {}
