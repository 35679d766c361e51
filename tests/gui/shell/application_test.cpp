// The application's one error report and its seam.

#include "gui/options_dialog/form2.h"
#include "tests/support/program_fixture.h"

#include <QApplication>
#include <QCoreApplication>
#include <QDialogButtonBox>
#include <QEvent>
#include <QFile>
#include <QFileDialog>
#include <QFileSystemModel>
#include <QGuiApplication>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTimer>
#include <chrono>
#include <optional>
#include <stdexcept>
#include <unistd.h>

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
        EXPECT_EQ(errorReportText(c.message), c.shown);
    }
}

// A path of any length reaches a message box cut in its middle: the box stays within the
// screen, and still shows where the path begins and its file name. The words around it, and
// a long reason of many words, are shown whole (the box wraps them).
TEST(ErrorReportTest, OnlyOverlongPathsAreCutInTheirMiddle) {
    MessageBoxRecorder recorder;
    const QString folder = QStringLiteral("/music/") + QString(5000, u'f');
    showErrorReport(QStringLiteral("Cannot play ") + folder + QStringLiteral("/song.mp3: gone"));
    showErrorReport(QStringLiteral("First line\n") + QString(kMaxMessageLineLength, u'x') +
                    QStringLiteral("\nLast"));
    const QString reason =
        QStringLiteral("No sound output. Cannot connect to the PulseAudio server (PULSE_SERVER "
                       "unset, the user's runtime folder): Connection refused; ALSA device "
                       "\"default\": cannot open: No such file or directory; no other output "
                       "is left to try");
    showErrorReport(reason);
    showErrorReport(QStringLiteral("Cannot open ") + folder + QStringLiteral(".mp3 ") + reason);
    ASSERT_EQ(recorder.boxes.size(), 4u);
    const QString shown = recorder.boxes[0].text;
    EXPECT_EQ(shown.size(), QStringLiteral("Cannot play ").size() + kMaxMessageLineLength +
                                QStringLiteral(" gone.").size());
    EXPECT_TRUE(shown.startsWith(QStringLiteral("Cannot play /music/fff"))) << shown.toStdString();
    EXPECT_TRUE(shown.endsWith(QStringLiteral("fff/song.mp3: gone."))) << shown.toStdString();
    EXPECT_TRUE(shown.contains(QChar(0x2026)));
    // Runs within the bound are left as they are.
    EXPECT_EQ(recorder.boxes[1].text, QStringLiteral("First line\n") +
                                          QString(kMaxMessageLineLength, u'x') +
                                          QStringLiteral("\nLast."));
    EXPECT_EQ(recorder.boxes[2].text, reason + '.');
    const QString both = recorder.boxes[3].text;
    EXPECT_TRUE(both.startsWith(QStringLiteral("Cannot open /music/fff"))) << both.toStdString();
    EXPECT_TRUE(both.endsWith(QStringLiteral("fff.mp3 ") + reason + '.')) << both.toStdString();
    EXPECT_EQ(both.count(QChar(0x2026)), 1);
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
    setApplicationTitle("song.mp3");
    Thrower thrower;
    QCoreApplication::postEvent(&thrower, new QEvent(QEvent::User));
    QCoreApplication::sendPostedEvents(&thrower);
    ASSERT_EQ(recorder.boxes.size(), 1u);
    EXPECT_EQ(recorder.boxes[0].icon, QMessageBox::Critical);
    EXPECT_EQ(recorder.boxes[0].title, "song.mp3"); // the application title of the moment
    EXPECT_EQ(recorder.boxes[0].text, "Unable to write to /x/options.ini.");

    runReported([] { throw std::runtime_error("second"); });
    ASSERT_EQ(recorder.boxes.size(), 2u);
    EXPECT_EQ(recorder.boxes[1].text, "second.");
    setApplicationTitle("Kestrune");
}

// The Open File chooser knows files by their names as text, and a name that is not valid
// UTF-8 has none: it does not offer such a file (Readme.txt says that one plays from the
// library and from the command line). A file whose name is text is offered, and the choice
// comes back as its name's bytes.
TEST(OpenFileChooserTest, OffersTheFilesWhoseNamesAreText) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const std::string folder = dir.path().toStdString() + "/";
    const std::string text = "caf\xC3\xA9.mp3"; // UTF-8
    const std::string notText = "caf\xE9-.mp3"; // Latin-1
    writeTestFile(folder + text, "x");
    writeTestFile(folder + notText, "x");

    QStringList listed;
    QStringList said; // message boxes of the chooser
    QTimer watcher;
    watcher.setInterval(20);
    int steady = 0;
    int lastCount = -1;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    QObject::connect(&watcher, &QTimer::timeout, [&] {
        if (auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget())) {
            said << box->text();
            box->reject();
            return;
        }
        for (QWidget* w : QApplication::topLevelWidgets()) {
            auto* chooser = qobject_cast<QFileDialog*>(w);
            if (!chooser || !chooser->isVisible())
                continue;
            if (std::chrono::steady_clock::now() > deadline) {
                chooser->reject();
                return;
            }
            // The folder is read on a thread of the chooser's model; its listing is complete
            // once it has stayed the same for a while.
            auto* model = chooser->findChild<QFileSystemModel*>();
            if (!model)
                return;
            const QModelIndex shown = model->index(dir.path());
            const int count = model->rowCount(shown);
            steady = count > 0 && count == lastCount ? steady + 1 : 0;
            lastCount = count;
            if (steady < 25)
                return;
            QPushButton* open =
                chooser->findChild<QDialogButtonBox*>()->button(QDialogButtonBox::Open);
            if (listed.isEmpty()) {
                for (int row = 0; row < count; ++row)
                    listed << model->index(row, 0, shown).data().toString();
                // Typed in, as a user would.
                chooser->findChild<QLineEdit*>("fileNameEdit")->setText(QString::fromUtf8(text));
            } else if (open->isEnabled()) {
                open->click();
            }
        }
    });
    watcher.start();
    const std::optional<std::string> chosen = chooseOpenFile(nullptr, folder, "*.* (*)");
    watcher.stop();
    EXPECT_EQ(listed.join('|').toStdString(), QString::fromUtf8(text).toStdString());
    EXPECT_TRUE(said.isEmpty()) << said.join('|').toStdString();
    EXPECT_EQ(chosen, folder + text);
    ::unlink((folder + notText).c_str()); // a name QTemporaryDir cannot spell
}
