// The skin loader. JPEG pictures are decoded by libjpeg at full scale, BMP pictures by the
// toolkit's BMP reader. Either way the picture's size is read from its header and checked
// before any pixel memory is taken, the work of a progressive JPEG is bounded by its number of
// scans, and the caller's bitmap is replaced only by a picture that decoded completely. Every
// error names the file.

#include "window/skin.h"

#include <QBuffer>
#include <QFile>
#include <QImageReader>
#include <QString>
#include <QSysInfo>
#include <cerrno>
#include <csetjmp>
#include <cstdint>
#include <cstdio>
#include <dlfcn.h>
#include <fcntl.h>
#include <optional>
#include <stdexcept>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

// jpeglib.h needs FILE and size_t declared first.
#include <jerror.h>
#include <jpeglib.h>

namespace {

// A skin larger than this is refused: a tiny file may claim a picture of gigabytes.
constexpr int64_t kMaxSkinPixels = 64'000'000;

// A progressive JPEG is decoded once per scan. Encoders write about ten; a megabyte of repeated
// scans would keep the decoder busy for a minute.
constexpr int kMaxJpegScans = 100;

std::string lowerCaseExtension(const std::string& path) {
    const size_t slash = path.rfind('/');
    const size_t nameStart = slash == std::string::npos ? 0 : slash + 1;
    const size_t dot = path.rfind('.');
    if (dot == std::string::npos || dot < nameStart)
        return {};
    std::string extension = path.substr(dot);
    for (char& c : extension)
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
    return extension;
}

[[noreturn]] void failCannotOpen(const std::string& path) {
    throw std::runtime_error("Cannot open file " + path);
}

[[noreturn]] void failCannotLoad(const std::string& path, const std::string& why) {
    throw std::runtime_error("Cannot load the picture " + path + ": " + why);
}

void checkPictureSize(const std::string& path, int64_t width, int64_t height) {
    if (width * height > kMaxSkinPixels)
        throw std::runtime_error("The picture " + path + " is too large (" + std::to_string(width) +
                                 " x " + std::to_string(height) +
                                 " pixels; a skin may have at most 64 megapixels)");
}

// The skin file, opened for reading. Only a regular file counts: a folder or a FIFO that
// happens to carry a picture's extension cannot be opened (and a FIFO must not block us).
class SkinFile {
public:
    explicit SkinFile(const std::string& path) {
        const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
        if (fd < 0)
            failCannotOpen(path);
        struct stat status {};
        if (::fstat(fd, &status) != 0 || !S_ISREG(status.st_mode)) {
            ::close(fd);
            failCannotOpen(path);
        }
        ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
        file = ::fdopen(fd, "rb");
        if (file == nullptr) {
            ::close(fd);
            failCannotOpen(path);
        }
    }
    ~SkinFile() { std::fclose(file); }
    SkinFile(const SkinFile&) = delete;
    SkinFile& operator=(const SkinFile&) = delete;
    FILE* get() const { return file; }

private:
    FILE* file = nullptr;
};

// libjpeg reports fatal errors through error_exit, which must not return: it jumps back to
// the setjmp in decodeJpeg with the decoder's message kept here.
struct JpegErrorManager {
    jpeg_error_mgr pub;
    std::jmp_buf jump;
    char message[JMSG_LENGTH_MAX];
};

extern "C" void onJpegError(j_common_ptr cinfo) {
    auto* manager = reinterpret_cast<JpegErrorManager*>(cinfo->err);
    (*cinfo->err->format_message)(cinfo, manager->message);
    std::longjmp(manager->jump, 1);
}

// Warnings are dropped (the program writes no diagnostics), except those that say pixels
// are missing or garbled, or that the scans do not build the picture up in order: such a file
// is a broken or hostile picture, not one to show half grey.
extern "C" void onJpegMessage(j_common_ptr cinfo, int level) {
    if (level >= 0)
        return;
    const int code = cinfo->err->msg_code;
    if (code == JWRN_JPEG_EOF || code == JWRN_HIT_MARKER || code == JWRN_HUFF_BAD_CODE ||
        code == JWRN_BOGUS_PROGRESSION)
        onJpegError(cinfo);
}

// Called by the decoder as it works through the input; stops it past the scan limit.
extern "C" void onJpegProgress(j_common_ptr cinfo) {
    if (!cinfo->is_decompressor)
        return;
    const auto* dinfo = reinterpret_cast<j_decompress_ptr>(cinfo);
    if (dinfo->input_scan_number <= kMaxJpegScans)
        return;
    auto* manager = reinterpret_cast<JpegErrorManager*>(cinfo->err);
    std::snprintf(manager->message, sizeof manager->message,
                  "more than %d scans in a progressive JPEG", kMaxJpegScans);
    std::longjmp(manager->jump, 1);
}

// The decoder's library, loaded for one decoding and unloaded after it: a program that shows
// its skin only now and then, and plays hidden for hours meanwhile, keeps no decoder mapped.
class JpegLibrary {
public:
    JpegLibrary() {
        handle = ::dlopen(kSoname, RTLD_NOW | RTLD_LOCAL);
        if (handle == nullptr) {
            const char* why = ::dlerror();
            error = why ? why : kSoname;
            return;
        }
        if (!(find(std_error, "jpeg_std_error") && find(create, "jpeg_CreateDecompress") &&
              find(destroy, "jpeg_destroy_decompress") && find(stdio_src, "jpeg_stdio_src") &&
              find(read_header, "jpeg_read_header") &&
              find(start_decompress, "jpeg_start_decompress") &&
              find(read_scanlines, "jpeg_read_scanlines") &&
              find(finish_decompress, "jpeg_finish_decompress")))
            error = std::string("no ") + missing + " in " + kSoname;
    }
    ~JpegLibrary() {
        if (handle != nullptr)
            ::dlclose(handle);
    }
    JpegLibrary(const JpegLibrary&) = delete;
    JpegLibrary& operator=(const JpegLibrary&) = delete;

    // Empty when every function below was found.
    std::string error;
    decltype(&::jpeg_std_error) std_error = nullptr;
    decltype(&::jpeg_CreateDecompress) create = nullptr;
    decltype(&::jpeg_destroy_decompress) destroy = nullptr;
    decltype(&::jpeg_stdio_src) stdio_src = nullptr;
    decltype(&::jpeg_read_header) read_header = nullptr;
    decltype(&::jpeg_start_decompress) start_decompress = nullptr;
    decltype(&::jpeg_read_scanlines) read_scanlines = nullptr;
    decltype(&::jpeg_finish_decompress) finish_decompress = nullptr;

private:
    // The library these headers describe (libjpeg-turbo's soname follows the API version).
#if JPEG_LIB_VERSION >= 80
    static constexpr const char* kSoname = "libjpeg.so.8";
#elif JPEG_LIB_VERSION >= 70
    static constexpr const char* kSoname = "libjpeg.so.7";
#else
    static constexpr const char* kSoname = "libjpeg.so.62";
#endif

    template <typename Function> bool find(Function& function, const char* name) {
        function = reinterpret_cast<Function>(::dlsym(handle, name));
        if (function == nullptr)
            missing = name;
        return function != nullptr;
    }

    void* handle = nullptr;
    const char* missing = "";
};

class JpegDecompressor {
public:
    // library is loaded (its error is empty) and outlives the decompressor.
    explicit JpegDecompressor(const JpegLibrary& library) : jpeg(library) {
        cinfo.err = jpeg.std_error(&errors.pub);
        errors.pub.error_exit = onJpegError;
        errors.pub.emit_message = onJpegMessage;
        errors.message[0] = '\0';
        jpeg.create(&cinfo, JPEG_LIB_VERSION, sizeof(jpeg_decompress_struct));
        progress.progress_monitor = onJpegProgress;
        cinfo.progress = &progress;
    }
    ~JpegDecompressor() { jpeg.destroy(&cinfo); }
    JpegDecompressor(const JpegDecompressor&) = delete;
    JpegDecompressor& operator=(const JpegDecompressor&) = delete;

    const JpegLibrary& jpeg;
    jpeg_decompress_struct cinfo{};
    JpegErrorManager errors{};
    jpeg_progress_mgr progress{};
};

enum class JpegResult { Decoded, Failed, TooLarge, OutOfMemory };

// QImage::Format_RGB32 holds 0xffRRGGBB in native byte order.
constexpr J_COLOR_SPACE kRgb32ColourSpace =
    QSysInfo::ByteOrder == QSysInfo::LittleEndian ? JCS_EXT_BGRA : JCS_EXT_ARGB;

QRgb cmykToRgb(const JSAMPLE* p, bool adobeInverted) {
    // Adobe's files store the inks inverted (255 is no ink); that is what nearly every
    // CMYK JPEG in the wild is.
    const int c = adobeInverted ? p[0] : 255 - p[0];
    const int m = adobeInverted ? p[1] : 255 - p[1];
    const int y = adobeInverted ? p[2] : 255 - p[2];
    const int k = adobeInverted ? p[3] : 255 - p[3];
    return qRgb(c * k / 255, m * k / 255, y * k / 255);
}

// Only objects without destructors live in this frame between setjmp and a possible
// longjmp; everything that owns memory belongs to the caller.
JpegResult decodeJpeg(JpegDecompressor& decoder, FILE* file, QImage& picture,
                      std::vector<JSAMPLE>& cmykRow, int64_t& width, int64_t& height) {
    jpeg_decompress_struct& cinfo = decoder.cinfo;
    const JpegLibrary& jpeg = decoder.jpeg;
    if (setjmp(decoder.errors.jump))
        return JpegResult::Failed;
    jpeg.stdio_src(&cinfo, file);
    jpeg.read_header(&cinfo, TRUE);
    width = cinfo.image_width;
    height = cinfo.image_height;
    if (width * height > kMaxSkinPixels)
        return JpegResult::TooLarge;
    const bool cmyk = cinfo.jpeg_color_space == JCS_CMYK || cinfo.jpeg_color_space == JCS_YCCK;
    cinfo.out_color_space = cmyk ? JCS_CMYK : kRgb32ColourSpace;
    cinfo.scale_num = 1;
    cinfo.scale_denom = 1;
    jpeg.start_decompress(&cinfo);
    picture = QImage(static_cast<int>(cinfo.output_width), static_cast<int>(cinfo.output_height),
                     QImage::Format_RGB32);
    if (picture.isNull())
        return JpegResult::OutOfMemory;
    if (cmyk)
        cmykRow.resize(static_cast<size_t>(cinfo.output_width) * 4);
    while (cinfo.output_scanline < cinfo.output_height) {
        const int y = static_cast<int>(cinfo.output_scanline);
        JSAMPROW row = cmyk ? cmykRow.data() : picture.scanLine(y);
        jpeg.read_scanlines(&cinfo, &row, 1);
        if (cmyk) {
            auto* out = reinterpret_cast<QRgb*>(picture.scanLine(y));
            for (JDIMENSION x = 0; x < cinfo.output_width; ++x)
                out[x] = cmykToRgb(&cmykRow[x * 4], cinfo.saw_Adobe_marker);
        }
    }
    jpeg.finish_decompress(&cinfo);
    return JpegResult::Decoded;
}

// path names the picture in the errors; file is read from where it stands.
QImage loadJpeg(const std::string& path, FILE* file) {
    const JpegLibrary library;
    if (!library.error.empty())
        failCannotLoad(path, library.error);
    JpegDecompressor decoder(library);
    QImage picture;
    std::vector<JSAMPLE> cmykRow;
    int64_t width = 0;
    int64_t height = 0;
    switch (decodeJpeg(decoder, file, picture, cmykRow, width, height)) {
    case JpegResult::Decoded:
        return picture;
    case JpegResult::Failed:
        failCannotLoad(path, decoder.errors.message);
    case JpegResult::TooLarge:
        checkPictureSize(path, width, height);
        break;
    case JpegResult::OutOfMemory:
        break;
    }
    throw std::runtime_error("Not enough memory to load the picture " + path);
}

QImage loadBmp(const std::string& path, QIODevice& device) {
    QImageReader reader(&device, "bmp");
    const QSize size = reader.size();
    if (size.isValid())
        checkPictureSize(path, size.width(), size.height());
    QImage picture;
    if (!reader.read(&picture))
        failCannotLoad(path, reader.errorString().toStdString());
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
    const std::string extension = lowerCaseExtension(path);
    if (extension != ".jpg" && extension != ".bmp")
        return;
    SkinFile file(path);
    QImage picture;
    if (extension == ".jpg") {
        picture = loadJpeg(path, file.get());
    } else {
        QFile device;
        if (!device.open(file.get(), QIODevice::ReadOnly))
            failCannotOpen(path);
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
    const std::string extension = lowerCaseExtension(file.path);
    if (extension == ".jpg") {
        // A stream over the bytes, read by the same decoder as the file was.
        std::string bytes = file.bytes;
        FILE* const stream = ::fmemopen(bytes.data(), bytes.size(), "rb");
        if (stream == nullptr)
            failCannotOpen(file.path);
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
