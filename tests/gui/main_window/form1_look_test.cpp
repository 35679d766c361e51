// The main window as it is drawn: rendered offscreen into a picture whose pixels are checked
// against the window's shape, its outline, the skin tiling and the controls' looks.

#include "player/core/player_controller.h"
#include "gui/shell/commands.h"
#include "tests/support/window_fixture.h"
#include "gui/main_window/controls.h"
#include "gui/main_window/skin.h"

#include <QBuffer>
#include <QEnterEvent>
#include <QImage>
#include <QLineEdit>
#include <QRegion>
#include <QTemporaryDir>
#include <QTest>
#include <functional>
#include <gtest/gtest.h>

namespace {

const QColor kMarker(255, 0, 255); // fills the picture before the window is drawn into it
const QColor kSilver(192, 192, 192);
const QColor kBlack(0, 0, 0);
const QColor kTrack(57, 109, 166);
const QColor kNavy(0, 0, 128);

QImage render(QWidget& widget) {
    QImage picture(widget.size(), QImage::Format_RGB32);
    picture.fill(kMarker);
    widget.render(&picture);
    return picture;
}

// Antialiased text: a pixel counts as drawn in colour c when it is mostly c.
bool looksLike(const QColor& pixel, const QColor& c) {
    return std::abs(pixel.red() - c.red()) < 100 && std::abs(pixel.green() - c.green()) < 100 &&
           std::abs(pixel.blue() - c.blue()) < 100;
}

bool inMask(const QRegion& mask, int x, int y) {
    return mask.contains(QPoint(x, y));
}

// A pixel of the window background: inside the shape, at least two pixels in from its cut
// edge (clear of the outline), and under no control.
bool isBackground(const TForm1& form, const QRegion& mask, int x, int y) {
    for (int dy = -2; dy <= 2; ++dy)
        for (int dx = -2; dx <= 2; ++dx)
            if (!inMask(mask, x + dx, y + dy))
                return false;
    for (const QObject* child : form.children()) {
        const auto* widget = qobject_cast<const QWidget*>(child);
        if (widget && !widget->isWindow() && !widget->isHidden() &&
            widget->geometry().contains(x, y))
            return false;
    }
    return true;
}

class Form1LookTest : public ::testing::Test {
protected:
    std::string writeSkin(const QImage& picture, const char* name = "skin.bmp") {
        const QString path = dir.path() + "/" + name;
        EXPECT_TRUE(picture.save(path, "BMP"));
        return QFile::encodeName(path).toStdString();
    }

    // Every background pixel of the rendered window must be the skin's pixel at that place
    // modulo the skin's size.
    void expectTiled(const QImage& skin) {
        PlayerController controller;
        CommandDispatcher commands{controller};
        TForm1 form{controller, commands};
        form.setUpWindow(writeSkin(skin));
        expectTiled(form, skin);
    }

    static void expectTiled(TForm1& form, const QImage& skin) {
        const QImage picture = render(form);
        const QRegion mask = form.mask();
        int checked = 0;
        for (int y = 0; y < form.height(); ++y)
            for (int x = 0; x < form.width(); ++x) {
                if (!isBackground(form, mask, x, y))
                    continue;
                ++checked;
                const QColor want = skin.pixelColor(x % skin.width(), y % skin.height());
                if (picture.pixelColor(x, y) != want) {
                    ADD_FAILURE() << "pixel " << x << "," << y << " is "
                                  << picture.pixelColor(x, y).name().toStdString() << ", not "
                                  << want.name().toStdString();
                    return;
                }
            }
        // Most of the window is background; a render that checked little proves little.
        EXPECT_GT(checked, 552 * 123 / 2);
    }

    QTemporaryDir dir;
};

TEST_F(Form1LookTest, ShapeIsTheRoundedRectangleWithItsOutlineAlongTheCutEdge) {
    PlayerController controller;
    CommandDispatcher commands{controller};
    TForm1 form{controller, commands};
    form.setUpWindow("");
    const QRegion mask = form.mask();
    ASSERT_FALSE(mask.isEmpty());
    EXPECT_EQ(mask.boundingRect(), QRect(0, 0, 552, 123));
    // The cut corners: the corner pixels and those near them are not part of the window.
    for (const QPoint& p : {QPoint(0, 0), QPoint(551, 0), QPoint(0, 122), QPoint(551, 122),
                            QPoint(3, 3), QPoint(548, 119), QPoint(8, 0), QPoint(0, 8)})
        EXPECT_FALSE(mask.contains(p)) << p.x() << "," << p.y();
    for (const QPoint& p : {QPoint(9, 0), QPoint(542, 0), QPoint(0, 12), QPoint(551, 61),
                            QPoint(276, 122), QPoint(5, 5), QPoint(546, 117)})
        EXPECT_TRUE(mask.contains(p)) << p.x() << "," << p.y();

    const QImage picture = render(form);
    // Outside the shape nothing is drawn.
    EXPECT_EQ(picture.pixelColor(0, 0), kMarker);
    EXPECT_EQ(picture.pixelColor(551, 122), kMarker);
    // The straight edges of the outline: columns 0 and 551, rows 0 and 122.
    for (int y = 13; y < 110; ++y) {
        ASSERT_EQ(picture.pixelColor(0, y), kBlack) << y;
        ASSERT_EQ(picture.pixelColor(551, y), kBlack) << y;
        ASSERT_EQ(picture.pixelColor(1, y), kSilver) << y;
        ASSERT_EQ(picture.pixelColor(550, y), kSilver) << y;
    }
    for (int x = 13; x < 539; ++x) {
        ASSERT_EQ(picture.pixelColor(x, 0), kBlack) << x;
        ASSERT_EQ(picture.pixelColor(x, 122), kBlack) << x;
    }
    // All the way round, corners included, every pixel of the shape next to its cut edge is
    // black: the outline is closed and follows the cut.
    for (int y = 0; y < 123; ++y)
        for (int x = 0; x < 552; ++x) {
            if (!inMask(mask, x, y))
                continue;
            const bool edge = !inMask(mask, x - 1, y) || !inMask(mask, x + 1, y) ||
                              !inMask(mask, x, y - 1) || !inMask(mask, x, y + 1);
            if (edge) {
                ASSERT_EQ(picture.pixelColor(x, y), kBlack) << x << "," << y;
            }
        }
}

TEST_F(Form1LookTest, TracksTakeTheirColourWhenTheWindowIsSetUp) {
    PlayerController controller;
    CommandDispatcher commands{controller};
    TForm1 form{controller, commands};
    EXPECT_NE(render(form).pixelColor(200, 67), kTrack);
    form.setUpWindow("");
    const QImage picture = render(form);
    for (const QPoint& p : {QPoint(16, 64), QPoint(200, 67), QPoint(401, 71), QPoint(528, 6),
                            QPoint(531, 80), QPoint(535, 112)})
        EXPECT_EQ(picture.pixelColor(p), kTrack) << p.x() << "," << p.y();
    // Just outside the tracks lies the background again.
    for (const QPoint& p : {QPoint(15, 67), QPoint(402, 67), QPoint(200, 63), QPoint(200, 72),
                            QPoint(527, 80), QPoint(536, 80), QPoint(531, 113)})
        EXPECT_NE(picture.pixelColor(p), kTrack) << p.x() << "," << p.y();
}

TEST_F(Form1LookTest, AnEmptySkinShowsTheSilverBackground) {
    QImage skin(4, 4, QImage::Format_RGB32);
    skin.fill(QColor(10, 20, 30));
    PlayerController controller;
    CommandDispatcher commands{controller};
    TForm1 form{controller, commands};
    form.setUpWindow(writeSkin(skin, "skin.png")); // an extension that loads nothing
    ASSERT_TRUE(form.skinBitmap());
    EXPECT_TRUE(form.skinBitmap()->isNull());
    QImage silver(1, 1, QImage::Format_RGB32);
    silver.fill(kSilver);
    expectTiled(form, silver);
}

TEST_F(Form1LookTest, ATenByTenSkinIsTiledToTheEdges) {
    QImage skin(10, 10, QImage::Format_RGB32);
    for (int y = 0; y < 10; ++y)
        for (int x = 0; x < 10; ++x)
            skin.setPixelColor(x, y,
                               (x < 4) != (y < 7) ? QColor(230, 200, 40) : QColor(40, 90, 30));
    expectTiled(skin);

    // The last columns and rows inside the outline carry tile 55 and tile 12, cut short.
    PlayerController controller;
    CommandDispatcher commands{controller};
    TForm1 form{controller, commands};
    form.setUpWindow(writeSkin(skin));
    const QImage picture = render(form);
    for (int y : {20, 50, 80})
        EXPECT_EQ(picture.pixelColor(550, y), skin.pixelColor(0, y % 10)) << y;
    for (int x : {300, 350})
        EXPECT_EQ(picture.pixelColor(x, 121), skin.pixelColor(x % 10, 1)) << x;
}

TEST_F(Form1LookTest, SkinsOfTheWindowsSizeOrLargerShowTheirTopLeftPart) {
    for (const QSize size : {QSize(552, 123), QSize(700, 300), QSize(100, 50)}) {
        SCOPED_TRACE(testing::Message() << size.width() << " x " << size.height());
        QImage skin(size, QImage::Format_RGB32);
        for (int y = 0; y < size.height(); ++y)
            for (int x = 0; x < size.width(); ++x)
                skin.setPixelColor(x, y, QColor(x % 256, y % 256, (x / 256) * 60 + (y / 256) * 30));
        expectTiled(skin);
    }
}

TEST_F(Form1LookTest, TextBoxesAreBlackBoxesAtTheirPlacesWithTheirTextInside) {
    PlayerController controller;
    CommandDispatcher commands{controller};
    TForm1 form{controller, commands};
    form.setUpWindow("");
    form.Edit2->setText(" A song with a long name.mp3");
    form.ShowDuration(205000);
    form.ShowTimecode(62000);
    form.ShowBitrate(128);
    form.ShowFrequency(44100);
    form.ShowChannels(2);
    const QImage picture = render(form);
    const QColor lime(0, 255, 0);
    const QColor red(255, 0, 0);
    struct Box {
        QRect place;
        QColor text;
        int minTextHeight, maxTextHeight; // of the digits and capitals drawn in it
    };
    const Box boxes[] = {
        {{16, 34, 497, 22}, lime, 8, 16}, {{465, 58, 48, 22}, lime, 8, 14},
        {{414, 58, 48, 22}, lime, 8, 14}, {{459, 94, 54, 16}, red, 6, 11},
        {{414, 94, 42, 16}, red, 6, 11},  {{391, 94, 20, 16}, red, 6, 11},
    };
    for (const Box& box : boxes) {
        const QRect r = box.place;
        SCOPED_TRACE(testing::Message() << r.x() << "," << r.y());
        for (const QPoint& corner : {r.topLeft(), r.topRight(), r.bottomLeft(), r.bottomRight()})
            EXPECT_EQ(picture.pixelColor(corner), kBlack);
        for (const QPoint& outside : {r.topLeft() - QPoint(1, 1), r.bottomRight() + QPoint(1, 1)})
            EXPECT_EQ(picture.pixelColor(outside), kSilver);
        // The text: pixels of the text colour, all inside the box, as tall as the font.
        QRect text;
        for (int y = r.top() - 3; y <= r.bottom() + 3; ++y)
            for (int x = r.left() - 3; x <= r.right() + 3; ++x)
                if (looksLike(picture.pixelColor(x, y), box.text))
                    text |= QRect(x, y, 1, 1);
        ASSERT_FALSE(text.isEmpty());
        EXPECT_TRUE(r.contains(text))
            << text.x() << "," << text.y() << " " << text.width() << "x" << text.height();
        EXPECT_GE(text.height(), box.minTextHeight);
        EXPECT_LE(text.height(), box.maxTextHeight);
    }
}

TEST_F(Form1LookTest, TitleIsTealOnSilverInABlackBorderFittingItsCaption) {
    PlayerController controller;
    CommandDispatcher commands{controller};
    TForm1 form{controller, commands};
    QImage skin(4, 4, QImage::Format_RGB32);
    skin.fill(QColor(250, 250, 250));
    form.setUpWindow(writeSkin(skin));
    const QImage picture = render(form);
    const QRect r = form.StaticText1->geometry();
    EXPECT_EQ(r.topLeft(), QPoint(192, 7));
    EXPECT_EQ(r.height(), 20);
    for (int x = r.left(); x <= r.right(); ++x) {
        EXPECT_EQ(picture.pixelColor(x, r.top()), kBlack) << x;
        EXPECT_EQ(picture.pixelColor(x, r.bottom()), kBlack) << x;
    }
    EXPECT_EQ(picture.pixelColor(r.left() - 1, 15), QColor(250, 250, 250));
    EXPECT_EQ(picture.pixelColor(r.right() + 1, 15), QColor(250, 250, 250));
    EXPECT_EQ(picture.pixelColor(r.left() + 1, r.top() + 1), kSilver);
    QRect teal;
    for (int y = r.top(); y <= r.bottom(); ++y)
        for (int x = r.left(); x <= r.right(); ++x)
            if (picture.pixelColor(x, y) == QColor(0, 128, 128))
                teal |= QRect(x, y, 1, 1);
    ASSERT_FALSE(teal.isEmpty());
    // " KESTRUNE ": the leading and trailing blanks leave room on both sides; the capitals
    // of a 13-pixel font stand about 9 to 10 pixels tall.
    EXPECT_GT(teal.left(), r.left() + 2);
    EXPECT_LT(teal.right(), r.right() - 2);
    EXPECT_GE(teal.height(), 8);
    EXPECT_LE(teal.height(), 12);
}

// The pixels of a button's area in a rendered window.
QImage buttonArea(TForm1& form, TSpeedButton* button) {
    return render(form).copy(button->geometry());
}

QRect boundsOf(const QImage& picture, const std::function<bool(QColor)>& match) {
    QRect bounds;
    for (int y = 0; y < picture.height(); ++y)
        for (int x = 0; x < picture.width(); ++x)
            if (match(picture.pixelColor(x, y)))
                bounds |= QRect(x, y, 1, 1);
    return bounds;
}

TEST_F(Form1LookTest, FlatButtonsHaveNoFaceARaisedEdgeOnHoverAndASunkenShiftedLookWhenPressed) {
    const QColor skinColour(120, 200, 160);
    QImage skin(4, 4, QImage::Format_RGB32);
    skin.fill(skinColour);
    PlayerController controller;
    CommandDispatcher commands{controller};
    TForm1 form{controller, commands};
    form.setUpWindow(writeSkin(skin));
    const QColor white(255, 255, 255);
    const QColor shadow(128, 128, 128);
    auto isCaption = [](QColor c) { return c.value() < 100; };

    for (TSpeedButton* button :
         {form.SpeedButton3, form.SpeedButton5, form.SpeedButton6, form.SpeedButton7}) {
        SCOPED_TRACE(button->text().toStdString());
        const QImage plain = buttonArea(form, button);
        const int w = plain.width();
        const int h = plain.height();
        // No face: the skin shows at the border and around the caption.
        for (const QPoint& p :
             {QPoint(0, 0), QPoint(w - 1, h - 1), QPoint(w / 2, 0), QPoint(0, h / 2), QPoint(2, 2)})
            EXPECT_EQ(plain.pixelColor(p), skinColour);
        const QRect caption = boundsOf(plain, isCaption);
        ASSERT_FALSE(caption.isEmpty());
        EXPECT_NEAR(caption.center().x(), w / 2, 2);
        EXPECT_NEAR(caption.center().y(), h / 2, 2);

        QEnterEvent enter(QPointF(5, 5), QPointF(5, 5), QPointF(5, 5));
        QApplication::sendEvent(button, &enter);
        const QImage hovered = buttonArea(form, button);
        for (int x = 0; x < w - 1; ++x) {
            ASSERT_EQ(hovered.pixelColor(x, 0), white) << x;
            ASSERT_EQ(hovered.pixelColor(x + 1, h - 1), shadow) << x;
        }
        for (int y = 0; y < h - 1; ++y) {
            ASSERT_EQ(hovered.pixelColor(0, y), white) << y;
            ASSERT_EQ(hovered.pixelColor(w - 1, y + 1), shadow) << y;
        }
        EXPECT_EQ(hovered.pixelColor(2, 2), skinColour);
        EXPECT_EQ(boundsOf(hovered, isCaption), caption);

        QTest::mousePress(button, Qt::LeftButton, {}, QPoint(5, 5));
        const QImage pressed = buttonArea(form, button);
        for (int x = 0; x < w - 1; ++x) {
            ASSERT_EQ(pressed.pixelColor(x, 0), shadow) << x;
            ASSERT_EQ(pressed.pixelColor(x + 1, h - 1), white) << x;
        }
        EXPECT_EQ(pressed.pixelColor(2, 2), skinColour);
        // The caption, one pixel right and one down (the edge may cover a moved pixel only at
        // the border, which captions do not reach).
        EXPECT_EQ(boundsOf(pressed, isCaption), caption.translated(1, 1));
        button->setDown(false); // let go without a click

        QEvent leave(QEvent::Leave);
        QApplication::sendEvent(button, &leave);
        EXPECT_EQ(buttonArea(form, button), plain);
    }
}

TEST_F(Form1LookTest, CloseAndMinimizeShowTheirNavyGlyphsOnTheSkin) {
    const QColor skinColour(240, 230, 140);
    QImage skin(4, 4, QImage::Format_RGB32);
    skin.fill(skinColour);
    PlayerController controller;
    CommandDispatcher commands{controller};
    TForm1 form{controller, commands};
    form.setUpWindow(writeSkin(skin));
    auto isNavy = [](QColor c) { return c == kNavy; };
    struct Glyph {
        TSpeedButton* button;
        QRect navy; // in the button's coordinates
        int navyPixels;
    };
    // The cross: 9 x 9 in the middle of its 16 x 16 picture, the picture in the middle of the
    // 18 x 18 button. The bar: 10 x 2, its lower edge 4 pixels above the picture's bottom.
    for (const Glyph& g : {Glyph{form.SpeedButton1, QRect(4, 4, 9, 9), 45},
                           Glyph{form.SpeedButton2, QRect(4, 11, 10, 2), 20}}) {
        SCOPED_TRACE(g.button->geometry().x());
        const QImage area = buttonArea(form, g.button);
        EXPECT_EQ(boundsOf(area, isNavy), g.navy);
        int navy = 0;
        for (int y = 0; y < area.height(); ++y)
            for (int x = 0; x < area.width(); ++x) {
                if (area.pixelColor(x, y) == kNavy)
                    ++navy;
                else
                    ASSERT_EQ(area.pixelColor(x, y), skinColour) << x << "," << y;
            }
        EXPECT_EQ(navy, g.navyPixels);
        // A cross has its strokes crossing in the middle and meeting the corners.
        if (g.button == form.SpeedButton1) {
            for (const QPoint& p :
                 {QPoint(8, 8), QPoint(4, 4), QPoint(12, 4), QPoint(4, 12), QPoint(12, 12)})
                EXPECT_EQ(area.pixelColor(p), kNavy) << p.x() << "," << p.y();
        }
    }
}

TEST_F(Form1LookTest, ThumbsAreRedRoundedRectanglesWithABlackOutline) {
    const QColor skinColour(250, 250, 250);
    QImage skin(4, 4, QImage::Format_RGB32);
    skin.fill(skinColour);
    PlayerController controller;
    CommandDispatcher commands{controller};
    TForm1 form{controller, commands};
    form.setUpWindow(writeSkin(skin));
    const QImage picture = render(form);
    for (TShape* thumb : {form.Shape2, form.Shape4}) {
        const QRect r = thumb->geometry();
        SCOPED_TRACE(testing::Message() << r.x() << "," << r.y());
        EXPECT_EQ(picture.pixelColor(r.center()), QColor(255, 0, 0));
        EXPECT_EQ(picture.pixelColor(r.left() + 1, r.top()), kBlack);
        EXPECT_EQ(picture.pixelColor(r.left(), r.top() + 1), kBlack);
        EXPECT_EQ(picture.pixelColor(r.right(), r.bottom() - 1), kBlack);
        EXPECT_EQ(picture.pixelColor(r.right() - 1, r.bottom()), kBlack);
        // The rounded corner lets through what lies beneath (skin or track).
        EXPECT_NE(picture.pixelColor(r.topLeft()), kBlack);
        EXPECT_NE(picture.pixelColor(r.bottomRight()), kBlack);
    }
    EXPECT_EQ(form.Shape2->geometry(), QRect(96, 60, 8, 16));
    EXPECT_EQ(form.Shape4->geometry(), QRect(524, 18, 16, 8));
}

} // namespace
