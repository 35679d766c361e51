// The skin loader. JPEG pictures are decoded by libjpeg at full scale (skin_file.h), BMP
// pictures by the toolkit's BMP reader. Either way the picture's size is read from its header
// and checked before any pixel memory is taken, and the caller's bitmap is replaced only by a
// picture that decoded completely. Every error names the file.

#include "window/skin.h"

#include "window/skin_file.h"

#include <QFile>
#include <QImageReader>
#include <QString>
#include <stdexcept>

namespace {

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

QImage loadJpeg(const std::string& path) {
    SkinFile file(path);
    QImage picture;
    ImagePixels pixels(picture);
    DecodeJpegSkin(path, file.get(), pixels);
    return picture;
}

QImage loadBmp(const std::string& path) {
    SkinFile file(path);
    QFile device;
    if (!device.open(file.get(), QIODevice::ReadOnly))
        FailCannotOpenSkin(path);
    QImageReader reader(&device, "bmp");
    const QSize size = reader.size();
    if (size.isValid())
        CheckSkinSize(path, size.width(), size.height());
    QImage picture;
    if (!reader.read(&picture))
        FailCannotLoadSkin(path, reader.errorString().toStdString());
    return picture.convertToFormat(QImage::Format_RGB32);
}

} // namespace

void LoadSkin(const std::string& path, QImage& bitmap) {
    const std::string extension = SkinExtension(path);
    if (extension == ".jpg")
        bitmap = loadJpeg(path);
    else if (extension == ".bmp")
        bitmap = loadBmp(path);
}
