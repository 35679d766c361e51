#pragma once
// The skin loader: ".jpg" through libjpeg at full scale, ".bmp" as a BMP; any other
// extension leaves the bitmap as it is. Throws std::runtime_error with a text for the user.

#include "player/own_files/skin_file.h"

#include <QImage>
#include <string>

void LoadSkin(const std::string& path, QImage& bitmap);

// Throws, with a text that says why, unless LoadSkin(path) would give the window a picture:
// for a picture that does not load, and for a name LoadSkin passes over (".png", ".jpeg", no
// extension). An empty path, which names no skin, passes.
void checkSkinUsable(const std::string& path);

// The picture start-up decoded (skin_file.h) as the window's bitmap, without a copy of its
// pixels.
QImage skinImage(SkinPicture&& picture);
