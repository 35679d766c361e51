// Placeholder until its owner fills it in.
#include "window/form1.h"

void TForm1::Options1Click() {}
