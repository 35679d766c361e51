// The now-playing display: what each report of the player writes into the main window, and
// that reports cost no painting while the window is hidden and only the changed part while
// it is shown.

#include "tests/support/window_fixture.h"
#include "gui/main_window/controls.h"

#include <QFontMetrics>
#include <QLineEdit>
#include <QPaintEvent>
#include <QTest>
#include <gtest/gtest.h>
#include <map>

namespace {

class DisplayTest : public ::testing::Test {
protected:
    kestrune_test::WindowOnFakeEngine window;
    std::vector<std::string>& calls = window.engine->calls;
    TForm1* form = window.form.get();
};

TEST_F(DisplayTest, FieldsStartEmptyAndThumbsAtTheirPlaces) {
    for (QLineEdit* edit : {form->Edit1, form->Edit3, form->Edit4, form->Edit5, form->Edit6})
        EXPECT_TRUE(edit->text().isEmpty());
    EXPECT_EQ(form->Shape2->pos(), QPoint(96, 60));
    EXPECT_EQ(form->Shape4->pos(), QPoint(524, 18));
}

TEST_F(DisplayTest, PositionPutsTheThumbsMiddleAtThatManyThousandthsOfTheTrack) {
    const std::pair<uint32_t, int> cases[] = {{0, 12}, {500, 205}, {1000, 398}, {1, 12}, {3, 13}};
    for (const auto& [value, left] : cases) {
        SCOPED_TRACE(value);
        form->ShowPosition(value);
        EXPECT_EQ(form->Shape2->pos(), QPoint(left, 60));
    }
}

TEST_F(DisplayTest, PositionReportsDuringAPositionDragAreDropped) {
    form->ShowPosition(500);
    form->PositionDragging = true;
    form->ShowPosition(0);
    EXPECT_EQ(form->Shape2->x(), 205);
    form->PositionDragging = false;
    form->ShowPosition(0);
    EXPECT_EQ(form->Shape2->x(), 12);
}

TEST_F(DisplayTest, VolumeReportsPlaceTheThumbByThePlayersVolumeEvenDuringAVolumeDrag) {
    const std::pair<int, int> cases[] = {{0, 107}, {50, 57}, {100, 6}, {99, 8}, {1, 106}};
    for (const auto& [volume, top] : cases) {
        SCOPED_TRACE(volume);
        window.reportVolume(volume);
        form->ShowVolume(12345); // the thumb follows the player's volume, not the argument
        EXPECT_EQ(form->Shape4->pos(), QPoint(524, top));
    }
    form->VolumeDragging = true;
    window.reportVolume(50);
    EXPECT_EQ(form->Shape4->y(), 57);
    EXPECT_TRUE(calls.empty()); // the display never talks back to the player
}

TEST_F(DisplayTest, StreamParametersAreShownWithTheirUnits) {
    const std::pair<uint32_t, const char*> rates[] = {
        {44100, " 44 Khz"}, {22050, " 22 Khz"}, {11025, " 11 Khz"},
        {48000, " 48 Khz"}, {999, " 0 Khz"},    {4294967295u, " 4294967 Khz"}};
    for (const auto& [hz, text] : rates) {
        form->ShowFrequency(hz);
        EXPECT_EQ(form->Edit5->text(), text);
    }
    const std::pair<int16_t, const char*> bitrates[] = {
        {128, " 128 Kbps"}, {0, " 0 Kbps"}, {-5, " -5 Kbps"}, {-32768, " -32768 Kbps"}};
    for (const auto& [kbps, text] : bitrates) {
        form->ShowBitrate(kbps);
        EXPECT_EQ(form->Edit4->text(), text);
    }
}

TEST_F(DisplayTest, ChannelsShowMonoOrStereoAndOtherCountsLeaveTheText) {
    form->ShowChannels(3);
    EXPECT_EQ(form->Edit6->text(), "");
    form->ShowChannels(1);
    EXPECT_EQ(form->Edit6->text(), " Mo");
    form->ShowChannels(0);
    EXPECT_EQ(form->Edit6->text(), " Mo");
    form->ShowChannels(2);
    EXPECT_EQ(form->Edit6->text(), " St");
    form->ShowChannels(255);
    EXPECT_EQ(form->Edit6->text(), " St");
}

TEST_F(DisplayTest, TimesGetALeadingBlankAndOverwriteWhatWasTyped) {
    form->ShowDuration(205000);
    form->ShowTimecode(7000);
    EXPECT_EQ(form->Edit1->text(), " 03:25");
    EXPECT_EQ(form->Edit3->text(), " 00:07");
    EXPECT_FALSE(form->Edit1->isReadOnly());
    form->Edit3->setText("typed");
    form->ShowTimecode(8000);
    EXPECT_EQ(form->Edit3->text(), " 00:08");
}

// Times are whole minutes and seconds, the minutes going on past 59 from an hour on. A time
// too wide for its box at the layout's font is written smaller, so that it shows whole; the
// box keeps its place and size, and a time that fits keeps the layout's font.
TEST_F(DisplayTest, TimesShowWholeInBoxesOfTheirOwnSize) {
    const QRect lengthBox = form->Edit1->geometry();
    const QRect clockBox = form->Edit3->geometry();
    const int layoutPixels = form->Edit1->font().pixelSize();
    struct Case {
        int64_t milliseconds;
        const char* time;
        bool layoutFont;
    };
    // The last: a song below an hour after a long one.
    const Case cases[] = {
        {0, "00:00", true},
        {999, "00:00", true}, // the fractions are not shown
        {59000, "00:59", true},
        {123500, "02:03", true},
        {3599999, "59:59", true},
        {3600000, "60:00", true},
        {3701000, "61:41", true},
        {3725000, "62:05", true},
        {10800000, "180:00", false},
        {921599990, "15359:59", false}, // the engine's latest time, 255:59:59.99
        {int64_t{UINT32_MAX} * 1000, "71582788:15", false}, // its longest length
        {205000, "03:25", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.time);
        form->ShowDuration(c.milliseconds);
        form->ShowTimecode(c.milliseconds);
        for (const QLineEdit* box : {form->Edit1, form->Edit3}) {
            EXPECT_EQ(box->text(), QString(" ") + c.time);
            EXPECT_LE(QFontMetrics(box->font()).horizontalAdvance(box->text()), box->width() - 4)
                << "cut, in a font of " << box->font().pixelSize() << " pixels";
            if (c.layoutFont)
                EXPECT_EQ(box->font().pixelSize(), layoutPixels);
            else
                EXPECT_LT(box->font().pixelSize(), layoutPixels);
        }
        EXPECT_EQ(form->Edit1->geometry(), lengthBox);
        EXPECT_EQ(form->Edit3->geometry(), clockBox);
    }
}

// Counts the paint events of the window and of every control in it.
class PaintCounter : public QObject {
public:
    explicit PaintCounter(QWidget* window) {
        window->installEventFilter(this);
        for (QWidget* child : window->findChildren<QWidget*>())
            child->installEventFilter(this);
    }
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::Paint) {
            painted[watched] += 1;
            regions[watched] += static_cast<QPaintEvent*>(event)->region();
        }
        return false;
    }
    int total() const {
        int sum = 0;
        for (const auto& [widget, count] : painted)
            sum += count;
        return sum;
    }
    std::map<QObject*, int> painted;
    std::map<QObject*, QRegion> regions;
};

void playSomeReports(TForm1& form, int second) {
    form.ShowTimecode(second * 1000);
    form.ShowDuration(205000);
    form.ShowPosition(static_cast<uint32_t>(second * 5));
    form.ShowVolume(0);
    form.ShowBitrate(128);
    form.ShowFrequency(44100);
    form.ShowChannels(2);
}

TEST_F(DisplayTest, AHiddenWindowPaintsNothing) {
    window.reportVolume(70);
    PaintCounter counter(form);
    for (int second = 0; second < 30; ++second) {
        playSomeReports(*form, second);
        QApplication::processEvents();
    }
    EXPECT_EQ(counter.total(), 0);
    // The reports were taken all the same.
    EXPECT_EQ(form->Edit3->text(), " 00:29");
    EXPECT_EQ(form->Shape4->y(), 107 - 70 * 101 / 100);
}

TEST_F(DisplayTest, AShownWindowRepaintsOnlyWhatChanged) {
    window.reportVolume(70);
    form->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(form));
    playSomeReports(*form, 1);
    QApplication::processEvents();

    PaintCounter counter(form);
    // The same reports again: nothing changed, nothing is painted.
    playSomeReports(*form, 1);
    QApplication::processEvents();
    EXPECT_EQ(counter.total(), 0);

    // A new second: the elapsed time changes, and the position thumb moves (5 to 10
    // thousandths: 13 to 15).
    playSomeReports(*form, 2);
    QApplication::processEvents();
    EXPECT_EQ(counter.painted[form->Edit3], 1);
    EXPECT_EQ(counter.painted[form->Shape2], 1);
    for (QObject* unchanged : std::initializer_list<QObject*>{
             form->Edit1, form->Edit2, form->Edit4, form->Edit5, form->Edit6, form->Shape4,
             form->SpeedButton5, form->SpeedButton7, form->StaticText1, form->Shape3})
        EXPECT_EQ(counter.painted[unchanged], 0) << unchanged->metaObject()->className();
    // The window itself repaints only around the thumb's old and new places.
    const QRect around = QRect(13, 60, 8, 16).united(QRect(15, 60, 8, 16));
    EXPECT_TRUE(around.contains(counter.regions[form].boundingRect()));
    form->hide();
}

} // namespace
