#pragma once
// The skin loader: ".jpg" through libjpeg at full scale, ".bmp" as a BMP; any other
// extension leaves the bitmap as it is. Throws std::runtime_error with a text for the user.

#include <QImage>
#include <string>

void LoadSkin(const std::string& path, QImage& bitmap);
