// The application's one error report and its seam.

#include "settings_ui/form2.h"
#include "tests/support/program_fixture.h"

#include <QCoreApplication>
#include <QEvent>
#include <QGuiApplication>
#include <stdexcept>

TEST(ErrorReportTest, AddsAFullStopWhenTheLastCharacterSortsAfterIt) {
    struct Case {
        QString message;
        QString shown;
    };
    const std::vector<Case> cases = {
        {"Cannot open file /a/b.jpg", "Cannot open file /a/b.jpg."},
        {"Done.", "Done."},
        {"Really!", "Really!"}, // '!' sorts before '.'
        {"(in brackets)", "(in brackets)"},
        {"Folder /", "Folder /."}, // '/' sorts after '.'
        {"Code 7", "Code 7."},
        {"dash -", "dash -"},
        {"caf\u00e9", "caf\u00e9."},
        {"", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.message.toStdString());
        EXPECT_EQ(ErrorReportText(c.message), c.shown);
    }
}

// A path of any length reaches a message box cut in its middle: the box stays within the
// screen, and still shows where the path begins and its file name.
TEST(ErrorReportTest, LongLinesAreCutInTheirMiddle) {
    MessageBoxRecorder recorder;
    const QString folder = QStringLiteral("/music/") + QString(5000, u'f');
    ShowErrorReport(QStringLiteral("Cannot play ") + folder + QStringLiteral("/song.mp3: gone"));
    ShowErrorReport(QStringLiteral("First line\n") + QString(kMaxMessageLineLength, u'x') +
                    QStringLiteral("\nLast"));
    ASSERT_EQ(recorder.boxes.size(), 2u);
    const QString shown = recorder.boxes[0].text;
    EXPECT_EQ(shown.size(), kMaxMessageLineLength);
    EXPECT_TRUE(shown.startsWith(QStringLiteral("Cannot play /music/fff"))) << shown.toStdString();
    EXPECT_TRUE(shown.endsWith(QStringLiteral("fff/song.mp3: gone."))) << shown.toStdString();
    EXPECT_TRUE(shown.contains(QChar(0x2026)));
    // Lines within the bound are left as they are.
    EXPECT_EQ(recorder.boxes[1].text, QStringLiteral("First line\n") +
                                          QString(kMaxMessageLineLength, u'x') +
                                          QStringLiteral("\nLast."));
}

namespace {

class Thrower : public QObject {
public:
    bool event(QEvent* e) override {
        if (e->type() == QEvent::User)
            throw std::runtime_error("Unable to write to /x/options.ini");
        return QObject::event(e);
    }
};

} // namespace

TEST(ErrorReportTest, AnErrorThatEscapesAHandlerIsReportedAndTheProgramGoesOn) {
    MessageBoxRecorder recorder;
    SetApplicationTitle("song.mp3");
    Thrower thrower;
    QCoreApplication::postEvent(&thrower, new QEvent(QEvent::User));
    QCoreApplication::sendPostedEvents(&thrower);
    ASSERT_EQ(recorder.boxes.size(), 1u);
    EXPECT_EQ(recorder.boxes[0].icon, QMessageBox::Critical);
    EXPECT_EQ(recorder.boxes[0].title, "song.mp3"); // the application title of the moment
    EXPECT_EQ(recorder.boxes[0].text, "Unable to write to /x/options.ini.");

    Reported([] { throw std::runtime_error("second"); });
    ASSERT_EQ(recorder.boxes.size(), 2u);
    EXPECT_EQ(recorder.boxes[1].text, "second.");
    SetApplicationTitle("Kestrune");
}
