// LoadSkin: which paths load, what they load, and how broken or hostile files fail; and
// skinLoadsSurely, the check made without the toolkit before start-up loads the windows, which
// must never call a skin good that LoadSkin would refuse.

#include "player/own_files/skin_file.h"
#include "gui/main_window/skin.h"

#include <QBuffer>
#include <QByteArray>
#include <QColor>
#include <QImage>
#include <QTemporaryDir>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <functional>
#include <gtest/gtest.h>
#include <jpeglib.h>
#include <optional>
#include <stdexcept>
#include <string>
#include <sys/stat.h>
#include <utility>
#include <vector>

namespace {

QColor kLeft(200, 40, 30);
QColor kRight(20, 60, 220);

// A picture that is kLeft in its left half and kRight in its right half, so that a decoder
// that mixes up rows, columns or channels shows.
QImage twoColourPicture(int w, int h) {
    QImage picture(w, h, QImage::Format_RGB32);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            picture.setPixelColor(x, y, x < w / 2 ? kLeft : kRight);
    return picture;
}

// Encodes with libjpeg: components 3 (RGB), 1 (grey) or 4 (CMYK, Adobe's inverted inks).
// With scans, a progressive JPEG of those scans (colour only; empty: the usual progression).
std::string encodeJpeg(const QImage& picture, int components,
                       const std::vector<jpeg_scan_info>* scans = nullptr) {
    jpeg_compress_struct cinfo{};
    jpeg_error_mgr errors{};
    cinfo.err = jpeg_std_error(&errors);
    jpeg_create_compress(&cinfo);
    unsigned char* buffer = nullptr;
    unsigned long size = 0;
    jpeg_mem_dest(&cinfo, &buffer, &size);
    cinfo.image_width = picture.width();
    cinfo.image_height = picture.height();
    cinfo.input_components = components;
    cinfo.in_color_space = components == 3 ? JCS_RGB : components == 1 ? JCS_GRAYSCALE : JCS_CMYK;
    jpeg_set_defaults(&cinfo);
    jpeg_set_quality(&cinfo, 100, TRUE);
    if (scans) {
        jpeg_simple_progression(&cinfo);
        if (!scans->empty()) {
            cinfo.scan_info = scans->data();
            cinfo.num_scans = static_cast<int>(scans->size());
        }
    }
    jpeg_start_compress(&cinfo, TRUE);
    std::vector<JSAMPLE> row(static_cast<size_t>(picture.width()) * components);
    while (cinfo.next_scanline < cinfo.image_height) {
        const int y = static_cast<int>(cinfo.next_scanline);
        for (int x = 0; x < picture.width(); ++x) {
            const QColor c = picture.pixelColor(x, y);
            JSAMPLE* p = &row[static_cast<size_t>(x) * components];
            if (components == 3) {
                p[0] = c.red();
                p[1] = c.green();
                p[2] = c.blue();
            } else if (components == 1) {
                p[0] = qGray(c.rgb());
            } else {
                const int k = std::max({c.red(), c.green(), c.blue()});
                p[0] = k == 0 ? 0 : c.red() * 255 / k; // inverted inks: 255 - ink
                p[1] = k == 0 ? 0 : c.green() * 255 / k;
                p[2] = k == 0 ? 0 : c.blue() * 255 / k;
                p[3] = k;
            }
        }
        JSAMPROW rows[1] = {row.data()};
        jpeg_write_scanlines(&cinfo, rows, 1);
    }
    jpeg_finish_compress(&cinfo);
    jpeg_destroy_compress(&cinfo);
    std::string bytes(reinterpret_cast<char*>(buffer), size);
    std::free(buffer);
    return bytes;
}

std::string encodeBmp(const QImage& picture) {
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    picture.save(&buffer, "BMP");
    return bytes.toStdString();
}

// A valid JPEG whose frame header (SOF0) claims width x height pixels.
std::string jpegClaiming(int width, int height) {
    std::string bytes = encodeJpeg(twoColourPicture(8, 8), 3);
    const size_t sof = bytes.find("\xFF\xC0", 2);
    EXPECT_NE(sof, std::string::npos);
    // marker (2), length (2), precision (1), height (2), width (2)
    bytes[sof + 5] = static_cast<char>(height >> 8);
    bytes[sof + 6] = static_cast<char>(height & 0xFF);
    bytes[sof + 7] = static_cast<char>(width >> 8);
    bytes[sof + 8] = static_cast<char>(width & 0xFF);
    return bytes;
}

// A 54-byte BMP header claiming width x height pixels of 24 bits, with no pixels after it.
std::string bmpHeaderClaiming(int width, int height) {
    std::string bytes(54, '\0');
    auto put32 = [&bytes](size_t at, uint32_t v) {
        for (int i = 0; i < 4; ++i)
            bytes[at + i] = static_cast<char>((v >> (8 * i)) & 0xFF);
    };
    bytes[0] = 'B';
    bytes[1] = 'M';
    put32(2, 54);
    put32(10, 54);
    put32(14, 40);
    put32(18, static_cast<uint32_t>(width));
    put32(22, static_cast<uint32_t>(height));
    bytes[26] = 1;  // planes
    bytes[28] = 24; // bits per pixel
    return bytes;
}

// A valid progressive script of many scans: the DC of all three components, then each AC
// coefficient of each component in a scan of its own (1 + 3 x 63 scans).
std::vector<jpeg_scan_info> oneScanPerCoefficient() {
    std::vector<jpeg_scan_info> scans;
    scans.push_back({3, {0, 1, 2, 0}, 0, 0, 0, 0});
    for (int component = 0; component < 3; ++component)
        for (int k = 1; k < 64; ++k)
            scans.push_back({1, {component, 0, 0, 0}, k, k, 0, 0});
    return scans;
}

// The file with its last scan (from its SOS marker to the end-of-image marker) repeated.
std::string withLastScanRepeated(const std::string& jpeg, int times) {
    const size_t sos = jpeg.rfind("\xFF\xDA");
    const size_t eoi = jpeg.size() - 2;
    EXPECT_NE(sos, std::string::npos);
    EXPECT_EQ(jpeg.substr(eoi), "\xFF\xD9");
    std::string bytes = jpeg.substr(0, eoi);
    const std::string scan = jpeg.substr(sos, eoi - sos);
    for (int i = 0; i < times; ++i)
        bytes += scan;
    return bytes + "\xFF\xD9";
}

class LoadSkinTest : public ::testing::Test {
protected:
    std::string write(const std::string& name, const std::string& bytes) {
        const std::string path = (dir.path() + "/").toStdString() + name;
        std::ofstream(path, std::ios::binary) << bytes;
        return path;
    }

    // What the bitmap holds before each call: a picture that no loaded skin looks like.
    static QImage previousSkin() {
        QImage picture(3, 2, QImage::Format_RGB32);
        picture.fill(QColor(1, 2, 3));
        return picture;
    }

    QTemporaryDir dir;
};

void expectTwoColourPicture(const QImage& bitmap, int w, int h, int tolerance) {
    ASSERT_EQ(bitmap.size(), QSize(w, h));
    for (const auto& [x, expected] :
         {std::pair{0, kLeft}, {w / 2 - 2, kLeft}, {w / 2 + 2, kRight}, {w - 1, kRight}})
        for (int y : {0, h / 2, h - 1}) {
            SCOPED_TRACE(testing::Message() << "pixel " << x << "," << y);
            const QColor got = bitmap.pixelColor(x, y);
            EXPECT_NEAR(got.red(), expected.red(), tolerance);
            EXPECT_NEAR(got.green(), expected.green(), tolerance);
            EXPECT_NEAR(got.blue(), expected.blue(), tolerance);
        }
}

TEST_F(LoadSkinTest, JpgAndBmpLoadWhateverTheCaseOfTheirExtension) {
    const QImage picture = twoColourPicture(40, 24);
    for (const std::string name : {"skin.jpg", "skin.JPG", "skin.JpG", "dotted.name.jpg"}) {
        SCOPED_TRACE(name);
        QImage bitmap = previousSkin();
        const std::string path = write(name, encodeJpeg(picture, 3));
        LoadSkin(path, bitmap);
        expectTwoColourPicture(bitmap, 40, 24, 8);
        EXPECT_TRUE(skinLoadsSurely(path));
    }
    for (const std::string name : {"skin.bmp", "skin.BMP", "skin.Bmp"}) {
        SCOPED_TRACE(name);
        QImage bitmap = previousSkin();
        const std::string path = write(name, encodeBmp(picture));
        LoadSkin(path, bitmap);
        expectTwoColourPicture(bitmap, 40, 24, 0);
        // Only the toolkit's reader judges a BMP: start-up leaves it to the windows.
        EXPECT_FALSE(skinLoadsSurely(path));
    }
}

TEST_F(LoadSkinTest, GreyAndCmykJpegsDecodeToTheirColours) {
    const QImage picture = twoColourPicture(32, 16);
    QImage bitmap = previousSkin();
    LoadSkin(write("cmyk.jpg", encodeJpeg(picture, 4)), bitmap);
    expectTwoColourPicture(bitmap, 32, 16, 10);
    EXPECT_TRUE(skinLoadsSurely(write("cmyk.jpg", encodeJpeg(picture, 4))));

    LoadSkin(write("grey.jpg", encodeJpeg(picture, 1)), bitmap);
    EXPECT_TRUE(skinLoadsSurely(write("grey.jpg", encodeJpeg(picture, 1))));
    ASSERT_EQ(bitmap.size(), QSize(32, 16));
    EXPECT_NEAR(bitmap.pixelColor(0, 0).red(), qGray(kLeft.rgb()), 4);
    EXPECT_NEAR(bitmap.pixelColor(31, 15).blue(), qGray(kRight.rgb()), 4);
}

// The picture start-up's check decoded is the very picture LoadSkin gives, and the window's
// bitmap made of it stays that picture when the file changes afterwards; a skin that fails,
// a BMP or another extension gives no picture (an earlier one is left as it was).
TEST_F(LoadSkinTest, TheCheckedPictureIsTheLoadedOne) {
    const QImage picture = twoColourPicture(40, 24);
    const std::string jpeg = encodeJpeg(picture, 3);
    const std::string cmyk = encodeJpeg(picture, 4);
    for (const auto& [name, bytes] : {std::pair{"skin.jpg", &jpeg}, {"cmyk.JPG", &cmyk}}) {
        SCOPED_TRACE(name);
        const std::string path = write(name, *bytes);
        QImage loaded = previousSkin();
        LoadSkin(path, loaded);
        std::optional<SkinPicture> decoded;
        ASSERT_TRUE(skinLoadsSurely(path, decoded));
        ASSERT_TRUE(decoded);
        EXPECT_EQ(decoded->path, path);
        write(name, "not a picture any more");
        const QImage image = skinImage(std::move(*decoded));
        EXPECT_EQ(image, loaded);
        EXPECT_EQ(image.format(), loaded.format());
    }

    const std::string broken = write("broken.jpg", jpeg.substr(0, jpeg.size() / 2));
    for (const std::string& path :
         {broken, write("skin.bmp", encodeBmp(picture)), write("skin.png", jpeg)}) {
        SCOPED_TRACE(path);
        std::optional<SkinPicture> decoded = SkinPicture{"earlier.jpg", 1, 1, {0xff000000u}};
        skinLoadsSurely(path, decoded);
        ASSERT_TRUE(decoded);
        EXPECT_EQ(decoded->path, "earlier.jpg");
    }
}

TEST_F(LoadSkinTest, OtherPathsLoadNothingAndKeepThePreviousSkin) {
    const std::string jpeg = encodeJpeg(twoColourPicture(8, 8), 3);
    write("skin.jpeg", jpeg);
    write("skin.png", jpeg);
    write("skin", jpeg);
    ASSERT_EQ(::mkdir((dir.path() + "/folder.jpg").toLocal8Bit().constData(), 0700), 0);
    write("folder.jpg/skin", jpeg);
    const std::string base = (dir.path() + "/").toStdString();
    for (const std::string& path :
         {base + "skin.jpeg", base + "skin.png", base + "skin", base + "folder.jpg/skin",
          base + "missing.png", std::string(), base + "skin.jpg.png", base + "skin.jp"}) {
        SCOPED_TRACE(path);
        QImage bitmap = previousSkin();
        EXPECT_NO_THROW(LoadSkin(path, bitmap));
        EXPECT_EQ(bitmap, previousSkin());
        EXPECT_TRUE(skinLoadsSurely(path));
    }
}

struct FailureCase {
    const char* name;
    std::function<std::string(const std::string& folder)> makePath;
    std::function<std::string(const std::string& path)> expectedMessage;
    bool exactMessage;
};

TEST_F(LoadSkinTest, BrokenFilesFailWithAReadableMessageAndKeepThePreviousSkin) {
    const std::string goodJpeg = encodeJpeg(twoColourPicture(64, 64), 3);
    const std::string goodBmp = encodeBmp(twoColourPicture(64, 64));
    // The same BMP, its pixels said to start past the file's end.
    std::string bmpPixelsPastEnd = goodBmp;
    const uint32_t pastEnd = static_cast<uint32_t>(goodBmp.size()) + 4096;
    for (int i = 0; i < 4; ++i)
        bmpPixelsPastEnd[10 + i] = static_cast<char>(pastEnd >> (8 * i));
    const std::vector<FailureCase> cases = {
        {"missing jpg", [](const std::string& f) { return f + "missing.jpg"; },
         [](const std::string& p) { return "Cannot open file " + p; }, true},
        {"missing bmp", [](const std::string& f) { return f + "missing.BMP"; },
         [](const std::string& p) { return "Cannot open file " + p; }, true},
        {"folder",
         [](const std::string& f) {
             ::mkdir((f + "dir.jpg").c_str(), 0700);
             return f + "dir.jpg";
         },
         [](const std::string& p) { return "Cannot open file " + p; }, true},
        {"fifo",
         [](const std::string& f) {
             ::mkfifo((f + "pipe.jpg").c_str(), 0600);
             return f + "pipe.jpg";
         },
         [](const std::string& p) { return "Cannot open file " + p; }, true},
        {"not a jpeg", [this](const std::string&) { return write("text.jpg", "hello, world"); },
         [](const std::string&) { return "Not a JPEG file"; }, false},
        {"empty jpeg", [this](const std::string&) { return write("empty.jpg", ""); },
         [](const std::string&) { return "Empty input file"; }, false},
        {"truncated jpeg",
         [&](const std::string&) {
             return write("cut.jpg", goodJpeg.substr(0, goodJpeg.size() / 2));
         },
         [](const std::string&) { return "Premature end of JPEG file"; }, false},
        {"header of 60000 x 60000",
         [this](const std::string&) { return write("huge.jpg", jpegClaiming(60000, 60000)); },
         [](const std::string&) { return "60000 x 60000"; }, false},
        {"header of 10000 x 6401",
         [this](const std::string&) { return write("big.jpg", jpegClaiming(10000, 6401)); },
         [](const std::string&) { return "10000 x 6401"; }, false},
        // The BMP reader itself refuses this one from its header.
        {"bmp header of 60000 x 60000",
         [this](const std::string&) { return write("huge.bmp", bmpHeaderClaiming(60000, 60000)); },
         [](const std::string&) { return ""; }, false},
        {"bmp header of 10000 x 6401",
         [this](const std::string&) { return write("big.bmp", bmpHeaderClaiming(10000, 6401)); },
         [](const std::string&) { return "10000 x 6401"; }, false},
        {"jpeg whose data ends early",
         [this](const std::string&) { return write("short.jpg", jpegClaiming(64, 64)); },
         [](const std::string&) { return "Corrupt JPEG data"; }, false},
        {"not a bmp", [this](const std::string&) { return write("text.bmp", "hello, world"); },
         [](const std::string&) { return ""; }, false},
        // The reader would leave the rows it could not read as garbage.
        {"truncated bmp",
         [&](const std::string&) {
             return write("cut.bmp", goodBmp.substr(0, goodBmp.size() / 2));
         },
         [](const std::string&) { return "the file ends before its pixels do"; }, false},
        {"bmp pixels past its end",
         [&](const std::string&) { return write("far.bmp", bmpPixelsPastEnd); },
         [](const std::string&) { return "the file ends before its pixels do"; }, false},
    };
    const std::string folder = (dir.path() + "/").toStdString();
    for (const FailureCase& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = c.makePath(folder);
        EXPECT_FALSE(skinLoadsSurely(path));
        QImage bitmap = previousSkin();
        try {
            LoadSkin(path, bitmap);
            ADD_FAILURE() << "no error";
        } catch (const std::runtime_error& error) {
            const std::string message = error.what();
            EXPECT_NE(message.find(path), std::string::npos)
                << "the file is not named: " << message;
            if (c.exactMessage)
                EXPECT_EQ(message, c.expectedMessage(path));
            else
                EXPECT_NE(message.find(c.expectedMessage(path)), std::string::npos) << message;
        }
        EXPECT_EQ(bitmap, previousSkin());
    }
}

// A progressive JPEG is decoded once per scan: its scans are bounded, and scans that do not
// build the picture up in order are an error, not a warning to pass over.
TEST_F(LoadSkinTest, ProgressiveJpegsOfEndlessScansAreRefusedQuickly) {
    const QImage picture = twoColourPicture(256, 256);
    const std::vector<jpeg_scan_info> usual;
    const std::string progressive = encodeJpeg(picture, 3, &usual);
    QImage bitmap = previousSkin();
    LoadSkin(write("progressive.jpg", progressive), bitmap);
    expectTwoColourPicture(bitmap, 256, 256, 8);
    EXPECT_TRUE(skinLoadsSurely(write("progressive.jpg", progressive)));

    const std::vector<jpeg_scan_info> many = oneScanPerCoefficient();
    const struct {
        const char* name;
        std::string bytes;
        const char* reason;
    } cases[] = {
        {"many.jpg", encodeJpeg(picture, 3, &many), "more than 100 scans"},
        {"repeated.jpg", withLastScanRepeated(progressive, 10000), "Inconsistent progression"},
        {"once-more.jpg", withLastScanRepeated(progressive, 1), "Inconsistent progression"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = write(c.name, c.bytes);
        bitmap = previousSkin();
        const auto start = std::chrono::steady_clock::now();
        try {
            LoadSkin(path, bitmap);
            ADD_FAILURE() << "no error";
        } catch (const std::runtime_error& error) {
            const std::string message = error.what();
            EXPECT_NE(message.find(path), std::string::npos) << message;
            EXPECT_NE(message.find(c.reason), std::string::npos) << message;
        }
        EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(1));
        EXPECT_EQ(bitmap, previousSkin());
        EXPECT_FALSE(skinLoadsSurely(path));
    }
}

TEST_F(LoadSkinTest, APictureOfExactlySixtyFourMegapixelsIsNotRefused) {
    // 8000 x 8000 is the limit itself: the decoder gets to work on it (and then finds that
    // this file holds the pixels of 8 x 8 only).
    QImage bitmap = previousSkin();
    try {
        LoadSkin(write("limit.jpg", jpegClaiming(8000, 8000)), bitmap);
        ADD_FAILURE() << "no error";
    } catch (const std::runtime_error& error) {
        EXPECT_EQ(std::string(error.what()),
                  "Cannot load the picture " + (dir.path() + "/limit.jpg").toStdString() +
                      ": Corrupt JPEG data: premature end of data segment");
    }
    EXPECT_EQ(bitmap, previousSkin());
    EXPECT_FALSE(skinLoadsSurely((dir.path() + "/limit.jpg").toStdString()));
}

} // namespace
