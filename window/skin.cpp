// The skin loader. JPEG pictures are decoded by libjpeg at full scale (skin_file.h), BMP
// pictures by the toolkit's BMP reader. Either way the picture's size is read from its header
// and checked before any pixel memory is taken, and the caller's bitmap is replaced only by a
// picture that decoded completely. Every error names the file.

#include "window/skin.h"

#include "window/skin_file.h"

#include <QBuffer>
#include <QFile>
#include <QImageReader>
#include <QString>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <optional>
#include <stdexcept>
#include <sys/stat.h>
#include <unistd.h>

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

// path names the picture in the errors; file is read from where it stands.
QImage loadJpeg(const std::string& path, FILE* file) {
    QImage picture;
    ImagePixels pixels(picture);
    DecodeJpegSkin(path, file, pixels);
    return picture;
}

QImage loadBmp(const std::string& path, QIODevice& device) {
    QImageReader reader(&device, "bmp");
    const QSize size = reader.size();
    if (size.isValid())
        CheckSkinSize(path, size.width(), size.height());
    QImage picture;
    if (!reader.read(&picture))
        FailCannotLoadSkin(path, reader.errorString().toStdString());
    return picture.convertToFormat(QImage::Format_RGB32);
}

// The whole of file (open at any place) when it has at most maxBytes; nullopt when it has more
// or cannot be read.
std::optional<std::string> wholeFile(FILE* file, size_t maxBytes) {
    const int fd = ::fileno(file);
    struct stat status {};
    if (fd < 0 || ::fstat(fd, &status) != 0 || status.st_size < 0 ||
        static_cast<uint64_t>(status.st_size) > maxBytes)
        return std::nullopt;
    std::string bytes(static_cast<size_t>(status.st_size), '\0');
    size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t n =
            ::pread(fd, bytes.data() + done, bytes.size() - done, static_cast<off_t>(done));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return std::nullopt;
        done += static_cast<size_t>(n);
    }
    return bytes;
}

// LoadSkin's work; keep, when given, receives the file's bytes after a decoded picture.
void loadSkin(const std::string& path, QImage& bitmap, std::optional<SkinFileBytes>* keep,
              size_t maxBytes) {
    const std::string extension = SkinExtension(path);
    if (extension != ".jpg" && extension != ".bmp")
        return;
    SkinFile file(path);
    QImage picture;
    if (extension == ".jpg") {
        picture = loadJpeg(path, file.get());
    } else {
        QFile device;
        if (!device.open(file.get(), QIODevice::ReadOnly))
            FailCannotOpenSkin(path);
        picture = loadBmp(path, device);
    }
    if (keep) {
        if (std::optional<std::string> bytes = wholeFile(file.get(), maxBytes))
            *keep = SkinFileBytes{path, std::move(*bytes)};
    }
    bitmap = std::move(picture);
}

} // namespace

void LoadSkin(const std::string& path, QImage& bitmap) {
    loadSkin(path, bitmap, nullptr, 0);
}

void LoadSkin(const std::string& path, QImage& bitmap, std::optional<SkinFileBytes>& kept,
              size_t maxBytes) {
    loadSkin(path, bitmap, &kept, maxBytes);
}

void DecodeSkin(const SkinFileBytes& file, QImage& bitmap) {
    const std::string extension = SkinExtension(file.path);
    if (extension == ".jpg") {
        // A stream over the bytes, read by the same decoder as the file was.
        std::string bytes = file.bytes;
        FILE* const stream = ::fmemopen(bytes.data(), bytes.size(), "rb");
        if (stream == nullptr)
            FailCannotOpenSkin(file.path);
        QImage picture;
        try {
            picture = loadJpeg(file.path, stream);
        } catch (...) {
            std::fclose(stream);
            throw;
        }
        std::fclose(stream);
        bitmap = std::move(picture);
    } else if (extension == ".bmp") {
        QByteArray bytes = QByteArray::fromStdString(file.bytes);
        QBuffer device(&bytes);
        device.open(QIODevice::ReadOnly);
        bitmap = loadBmp(file.path, device);
    }
}
