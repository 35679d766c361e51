// The About window's links and layout, and the Readme window's text and its failure.

#include "gui/about_readme/form3.h"
#include "gui/about_readme/form4.h"
#include "support/application_environment.h"
#include "gui/shell/application.h"

#include <QAbstractTextDocumentLayout>
#include <QApplication>
#include <QFontInfo>
#include <QFontMetricsF>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>
#include <QTextBlock>
#include <QTextDocument>
#include <QTextLayout>
#include <QTimer>
#include <algorithm>
#include <fstream>
#include <gtest/gtest.h>
#include <iterator>
#include <memory>
#include <set>
#include <stdexcept>
#include <sys/stat.h>
#include <vector>

namespace {

const auto* const qtApplication = test_support::addApplicationEnvironment<QApplication>();

struct Box {
    QMessageBox::Icon icon;
    QString title;
    QString text;
};

// Catches the message boxes that would otherwise block.
class RecordedBoxes {
public:
    RecordedBoxes() {
        previous_ = setMessageBoxFunction(
            [this](QWidget*, QMessageBox::Icon icon, const QString& title, const QString& text) {
                boxes.push_back({icon, title, text});
            });
    }
    ~RecordedBoxes() { setMessageBoxFunction(previous_); }
    std::vector<Box> boxes;

private:
    MessageBoxFunction previous_;
};

// Runs the dialog modally and presses what press() presses once the loop runs.
int runModal(QDialog& dialog, std::function<void()> press) {
    QTimer::singleShot(0, &dialog, std::move(press));
    return dialog.exec();
}

TEST(About, LinksHandTheirExactTextToTheDesktop) {
    TForm3 about;
    std::vector<QString> opened;
    about.OpenUrl = [&](const QUrl& url) { opened.push_back(url.toString()); };

    about.StaticText3Click();
    about.StaticText4Click();
    about.StaticText5Click();
    about.StaticText6Click();
    ASSERT_EQ(opened.size(), 4u);
    EXPECT_EQ(opened[0], "mailto:" + about.StaticText3->text());
    EXPECT_EQ(opened[1], about.StaticText4->text());
    EXPECT_EQ(opened[2], about.StaticText5->text());
    EXPECT_EQ(opened[3], about.StaticText6->text());
    EXPECT_EQ(opened[0], "mailto:developers@kestrune.org");
    EXPECT_EQ(opened[3], "https://www.mpg123.de/");

    // A click of the mouse on a link is what opens it; the right button does nothing.
    opened.clear();
    about.show();
    QTest::mouseClick(about.StaticText5, Qt::RightButton);
    EXPECT_TRUE(opened.empty());
    QTest::mouseClick(about.StaticText5, Qt::LeftButton);
    QTest::mouseClick(about.StaticText3, Qt::LeftButton);
    EXPECT_EQ(opened, (std::vector<QString>{"https://kestrune.org/updates/",
                                            "mailto:developers@kestrune.org"}));
    about.hide();
}

TEST(About, TextsAndLayout) {
    TForm3 about;
    about.show();
    EXPECT_EQ(about.windowTitle(), "About");
    EXPECT_EQ(about.size(), QSize(478, 287));
    EXPECT_EQ(about.Label1->text(), "Kestrune  2.8");
    EXPECT_EQ(about.Label3->text(), "This program uses libmpg123:");
    // Over that line: each decoder library by name and version.
    const QStringList decoders = about.Label3->toolTip().split('\n');
    ASSERT_EQ(decoders.size(), 6) << about.Label3->toolTip().toStdString();
    const char* const names[] = {"libmpg123", "libFLAC",     "libVorbis",
                                 "libopus",   "libopusfile", "libwavpack"};
    for (int i = 0; i < 6; ++i) {
        EXPECT_TRUE(decoders[i].contains(
            QRegularExpression(QStringLiteral("(^| )") + names[i] + " [0-9]+\\.[0-9]+")))
            << decoders[i].toStdString();
    }
    EXPECT_EQ(about.StaticText2->text(), "The Kestrune developers");
    ASSERT_FALSE(about.Image1->pixmap().isNull());
    EXPECT_EQ(about.Image1->pixmap().size(), QSize(32, 32));
    EXPECT_EQ(about.Image1->geometry(), QRect(16, 24, 32, 32));

    // Every text lies inside the window and on no other text; the lines of the frames keep
    // their texts inside them.
    const std::vector<QLabel*> texts = {about.Label1,      about.Label2,      about.Label3,
                                        about.Label4,      about.StaticText2, about.StaticText3,
                                        about.StaticText4, about.StaticText5, about.StaticText6};
    for (size_t i = 0; i < texts.size(); ++i) {
        SCOPED_TRACE(texts[i]->text().toStdString());
        EXPECT_TRUE(about.rect().contains(texts[i]->geometry()));
        EXPECT_FALSE(texts[i]->geometry().intersects(about.Button1->geometry()));
        for (size_t k = i + 1; k < texts.size(); ++k) {
            EXPECT_FALSE(texts[i]->geometry().intersects(texts[k]->geometry()))
                << texts[k]->text().toStdString();
        }
    }
    const QRect authorFrame(8, 136, 459, 49), updatesFrame(8, 88, 459, 33),
        libraryFrame(8, 200, 459, 33);
    for (QLabel* t : {about.Label2, about.StaticText2, about.StaticText3, about.StaticText4}) {
        EXPECT_TRUE(authorFrame.contains(t->geometry())) << t->text().toStdString();
    }
    for (QLabel* t : {about.Label4, about.StaticText5}) {
        EXPECT_TRUE(updatesFrame.contains(t->geometry())) << t->text().toStdString();
    }
    for (QLabel* t : {about.Label3, about.StaticText6}) {
        EXPECT_TRUE(libraryFrame.contains(t->geometry())) << t->text().toStdString();
    }

    // Only Ok takes the keyboard focus.
    for (QWidget* w : about.findChildren<QWidget*>()) {
        if (w != about.Button1) {
            EXPECT_EQ(w->focusPolicy(), Qt::NoFocus) << w->metaObject()->className();
        }
    }
    EXPECT_EQ(about.StaticText4->cursor().shape(), Qt::PointingHandCursor);
    EXPECT_TRUE(about.StaticText4->font().underline());
    // The colours as painted: blue links, a navy title.
    const auto painted = [](QWidget* w, const QColor& colour) {
        const QImage shot = w->grab().toImage();
        for (int y = 0; y < shot.height(); ++y) {
            for (int x = 0; x < shot.width(); ++x) {
                if (shot.pixelColor(x, y) == colour) {
                    return true;
                }
            }
        }
        return false;
    };
    EXPECT_TRUE(painted(about.StaticText4, QColor(0, 0, 255)));
    EXPECT_TRUE(painted(about.StaticText3, QColor(0, 0, 255)));
    EXPECT_TRUE(painted(about.Label1, QColor(0, 0, 128)));
    about.hide();
}

TEST(About, OkAndTheCloseBoxEndTheModalShowing) {
    TForm3 about;
    runModal(about, [&] { about.Button1->click(); });
    EXPECT_FALSE(about.isVisible());
    runModal(about, [&] { about.close(); });
    EXPECT_FALSE(about.isVisible());
}

class Readme : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(dir.isValid());
        folder = dir.path().toStdString() + "/";
    }
    void write(const std::string& bytes) {
        std::ofstream(folder + "Readme.txt", std::ios::binary) << bytes;
    }
    QTemporaryDir dir;
    std::string folder;
};

TEST_F(Readme, ShowsTheWholeFileSplitIntoLines) {
    write("Kestrune\r\n\r\nplays \xE2\x99\xAB songs\nline three\rlast line without an end");
    RecordedBoxes boxes;
    TForm4 readme(folder);
    EXPECT_TRUE(boxes.boxes.empty());
    EXPECT_EQ(readme.Memo1->toPlainText(),
              QString::fromUtf8("Kestrune\n\nplays \xE2\x99\xAB songs\nline three\n"
                                "last line without an end"));
    EXPECT_EQ(readme.Memo1->document()->blockCount(), 5);
    EXPECT_TRUE(readme.Memo1->isReadOnly());
    EXPECT_TRUE(readme.Memo1->textInteractionFlags() & Qt::TextSelectableByMouse);
    EXPECT_EQ(readme.Memo1->palette().color(QPalette::Base), QColor(57, 109, 166));
    EXPECT_EQ(readme.Memo1->palette().color(QPalette::Text), QColor(255, 255, 255));
    EXPECT_EQ(readme.Memo1->lineWrapMode(), QPlainTextEdit::WidgetWidth);
    EXPECT_EQ(readme.windowTitle(), "Readme.txt");
}

TEST_F(Readme, MissingFileIsReportedAndTheWindowStaysEmpty) {
    RecordedBoxes boxes;
    TForm4 readme(folder); // must not throw: the window exists all the same
    ASSERT_EQ(boxes.boxes.size(), 1u);
    EXPECT_EQ(boxes.boxes[0].icon, QMessageBox::Critical);
    EXPECT_EQ(boxes.boxes[0].text,
              QString::fromStdString("Cannot open file " + folder + "Readme.txt."));
    EXPECT_TRUE(readme.Memo1->toPlainText().isEmpty());
    EXPECT_EQ(readme.Memo1->palette().color(QPalette::Base), QColor(57, 109, 166));

    // A file added later is read at the next start only.
    write("now it is there");
    runModal(readme, [&] { readme.Button1->click(); });
    EXPECT_TRUE(readme.Memo1->toPlainText().isEmpty());
    EXPECT_THROW(readme.FormCreate(folder + "missing/"), std::runtime_error);
}

TEST_F(Readme, AFolderInItsPlaceIsNoFile) {
    ASSERT_EQ(::mkdir((folder + "Readme.txt").c_str(), 0700), 0);
    RecordedBoxes boxes;
    TForm4 readme(folder + "nowhere/");
    EXPECT_EQ(boxes.boxes.size(), 1u);
    EXPECT_THROW(readme.FormCreate(folder), std::runtime_error);
}

TEST_F(Readme, ResizingLeavesTheControlsInPlace) {
    write("x");
    TForm4 readme(folder);
    readme.show();
    const QRect memo = readme.Memo1->geometry();
    const QRect button = readme.Button1->geometry();
    EXPECT_EQ(memo, QRect(8, 8, 593, 401));
    EXPECT_EQ(button, QRect(256, 424, 75, 25));
    readme.resize(900, 700);
    QApplication::processEvents();
    EXPECT_EQ(readme.Memo1->geometry(), memo);
    EXPECT_EQ(readme.Button1->geometry(), button);
    EXPECT_TRUE(readme.Button1->hasFocus() || QApplication::focusWidget() == nullptr);
    readme.hide();
}

} // namespace

// The Readme that comes with the program, as its window shows it. KESTRUNE_README is the file
// the build copies into the program folder; KESTRUNE_PROGRAM_FILES what the build puts there.
class ProgramReadme : public ::testing::Test {
protected:
    void SetUp() override {
        std::ifstream in(KESTRUNE_README, std::ios::binary);
        ASSERT_TRUE(in) << KESTRUNE_README;
        text.bytes.assign(std::istreambuf_iterator<char>(in), {});
        for (const QString& line : QString::fromUtf8(text.bytes).split('\n'))
            lines.push_back(QString(line).remove('\r'));
    }
    ReadmeText text;
    std::vector<QString> lines;
};

// Every line fits the window's width: none wraps. The limit, in characters of the window's
// font, is kept here so that an editor of the file knows it.
TEST_F(ProgramReadme, NoLineIsWiderThanTheWindow) {
    constexpr int kColumns = 72;
    TForm4 readme(text);
    readme.show();
    QApplication::processEvents();
    QPlainTextEdit& memo = *readme.Memo1;
    const QFontMetricsF metrics(memo.document()->defaultFont());
    ASSERT_TRUE(QFontInfo(memo.font()).fixedPitch())
        << QFontInfo(memo.font()).family().toStdString();
    const qreal room = memo.viewport()->width() - 2 * memo.document()->documentMargin();
    const int columns = static_cast<int>(room / metrics.horizontalAdvance(QChar('M')));
    EXPECT_GE(columns, kColumns) << "the window shows " << columns << " characters a line";

    for (size_t i = 0; i < lines.size(); ++i)
        EXPECT_LE(lines[i].size(), kColumns) << "line " << i + 1 << ": " << lines[i].toStdString();
    // And as the window lays them out: one line of the window for each line of the file.
    QAbstractTextDocumentLayout& layout = *memo.document()->documentLayout();
    for (QTextBlock block = memo.document()->begin(); block.isValid(); block = block.next()) {
        layout.blockBoundingRect(block); // lays the block out where it is not yet
        EXPECT_EQ(block.layout()->lineCount(), 1)
            << "line " << block.blockNumber() + 1 << " wraps: " << block.text().toStdString();
    }
}

// Its list of the program folder's files names what the build puts there, and options.ini
// (written there when the folder may be written).
TEST_F(ProgramReadme, ListsTheProgramFoldersFiles) {
    std::set<std::string> listed;
    auto heading = std::find(lines.begin(), lines.end(), QStringLiteral("Files"));
    ASSERT_NE(heading, lines.end());
    ASSERT_LT(heading + 2, lines.end());
    // Each entry starts at the list's indent; its description may go on in lines indented
    // further.
    for (auto line = heading + 3; line != lines.end() && !line->trimmed().isEmpty(); ++line)
        if (!line->startsWith(QStringLiteral("     ")))
            listed.insert(line->trimmed().section(' ', 0, 0).toStdString());
    // The files the program writes beside its options, besides those the build makes.
    std::set<std::string> expected{"options.ini", "state", "library"};
    for (const QString& name : QStringLiteral(KESTRUNE_PROGRAM_FILES).split(','))
        expected.insert(name.toStdString());
    EXPECT_EQ(listed, expected);
}
