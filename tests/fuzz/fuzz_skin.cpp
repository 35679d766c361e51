// The skin loader against arbitrary pictures: it loads a picture within the size limit or
// fails with a message, and on failure the bitmap is left exactly as it was. A JPEG picture
// that loaded is the very picture start-up's check decodes, and one that fails fails the check.

#include "fuzz_support.h"
#include "gui/main_window/skin.h"

#include <QColor>
#include <QImage>
#include <optional>
#include <stdexcept>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0)
        return 0;
    // The first byte chooses the decoder, the rest is the file.
    const std::string path = fuzz_support::scratchFile(data[0] & 1 ? "skin.bmp" : "skin.jpg");
    fuzz_support::writeTestFile(path, {reinterpret_cast<const char*>(data) + 1, size - 1});

    QImage previous(3, 2, QImage::Format_RGB32);
    previous.fill(QColor(1, 2, 3));
    QImage bitmap = previous;
    const bool jpeg = !(data[0] & 1);
    std::optional<SkinPicture> decoded;
    const bool surely = skinLoadsSurely(path, decoded);
    try {
        LoadSkin(path, bitmap);
    } catch (const std::runtime_error& error) {
        FUZZ_CHECK(bitmap == previous);
        FUZZ_CHECK(std::string(error.what()).find(path) != std::string::npos);
        FUZZ_CHECK(!surely && !decoded);
        return 0;
    }
    FUZZ_CHECK(!bitmap.isNull());
    FUZZ_CHECK(static_cast<long long>(bitmap.width()) * bitmap.height() <= 64'000'000);
    FUZZ_CHECK(decoded.has_value() == jpeg);
    if (!decoded)
        return 0;
    FUZZ_CHECK(skinImage(std::move(*decoded)) == bitmap);
    return 0;
}
