// Placeholder until its owner fills it in.
#include "aux_windows/form4.h"

TForm4::TForm4(const std::string&, QWidget* parent) : QDialog(parent) {}
void TForm4::FormCreate(const std::string&) {}
void TForm4::Button1Click() {}
