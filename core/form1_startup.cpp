// Placeholder until its owner fills it in.
#include "window/form1.h"

void TForm1::FormCreate() {}
bool TForm1::StartUp(const std::optional<std::string>&) { return false; }
void TForm1::WMPlayFile(const std::string&) {}
bool TForm1::LoadSongs() { return false; }
