// Placeholder until its owner fills it in.
#include "aux_windows/form3.h"

TForm3::TForm3(QWidget* parent) : QDialog(parent) {}
void TForm3::StaticText3Click() {}
void TForm3::StaticText4Click() {}
void TForm3::StaticText5Click() {}
void TForm3::StaticText6Click() {}
void TForm3::Button1Click() {}
