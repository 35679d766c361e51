// The skin file and the JPEG decoder. The picture's size is read from its header and checked
// before any pixel memory is taken, and the work of a progressive JPEG is bounded by its number
// of scans.

#include "player/own_files/skin_file.h"

#include "player/platform/folder_path.h"

#include <csetjmp>
#include <fcntl.h>
#include <new>
#include <stdexcept>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>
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

class JpegDecompressor {
public:
    JpegDecompressor() {
        cinfo.err = jpeg_std_error(&errors.pub);
        errors.pub.error_exit = onJpegError;
        errors.pub.emit_message = onJpegMessage;
        errors.message[0] = '\0';
        jpeg_create_decompress(&cinfo);
        progress.progress_monitor = onJpegProgress;
        cinfo.progress = &progress;
    }
    ~JpegDecompressor() { jpeg_destroy_decompress(&cinfo); }
    JpegDecompressor(const JpegDecompressor&) = delete;
    JpegDecompressor& operator=(const JpegDecompressor&) = delete;

    jpeg_decompress_struct cinfo{};
    JpegErrorManager errors{};
    jpeg_progress_mgr progress{};
};

enum class JpegResult { Decoded, Failed, TooLarge, OutOfMemory };

// 0xffRRGGBB in native byte order.
constexpr J_COLOR_SPACE kRgb32ColourSpace =
    __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__ ? JCS_EXT_BGRA : JCS_EXT_ARGB;

uint32_t cmykToRgb(const JSAMPLE* p, bool adobeInverted) {
    // Adobe's files store the inks inverted (255 is no ink); that is what nearly every
    // CMYK JPEG in the wild is.
    const uint32_t c = adobeInverted ? p[0] : 255 - p[0];
    const uint32_t m = adobeInverted ? p[1] : 255 - p[1];
    const uint32_t y = adobeInverted ? p[2] : 255 - p[2];
    const uint32_t k = adobeInverted ? p[3] : 255 - p[3];
    return 0xff000000u | (c * k / 255) << 16 | (m * k / 255) << 8 | (y * k / 255);
}

// Only objects without destructors live in this frame between setjmp and a possible
// longjmp; everything that owns memory belongs to the caller.
JpegResult decodeJpeg(JpegDecompressor& decoder, FILE* file, SkinPixels& pixels,
                      std::vector<JSAMPLE>& cmykRow, int64_t& width, int64_t& height) {
    jpeg_decompress_struct& cinfo = decoder.cinfo;
    if (setjmp(decoder.errors.jump))
        return JpegResult::Failed;
    jpeg_stdio_src(&cinfo, file);
    jpeg_read_header(&cinfo, TRUE);
    width = cinfo.image_width;
    height = cinfo.image_height;
    if (width * height > kMaxSkinPixels)
        return JpegResult::TooLarge;
    const bool cmyk = cinfo.jpeg_color_space == JCS_CMYK || cinfo.jpeg_color_space == JCS_YCCK;
    cinfo.out_color_space = cmyk ? JCS_CMYK : kRgb32ColourSpace;
    cinfo.scale_num = 1;
    cinfo.scale_denom = 1;
    jpeg_start_decompress(&cinfo);
    if (!pixels.start(static_cast<int>(cinfo.output_width), static_cast<int>(cinfo.output_height)))
        return JpegResult::OutOfMemory;
    if (cmyk)
        cmykRow.resize(static_cast<size_t>(cinfo.output_width) * 4);
    while (cinfo.output_scanline < cinfo.output_height) {
        uint32_t* out = pixels.row(static_cast<int>(cinfo.output_scanline));
        JSAMPROW row = cmyk ? cmykRow.data() : reinterpret_cast<JSAMPROW>(out);
        jpeg_read_scanlines(&cinfo, &row, 1);
        if (cmyk) {
            for (JDIMENSION x = 0; x < cinfo.output_width; ++x)
                out[x] = cmykToRgb(&cmykRow[x * 4], cinfo.saw_Adobe_marker);
        }
    }
    jpeg_finish_decompress(&cinfo);
    return JpegResult::Decoded;
}

// Rows into a SkinPicture.
class PicturePixels : public SkinPixels {
public:
    explicit PicturePixels(SkinPicture& picture) : picture(picture) {}
    bool start(int width, int height) override {
        try {
            picture.pixels.assign(static_cast<size_t>(width) * static_cast<size_t>(height), 0);
        } catch (const std::bad_alloc&) {
            return false;
        }
        picture.width = width;
        picture.height = height;
        return true;
    }
    uint32_t* row(int y) override {
        return picture.pixels.data() + static_cast<size_t>(y) * static_cast<size_t>(picture.width);
    }

private:
    SkinPicture& picture;
};

} // namespace

std::string skinExtension(const std::string& path) {
    const std::string name = kestrune::platform::fileNameOf(path);
    const size_t dot = name.rfind('.');
    if (dot == std::string::npos)
        return {};
    std::string extension = name.substr(dot);
    for (char& c : extension)
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
    return extension;
}

void failCannotOpenSkin(const std::string& path) {
    throw std::runtime_error("Cannot open file " + path);
}

void failCannotLoadSkin(const std::string& path, const std::string& why) {
    throw std::runtime_error("Cannot load the picture " + path + ": " + why);
}

void checkSkinSize(const std::string& path, int64_t width, int64_t height) {
    if (width * height > kMaxSkinPixels)
        throw std::runtime_error("The picture " + path + " is too large (" + std::to_string(width) +
                                 " x " + std::to_string(height) +
                                 " pixels; a skin may have at most 64 megapixels)");
}

SkinFile::SkinFile(const std::string& path) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0)
        failCannotOpenSkin(path);
    struct stat status {};
    if (::fstat(fd, &status) != 0 || !S_ISREG(status.st_mode)) {
        ::close(fd);
        failCannotOpenSkin(path);
    }
    ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
    file = ::fdopen(fd, "rb");
    if (file == nullptr) {
        ::close(fd);
        failCannotOpenSkin(path);
    }
}

SkinFile::~SkinFile() {
    std::fclose(file);
}

void decodeJpegSkin(const std::string& path, FILE* file, SkinPixels& pixels) {
    JpegDecompressor decoder;
    std::vector<JSAMPLE> cmykRow;
    int64_t width = 0;
    int64_t height = 0;
    switch (decodeJpeg(decoder, file, pixels, cmykRow, width, height)) {
    case JpegResult::Decoded:
        return;
    case JpegResult::Failed:
        failCannotLoadSkin(path, decoder.errors.message);
    case JpegResult::TooLarge:
        checkSkinSize(path, width, height);
        break;
    case JpegResult::OutOfMemory:
        break;
    }
    throw std::runtime_error("Not enough memory to load the picture " + path);
}

bool skinLoadsSurely(const std::string& path, std::optional<SkinPicture>& decoded) {
    const std::string extension = skinExtension(path);
    if (extension == ".bmp")
        return false;
    if (extension != ".jpg")
        return true;
    try {
        SkinFile file(path);
        SkinPicture picture;
        picture.path = path;
        PicturePixels pixels(picture);
        decodeJpegSkin(path, file.get(), pixels);
        decoded = std::move(picture);
        return true;
    } catch (const std::exception&) {
        return false;
    }
}

bool skinLoadsSurely(const std::string& path) {
    std::optional<SkinPicture> decoded;
    return skinLoadsSurely(path, decoded);
}
