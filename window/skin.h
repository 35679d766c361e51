#pragma once
// The skin loader: ".jpg" through libjpeg at full scale, ".bmp" as a BMP; any other
// extension leaves the bitmap as it is. Throws std::runtime_error with a text for the user.

#include <QImage>
#include <cstddef>
#include <optional>
#include <string>

void LoadSkin(const std::string& path, QImage& bitmap);

// A skin file's bytes, kept so that the same picture can be decoded again later, whatever
// becomes of the file meanwhile.
struct SkinFileBytes {
    std::string path; // the file they were read from; its extension says how to decode them
    std::string bytes;
};
// LoadSkin; when it has decoded a JPEG picture from a file of at most maxBytes, kept holds the
// file's bytes too (otherwise it is left as it is).
void LoadSkin(const std::string& path, QImage& bitmap, std::optional<SkinFileBytes>& kept,
              size_t maxBytes);
// The picture of bytes that LoadSkin kept, decoded again (as LoadSkin decoded it).
void DecodeSkin(const SkinFileBytes& file, QImage& bitmap);
