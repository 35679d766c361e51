// Placeholder until its owner fills it in.
#include "settings_ui/form2.h"

// The dialog does nothing of its own: its handlers are empty, showing it is plain QDialog
// behaviour, and BrowseForFolder always returns an empty string.
TForm2::TForm2(QWidget* parent) : QDialog(parent) {}
void TForm2::FormActivate() {}
void TForm2::Button1Click() {}
void TForm2::Button2Click() {}
void TForm2::BitBtn1Click() {}
void TForm2::BitBtn2Click() {}
void TForm2::EnableAllControls() {}
void TForm2::showEvent(QShowEvent* event) { QDialog::showEvent(event); }
std::string BrowseForFolder(const std::string&, int) { return {}; }
