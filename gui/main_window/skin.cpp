// The skin loader. JPEG pictures are decoded by libjpeg at full scale (skin_file.h), BMP
// pictures by the toolkit's BMP reader. Either way the picture's size is read from its header
// and checked before any pixel memory is taken, and the caller's bitmap is replaced only by a
// picture that decoded completely. Every error names the file.

#include "gui/main_window/skin.h"

#include "player/own_files/skin_file.h"

#include <QFile>
#include <QImageReader>
#include <QString>
#include <cstdint>
#include <cstdio>
#include <stdexcept>
#include <utility>
#include <vector>

namespace {

// Sides beyond this are left to the size rule (and keep bmpRowsMissing's sums in range).
constexpr int64_t kMaxBmpSide = 1'000'000'000;

// Rows straight into a QImage of Format_RGB32 (0xffRRGGBB, as the decoder writes them).
class ImagePixels : public SkinPixels {
public:
    explicit ImagePixels(QImage& picture) : picture(picture) {}
    bool start(int width, int height) override {
        picture = QImage(width, height, QImage::Format_RGB32);
        return !picture.isNull();
    }
    uint32_t* row(int y) override { return reinterpret_cast<uint32_t*>(picture.scanLine(y)); }

private:
    QImage& picture;
};

// path names the picture in the errors; file is read from where it stands.
QImage loadJpeg(const std::string& path, FILE* file) {
    QImage picture;
    ImagePixels pixels(picture);
    decodeJpegSkin(path, file, pixels);
    return picture;
}

// An uncompressed BMP must hold its header and every row the header claims: the reader stops
// at the file's end and leaves what it did not read as whatever the memory held. device is at
// the file's start; compressed pictures are left to the reader. True when something is
// missing.
bool bmpRowsMissing(QIODevice& device) {
    constexpr int kFileHeaderBytes = 14;
    constexpr int kCoreHeaderBytes = 12; // the oldest header; any other is read as of 40 bytes
    constexpr int kInfoHeaderBytes = 40;
    const QByteArray head = device.peek(kFileHeaderBytes + kInfoHeaderBytes);
    if (!head.startsWith("BM"))
        return false;
    if (head.size() < kFileHeaderBytes + 4)
        return true;
    const auto byte = [&](int at) { return static_cast<uint32_t>(static_cast<uint8_t>(head[at])); };
    const auto u16 = [&](int at) { return byte(at) | byte(at + 1) << 8; };
    const auto u32 = [&](int at) { return u16(at) | u16(at + 2) << 16; };
    const int64_t offset = u32(10);
    const bool core = u32(14) == kCoreHeaderBytes;
    if (head.size() < kFileHeaderBytes + (core ? kCoreHeaderBytes : kInfoHeaderBytes))
        return true;
    int64_t width = 0;
    int64_t height = 0;
    uint32_t bits = 0;
    uint32_t compression = 0; // none
    if (core) {
        width = u16(18);
        height = u16(20);
        bits = u16(24);
    } else {
        width = static_cast<int32_t>(u32(18));
        height = static_cast<int32_t>(u32(22));
        height = height < 0 ? -height : height; // rows top down
        bits = u16(28);
        compression = u32(30);
    }
    // None, bit fields, alpha bit fields: rows of a fixed size.
    if (compression != 0 && compression != 3 && compression != 6)
        return false;
    if (width <= 0 || width > kMaxBmpSide || height > kMaxBmpSide || bits == 0 || bits > 32)
        return false;
    const int64_t rowBytes = (width * bits + 31) / 32 * 4;
    return offset + rowBytes * height > device.size();
}

QImage loadBmp(const std::string& path, QIODevice& device) {
    const bool rowsMissing = bmpRowsMissing(device);
    QImageReader reader(&device, "bmp");
    const QSize size = reader.size();
    if (size.isValid())
        checkSkinSize(path, size.width(), size.height());
    if (rowsMissing)
        failCannotLoadSkin(path, "the file ends before its pixels do");
    // Made and cleared here, so that whatever the reader leaves out of an odd picture is black
    // rather than what the memory held (it fills a picture of the size and format it reads).
    QImage picture;
    if (size.isValid() && reader.imageFormat() != QImage::Format_Invalid) {
        picture = QImage(size, reader.imageFormat());
        if (picture.isNull())
            throw std::runtime_error("Not enough memory to load the picture " + path);
        picture.fill(0);
    }
    if (!reader.read(&picture))
        failCannotLoadSkin(path, reader.errorString().toStdString());
    return picture.convertToFormat(QImage::Format_RGB32);
}

} // namespace

void LoadSkin(const std::string& path, QImage& bitmap) {
    const std::string extension = skinExtension(path);
    if (extension != ".jpg" && extension != ".bmp")
        return;
    SkinFile file(path);
    QImage picture;
    if (extension == ".jpg") {
        picture = loadJpeg(path, file.get());
    } else {
        QFile device;
        if (!device.open(file.get(), QIODevice::ReadOnly))
            failCannotOpenSkin(path);
        picture = loadBmp(path, device);
    }
    bitmap = std::move(picture);
}

void checkSkinUsable(const std::string& path) {
    if (path.empty())
        return;
    const std::string extension = skinExtension(path);
    if (extension != ".jpg" && extension != ".bmp")
        throw std::runtime_error("Cannot use the picture " + path +
                                 " as the skin: only .jpg and .bmp pictures can be skins");
    QImage picture;
    LoadSkin(path, picture);
}

QImage skinImage(SkinPicture&& picture) {
    if (picture.width <= 0 || picture.height <= 0 ||
        picture.pixels.size() != static_cast<size_t>(picture.width) * picture.height)
        return QImage();
    auto* pixels = new std::vector<uint32_t>(std::move(picture.pixels));
    return QImage(
        reinterpret_cast<uchar*>(pixels->data()), picture.width, picture.height,
        static_cast<qsizetype>(picture.width) * 4, QImage::Format_RGB32,
        [](void* owned) { delete static_cast<std::vector<uint32_t>*>(owned); }, pixels);
}
