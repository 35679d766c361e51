// Placeholder until its owner fills it in.
#include "window/form1.h"

void TForm1::Help1Click() {}
void TForm1::About1Click() {}
