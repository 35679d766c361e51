#pragma once
// The skin file without the toolkit: its extension, opening it, the size rule, and the JPEG
// decoder (libjpeg at full scale). LoadSkin (skin.h) builds the window's bitmap on these;
// start-up uses skinLoadsSurely to learn, before the windows are loaded, whether setting up the
// main window will report the skin, and keeps the JPEG picture it decoded for the window, so
// that the skin is decoded once.
//
// Every error is a std::runtime_error with a text for the user that names the file.

#include <cstdint>
#include <cstdio>
#include <optional>
#include <string>
#include <vector>

// The path's extension in lower case, with its dot ("" when the name has none).
std::string skinExtension(const std::string& path);

[[noreturn]] void failCannotOpenSkin(const std::string& path);
[[noreturn]] void failCannotLoadSkin(const std::string& path, const std::string& why);
// Throws when a picture of width x height is larger than a skin may be.
void checkSkinSize(const std::string& path, int64_t width, int64_t height);

// The skin file, opened for reading. Only a regular file counts: a folder or a FIFO that
// happens to carry a picture's extension cannot be opened (and a FIFO must not block us).
class SkinFile {
public:
    explicit SkinFile(const std::string& path);
    ~SkinFile();
    SkinFile(const SkinFile&) = delete;
    SkinFile& operator=(const SkinFile&) = delete;
    FILE* get() const { return file; }

private:
    FILE* file = nullptr;
};

// Where the decoder puts the picture.
class SkinPixels {
public:
    virtual ~SkinPixels() = default;
    // The picture's size, once known (and within the size rule); false when there is no
    // memory for it.
    virtual bool start(int width, int height) = 0;
    // Where row y goes: width pixels of 0xffRRGGBB. Rows come once each, top to bottom.
    virtual uint32_t* row(int y) = 0;
};

// Decodes the JPEG picture that file holds (read from where it stands) into pixels; path
// names it in the errors. Throws for a broken, truncated or hostile picture (more than 100
// progressive scans), one that is too large, and when pixels has no memory for it.
void decodeJpegSkin(const std::string& path, FILE* file, SkinPixels& pixels);

// A JPEG skin decoded without the toolkit: width x height pixels of 0xffRRGGBB, row by row.
struct SkinPicture {
    std::string path; // the file it was decoded from
    int width = 0;
    int height = 0;
    std::vector<uint32_t> pixels;
};

// True when LoadSkin(path) is sure to load without an error: an extension that loads nothing,
// or a JPEG that decodes completely, whose picture decoded then receives (it is left as it is
// otherwise). False for a skin that fails, and for a ".bmp", which only the toolkit's reader
// can judge.
bool skinLoadsSurely(const std::string& path, std::optional<SkinPicture>& decoded);
bool skinLoadsSurely(const std::string& path);
