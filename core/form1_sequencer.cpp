// Placeholder until its owner fills it in.
#include "window/form1.h"

// Defines these TForm1 methods with empty bodies, so that callers link; each returns at once,
// ignores any argument and leaves the form as it was.
void TForm1::PlayNextSong() {}
void TForm1::PlayFile(const std::string&) {}
void TForm1::ShowSongName(const std::string&) {}
void TForm1::ShowPlayState(int) {}
void TForm1::SpeedButton5Click() {}
void TForm1::SpeedButton6Click() {}
void TForm1::SpeedButton7Click() {}
void TForm1::Pause1Click() {}
void TForm1::Again1Click() {}
void TForm1::NewSong1Click() {}
void TForm1::ShowForm1Click() {}
void TForm1::Exit1Click() {}
void TForm1::OpenFile1Click() {}
void TForm1::WMDropFiles(const std::vector<std::string>&) {}
