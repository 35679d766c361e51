// A main window whose controls are made when it is first shown (as the program makes it, so
// that a player that stays hidden loads no fonts): while hidden it keeps what the controller
// reported, and once shown it looks exactly like a window that had its controls from the
// start and saw the same reports.

#include "tests/support/window_fixture.h"
#include "gui/main_window/controls.h"

#include <QAction>
#include <QImage>
#include <QLineEdit>
#include <QTest>
#include <functional>
#include <gtest/gtest.h>

namespace {

using kestrune::engine::Notification;

// A report of the engine, as it reaches the player on the UI thread.
void report(PlayerController& c, Notification::Kind kind,
            const std::function<void(Notification&)>& set) {
    Notification n;
    n.kind = kind;
    set(n);
    c.audioPlayer()->handleNotification(n);
}

void reportDuration(PlayerController& c, int64_t milliseconds) {
    report(c, Notification::Kind::StreamDuration, [&](Notification& n) {
        n.duration = static_cast<uint32_t>(milliseconds / 1000);
        n.lengthMs = milliseconds;
    });
}

QImage render(QWidget& widget) {
    QImage picture(widget.size(), QImage::Format_RGB32);
    picture.fill(QColor(255, 0, 255));
    widget.render(&picture);
    return picture;
}

class Form1LateControlsTest : public ::testing::Test, public kestrune_test::WindowOnFakeEngine {
protected:
    void SetUp() override {
        skinPath = writeSkin("skin.bmp", 40, 30);
        late = std::make_unique<TForm1>(*controller, *commands, TForm1::Controls::OnFirstShow);
    }
    // A picture of w x h in graded colours, saved as name ("BMP" or "JPG" by its extension).
    std::string writeSkin(const QString& name, int w, int h) {
        QImage skin(w, h, QImage::Format_RGB32);
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x)
                skin.setPixelColor(x, y, QColor(x * 6 % 256, y * 8 % 256, 90));
        const QString path = dir.path() + "/" + name;
        EXPECT_TRUE(skin.save(path, name.endsWith(".jpg") ? "JPG" : "BMP"));
        return QFile::encodeName(path).toStdString();
    }
    void TearDown() override {
        late.reset();
        form.reset();
    }

    std::string skinPath;
    std::unique_ptr<TForm1> late;
};

TEST_F(Form1LateControlsTest, FirstShownLateLooksLikeTheWindowMadeWithItsControls) {
    struct Case {
        const char* name;
        // The skin of the set-up steps (the track colour, the skin), with its size; none: no
        // set-up. The file is replaced by another picture after the set-up: both windows show
        // the picture of the set-up.
        const char* skin;
        QSize skinSize;
        std::function<void(Form1LateControlsTest&)> reports;
    };
    const Case cases[] = {
        {"nothing reported, not set up", nullptr, {}, [](Form1LateControlsTest&) {}},
        {"nothing reported, set up", "skin.bmp", {40, 30}, [](Form1LateControlsTest&) {}},
        // More than a megabyte: kept decoded, not as the file's bytes.
        {"a large skin", "large.bmp", {700, 500}, [](Form1LateControlsTest&) {}},
        {"a song, paused, with every report",
         "skin.jpg",
         {60, 20},
         [](Form1LateControlsTest& t) {
             PlayerController& c = *t.controller;
             c.PlayFile("/music/first song.mp3");
             reportDuration(c, 120000);
             c.PlayFile("/music/Some Song.mp3");
             reportDuration(c, 205000);
             report(c, Notification::Kind::InputTimecode, [](Notification& n) {
                 n.minutes = 1;
                 n.seconds = 10;
             });
             report(c, Notification::Kind::InputPosition, [](Notification& n) {
                 n.offset = 3400;
                 n.range = 10000;
             });
             report(c, Notification::Kind::StreamParameters, [](Notification& n) {
                 n.bitrate = 192;
                 n.frequency = 48000;
                 n.channels = 1;
             });
             c.pauseResume();
             t.reportVolume(35);
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        form = std::make_unique<TForm1>(*controller, *commands);
        late = std::make_unique<TForm1>(*controller, *commands, TForm1::Controls::OnFirstShow);
        if (c.skin) {
            const std::string path = writeSkin(c.skin, c.skinSize.width(), c.skinSize.height());
            form->setUpWindow(path);
            late->setUpWindow(path);
            writeSkin(c.skin, 17, 9);
        }
        c.reports(*this);

        // Hidden: no controls yet, but the caption is up to date.
        EXPECT_FALSE(late->controlsBuilt());
        EXPECT_EQ(late->Edit2, nullptr);
        EXPECT_EQ(late->windowTitle(), form->windowTitle());

        form->show();
        late->show();
        ASSERT_TRUE(late->controlsBuilt());
        for (auto edit : {&TForm1::Edit1, &TForm1::Edit2, &TForm1::Edit3, &TForm1::Edit4,
                          &TForm1::Edit5, &TForm1::Edit6})
            EXPECT_EQ((late.get()->*edit)->text().toStdString(),
                      (form.get()->*edit)->text().toStdString());
        EXPECT_EQ(late->SpeedButton5->text().toStdString(),
                  form->SpeedButton5->text().toStdString());
        EXPECT_EQ(late->Shape1->fill(), form->Shape1->fill());
        EXPECT_EQ(late->Shape2->geometry(), form->Shape2->geometry());
        EXPECT_EQ(late->Shape4->geometry(), form->Shape4->geometry());
        EXPECT_EQ(late->StaticText1->geometry(), form->StaticText1->geometry());
        if (c.skin) {
            ASSERT_TRUE(late->skinBitmap() && form->skinBitmap());
            EXPECT_EQ(late->skinBitmap()->size(), c.skinSize);
        }
        EXPECT_TRUE(render(*late) == render(*form)) << "the two windows are drawn differently";
        form.reset();
        late.reset();
    }
}

TEST_F(Form1LateControlsTest, ControlsAreMadeOnceAndThenFollowTheReportsLikeAnyWindow) {
    late->setUpWindow(skinPath);
    controller->PlayFile("/music/before.mp3");
    late->show();
    QLineEdit* const songBox = late->Edit2;
    ASSERT_NE(songBox, nullptr);
    EXPECT_EQ(songBox->text(), " before.mp3");

    late->hide();
    controller->PlayFile("/music/while hidden.mp3");
    report(*controller, Notification::Kind::StreamParameters, [](Notification& n) {
        n.bitrate = 320;
        n.frequency = 44100;
        n.channels = 2;
    });
    EXPECT_EQ(songBox->text(), " while hidden.mp3");
    late->show();
    EXPECT_EQ(late->Edit2, songBox);
    EXPECT_EQ(late->Edit4->text(), " 320 Kbps");
}

} // namespace

// The JPEG skin that start-up decoded for its check is the window's picture: the set-up does
// not read the file again (here replaced by another picture meanwhile), nor does the first
// showing. A picture decoded from another file than the skin's is not taken.
TEST_F(Form1LateControlsTest, TheSkinDecodedAtStartIsThePictureShown) {
    const std::string path = writeSkin("skin.jpg", 40, 30);
    QImage expected;
    LoadSkin(path, expected);
    std::optional<SkinPicture> decoded;
    ASSERT_TRUE(skinLoadsSurely(path, decoded));
    writeSkin("skin.jpg", 17, 9);
    late->setUpWindow(path, std::move(decoded));
    ASSERT_TRUE(late->skinBitmap());
    EXPECT_EQ(*late->skinBitmap(), expected);
    late->show();
    ASSERT_TRUE(late->skinBitmap());
    EXPECT_EQ(*late->skinBitmap(), expected);

    std::optional<SkinPicture> other;
    ASSERT_TRUE(skinLoadsSurely(writeSkin("other.jpg", 12, 12), other));
    form->setUpWindow(path, std::move(other));
    ASSERT_TRUE(form->skinBitmap());
    EXPECT_EQ(form->skinBitmap()->size(), QSize(17, 9));
}
