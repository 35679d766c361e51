// Placeholder until its owner fills it in.
#include "window/skin.h"

void LoadSkin(const std::string&, QImage&) {}
