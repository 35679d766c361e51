// Placeholder until its owner fills it in.
#include "window/form1.h"

void TForm1::ShowDuration(const std::string&) {}
void TForm1::ShowTimecode(const std::string&) {}
void TForm1::ShowPosition(uint32_t) {}
void TForm1::ShowVolume(int32_t) {}
void TForm1::ShowBitrate(int16_t) {}
void TForm1::ShowFrequency(uint32_t) {}
void TForm1::ShowChannels(uint8_t) {}
