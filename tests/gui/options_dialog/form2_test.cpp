// The Options dialog: activation, Ok with and without songs, Cancel, the error report of a
// failed save, and the byte values it must give back unchanged.

#include "player/core/options.h"
#include "gui/options_dialog/form2.h"
#include "tests/support/program_fixture.h"

#include <QApplication>
#include <QCheckBox>
#include <QDir>
#include <QFileDialog>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QStyle>
#include <QStyleOptionButton>
#include <QTemporaryDir>
#include <QTimer>
#include <QToolButton>
#include <sys/stat.h>

namespace {

// The refusal tests compare this with the box's text as a whole, so the blank before the first
// break and the \n\r order of the breaks count as much as the words.
const QString kNoSongsText = "No mp3 files have been found in current folder. \n\r\n\r"
                             "Specify a folder containing mp3s files in the folowing dialog box.";

// Gives each test its own temporary folder, a settings file in it and a form bound to those
// settings. The one song, a.mp3, lies two levels down in songs/deep, so a search of songs finds it
// when subfolders are included and finds nothing otherwise.
class Form2Test : public ::testing::Test {
protected:
    void SetUp() override {
        // A fatal failure in SetUp makes googletest skip the test body, so no test runs on paths
        // built from an invalid folder.
        ASSERT_TRUE(dir.isValid());
        // Kept as the bytes of the file name, with a slash at the end so that names can be
        // appended directly.
        root = QFile::encodeName(dir.path()).toStdString() + "/";
        QDir().mkpath(dir.path() + "/songs/deep");
        QDir().mkpath(dir.path() + "/empty");
        // An empty file is enough: the tests that press Ok with subfolders included have this
        // folder accepted.
        writeTestFile(root + "songs/deep/a.mp3", "");
        options = std::make_unique<TOpciones>(root + "options.ini");
        options->Load();
        // The stored folder holds no songs, so a test that wants Ok to succeed has to point the
        // dialog or the options somewhere else first.
        options->mp3dir = root + "empty";
        options->ext = "mp3";
        options->skin = "/pictures/skin.jpg";
        // The four switches are not all alike, so a test that reads them back can notice one
        // control filled from another's setting.
        options->IncSubFold = false;
        options->NotRepeatSongs = true;
        options->RunOnStartUp = true;
        options->AssociateWithFiles = false;
        options->Save();
        // The form gets a plain pointer while the fixture keeps ownership. A test that replaces
        // options must set this again before the form is used.
        form.Options = options.get();
    }
    void TearDown() override { form.hide(); }

    std::string fileText() { return readTestFile(root + "options.ini"); }

    // Members are destroyed in reverse order: the form goes first, while the options it points to
    // still exist, and the folder with its files goes last.
    QTemporaryDir dir;
    std::string root;
    std::unique_ptr<TOpciones> options;
    MessageBoxRecorder recorder;
    TForm2 form;
};

} // namespace

TEST_F(Form2Test, TheControlsSitWhereTheLayoutPutsThem) {
    struct Case {
        QWidget* widget;
        QRect geometry;
        bool enabled;
        bool sizedToText; // at least the layout's size, more where its text needs it
    };
    // Geometry is x, y, width, height in the form's coordinates. The entries marked false in the
    // third column start disabled, until enableAllControls is called below.
    const std::vector<Case> cases = {
        {form.Label1, {16, 16, 66, 13}, true, true},
        {form.Edit1, {16, 32, 409, 21}, true, false},
        {form.BitBtn1, {432, 32, 25, 22}, true, false},
        {form.Label2, {16, 64, 65, 13}, true, true},
        {form.Edit2, {16, 80, 41, 21}, true, false},
        {form.CheckBox1, {136, 80, 121, 17}, true, true},
        {form.CheckBox2, {296, 80, 129, 17}, true, true},
        {form.Label3, {16, 120, 21, 13}, false, true},
        {form.Edit3, {16, 136, 409, 21}, false, false},
        {form.BitBtn2, {432, 136, 25, 22}, false, false},
        {form.CheckBox3, {16, 176, 97, 17}, false, true},
        {form.CheckBox4, {16, 200, 145, 17}, false, true},
        {form.CheckBox5, {16, 224, 97, 17}, false, true},
        {form.Button1, {288, 232, 75, 25}, true, false},
        {form.Button2, {384, 232, 75, 25}, true, false},
    };
    EXPECT_EQ(form.size(), QSize(474, 268));
    EXPECT_EQ(form.windowTitle(), "Options");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.widget->metaObject()->className());
        EXPECT_EQ(c.widget->pos(), c.geometry.topLeft());
        // CheckBox1 may grow beyond 121 by 17 when the font needs it but may not shrink, while
        // Edit1 must be exactly 409 by 21. The position is exact for both kinds.
        if (c.sizedToText) {
            EXPECT_GE(c.widget->width(), c.geometry.width());
            EXPECT_GE(c.widget->height(), c.geometry.height());
        } else {
            EXPECT_EQ(c.widget->size(), c.geometry.size());
        }
        EXPECT_EQ(c.widget->isEnabled(), c.enabled);
    }
    form.enableAllControls();
    for (const Case& c : cases)
        EXPECT_TRUE(c.widget->isEnabled());
    EXPECT_EQ(form.CheckBox4->text(), "Associate with mp3 files");
    EXPECT_EQ(form.CheckBox5->text(), "Level loudness");
    // Qt makes push buttons in a dialog autoDefault unless told otherwise, and Enter would then
    // press one. EnterAndEscapePressNeitherButton checks the resulting behaviour.
    EXPECT_FALSE(form.Button1->isDefault() || form.Button1->autoDefault());
}

// Each caption is whole in the font the dialog uses, and no control grown to its text covers
// another.
TEST_F(Form2Test, EveryCaptionFitsAndNoControlCoversAnother) {
    form.enableAllControls();
    form.show();
    for (QLabel* label : {form.Label1, form.Label2, form.Label3}) {
        SCOPED_TRACE(label->text().toStdString());
        const QFontMetrics metrics(label->font());
        const QRect room = label->contentsRect();
        EXPECT_LE(metrics.horizontalAdvance(label->text()), room.width());
        EXPECT_LE(metrics.height(), room.height());
    }
    for (QCheckBox* box :
         {form.CheckBox1, form.CheckBox2, form.CheckBox3, form.CheckBox4, form.CheckBox5}) {
        SCOPED_TRACE(box->text().toStdString());
        QStyleOptionButton option;
        // initFrom copies only what all widgets share, such as state, rectangle and font metrics,
        // so the caption has to be added by hand. The style then returns the area left for the
        // text beside the indicator.
        option.initFrom(box);
        option.text = box->text();
        const QRect room = box->style()->subElementRect(QStyle::SE_CheckBoxContents, &option, box);
        const QFontMetrics metrics(box->font());
        EXPECT_LE(metrics.horizontalAdvance(box->text()), room.width());
        EXPECT_LE(metrics.height(), room.height());
    }
    // Direct children share the form's coordinates, so their rectangles can be compared. Widgets
    // nested inside a control would lie within their parent and count as overlaps.
    const QList<QWidget*> controls = form.findChildren<QWidget*>(Qt::FindDirectChildrenOnly);
    // Starting j after i takes each pair once and never a control with itself: three controls give
    // 0-1, 0-2 and 1-2.
    for (qsizetype i = 0; i < controls.size(); ++i)
        for (qsizetype j = i + 1; j < controls.size(); ++j)
            EXPECT_FALSE(controls[i]->geometry().intersects(controls[j]->geometry()))
                << controls[i]->metaObject()->className() << " "
                << controls[i]->property("text").toString().toStdString() << " and "
                << controls[j]->metaObject()->className() << " "
                << controls[j]->property("text").toString().toStdString();
}

// The extension box is narrower than a list of every format: its tooltip shows all of it, and
// follows what is typed.
TEST_F(Form2Test, TheExtensionBoxShowsItsWholeTextInATooltip) {
    // Set before show, because showing the form is what copies the options into the controls.
    options->ext = "mp3;flac;ogg;oga;opus;wv;wav;aif;aiff";
    form.show();
    // Establishes that the list really is too wide for the box, without which the tooltip would
    // have nothing to add.
    EXPECT_GT(form.Edit2->fontMetrics().horizontalAdvance(form.Edit2->text()), form.Edit2->width());
    EXPECT_EQ(form.Edit2->toolTip(), "mp3;flac;ogg;oga;opus;wv;wav;aif;aiff");
    // Qt formats a tooltip that looks like rich text, so unescaped tags would turn into bold type
    // instead of being shown as typed.
    form.Edit2->setText("mp3;<b>x</b>");
    EXPECT_EQ(form.Edit2->toolTip(), "mp3;&lt;b&gt;x&lt;/b&gt;");
}

TEST_F(Form2Test, EachShowingStartsFromTheStoredSettings) {
    form.show();
    EXPECT_EQ(form.Edit1->text().toStdString(), root + "empty");
    EXPECT_EQ(form.Edit2->text(), "mp3");
    EXPECT_EQ(form.Edit3->text(), "/pictures/skin.jpg");
    EXPECT_FALSE(form.CheckBox1->isChecked());
    EXPECT_TRUE(form.CheckBox2->isChecked());
    // CheckBox3 is still disabled here, yet it is filled from the options like the others.
    EXPECT_TRUE(form.CheckBox3->isChecked());
    EXPECT_FALSE(form.CheckBox4->isChecked());

    form.Edit1->setText("/typed/but/cancelled");
    form.CheckBox2->setChecked(false);
    form.Button2->click();
    EXPECT_FALSE(form.isVisible());
    EXPECT_EQ(form.result(), QDialog::Rejected);
    EXPECT_EQ(options->mp3dir, root + "empty");

    // The typed values were still in the controls when Cancel hid the form, so the second showing
    // has to overwrite them.
    form.show();
    EXPECT_EQ(form.Edit1->text().toStdString(), root + "empty");
    EXPECT_TRUE(form.CheckBox2->isChecked());
}

TEST_F(Form2Test, OkRefusesAFolderWithoutSongsAndKeepsWhatWasTyped) {
    // Taken before the attempt, so that the comparison at the end shows the refused Ok wrote
    // nothing.
    const std::string before = fileText();
    form.show();
    form.Edit1->setText(QString::fromStdString(root + "songs"));
    form.Edit2->setText("ogg");
    form.Button1->click();
    // Fatal on purpose: the checks below index the first box, which must exist.
    ASSERT_EQ(recorder.boxes.size(), 1u);
    EXPECT_EQ(recorder.boxes[0].icon, QMessageBox::Critical);
    EXPECT_EQ(recorder.boxes[0].title, "Error");
    EXPECT_EQ(recorder.boxes[0].text, kNoSongsText);
    EXPECT_TRUE(form.isVisible());
    EXPECT_EQ(form.Edit1->text().toStdString(), root + "songs");
    EXPECT_EQ(form.Edit2->text(), "ogg");
    EXPECT_EQ(options->mp3dir, root + "empty");
    EXPECT_EQ(fileText(), before);
}

// A list of extensions: no songs when none of them matches, accepted and saved as typed
// when one does.
TEST_F(Form2Test, AnExtensionListFindsTheSongsOfAnyOfItsEntries) {
    form.show();
    form.Edit1->setText(QString::fromStdString(root + "songs"));
    // Needed because a.mp3 lies in songs/deep. With subfolders on, the extension list alone
    // decides whether Ok succeeds.
    form.CheckBox1->setChecked(true);
    form.Edit2->setText("ogg;flac");
    form.Button1->click();
    ASSERT_EQ(recorder.boxes.size(), 1u);
    EXPECT_EQ(recorder.boxes[0].text, kNoSongsText);
    EXPECT_TRUE(form.isVisible());

    // Tried in the same open dialog: the third entry matches a.mp3, and the count of boxes stays
    // at the one from the first try.
    form.Edit2->setText("ogg;flac;mp3");
    form.Button1->click();
    EXPECT_EQ(recorder.boxes.size(), 1u);
    EXPECT_FALSE(form.isVisible());
    EXPECT_EQ(options->ext, "ogg;flac;mp3");
    // A second object loads the file afresh, so the check covers what was written and not just
    // what is held in memory.
    TOpciones reread(root + "options.ini");
    reread.Load();
    EXPECT_EQ(reread.ext, "ogg;flac;mp3");
}

TEST_F(Form2Test, SongsInSubfoldersNeedIncludeSubfolders) {
    form.show();
    form.Edit1->setText(QString::fromStdString(root + "songs")); // typed without a slash
    form.Edit2->setText("MP3");                                  // case does not matter
    // The extension would match a.mp3, but subfolders are still off from SetUp and the file is one
    // level below, so Ok refuses.
    form.Button1->click();
    EXPECT_EQ(recorder.boxes.size(), 1u);
    EXPECT_TRUE(form.isVisible());

    form.CheckBox1->setChecked(true);
    form.Button1->click();
    EXPECT_EQ(recorder.boxes.size(), 1u);
    EXPECT_FALSE(form.isVisible());
    EXPECT_EQ(form.result(), QDialog::Accepted);
    EXPECT_EQ(options->mp3dir, root + "songs"); // as typed, no slash added
    EXPECT_EQ(options->ext, "MP3");
    EXPECT_TRUE(options->IncSubFold);
    // Disabled controls give back what activation put into them.
    EXPECT_EQ(options->skin, "/pictures/skin.jpg");
    EXPECT_TRUE(options->RunOnStartUp);
    EXPECT_FALSE(options->AssociateWithFiles);
    // And it was saved.
    TOpciones reread(root + "options.ini");
    reread.Load();
    EXPECT_EQ(reread.mp3dir, root + "songs");
    EXPECT_TRUE(reread.IncSubFold);
    EXPECT_TRUE(reread.RunOnStartUp);
}

TEST_F(Form2Test, AnEmptyFolderTextIsTheRootFolder) {
    form.show();
    form.Edit1->clear();
    // An extension that no file should have keeps the result independent of what the machine's
    // root folder holds.
    form.Edit2->setText("no-such-extension-anywhere");
    form.Button1->click();
    EXPECT_EQ(recorder.boxes.size(), 1u); // "/" was searched and held none
    EXPECT_TRUE(form.isVisible());
}

TEST_F(Form2Test, ValuesThatAreNotUtf8ComeBackUnchanged) {
    // A lone \xe9 is not valid UTF-8, so a trip through a QString and back would change the name's
    // bytes.
    const std::string odd = root + "songs/deep/\xe9t\xe9";
    ASSERT_EQ(::mkdir(odd.c_str(), 0755), 0); // bytes that no QString holds
    // Placed directly in the odd folder, so Ok can accept it with subfolders off, provided the
    // search uses the original bytes.
    writeTestFile(odd + "/b.mp3", "");
    options->mp3dir = odd;
    options->skin = "/pictures/\xff.jpg";
    form.enableAllControls();
    form.show();
    form.Button1->click();
    ASSERT_TRUE(recorder.boxes.empty());
    // The text was not edited, so the stored bytes themselves must come back, not a re-encoding of
    // what the controls display.
    EXPECT_EQ(options->mp3dir, odd);
    EXPECT_EQ(options->skin, "/pictures/\xff.jpg");
}

TEST_F(Form2Test, AFailedSaveIsReportedAndTheDialogStaysOpen) {
    // Options bound to a file whose folder then goes away: nothing can be written there.
    QDir().mkpath(dir.path() + "/config");
    const std::string ini = root + "config/options.ini";
    // This destroys the fixture's first options object, so the form's pointer has to be renewed
    // before the form is shown.
    options = std::make_unique<TOpciones>(ini);
    options->Load();
    form.Options = options.get();
    // Removed only after Load, so that the failure falls on the save that Ok makes.
    QDir(dir.path() + "/config").removeRecursively();

    form.show();
    form.Edit1->setText(QString::fromStdString(root + "songs"));
    // Lets the song search succeed. Otherwise Ok would stop at the no-songs box and never reach
    // the save.
    form.CheckBox1->setChecked(true);
    form.Button1->click(); // through the button, as the user does: the report catches it
    ASSERT_EQ(recorder.boxes.size(), 1u);
    EXPECT_EQ(recorder.boxes[0].icon, QMessageBox::Critical);
    EXPECT_EQ(recorder.boxes[0].text, QString::fromStdString("Unable to write to " + ini + "."));
    EXPECT_TRUE(form.isVisible());
    EXPECT_NE(form.result(), QDialog::Accepted);
    EXPECT_EQ(options->mp3dir, root + "songs"); // the new values are held in memory
}

TEST_F(Form2Test, EnterAndEscapePressNeitherButton) {
    form.show();
    for (int key : {Qt::Key_Escape, Qt::Key_Return, Qt::Key_Enter}) {
        QKeyEvent press(QEvent::KeyPress, key, Qt::NoModifier);
        // Sent to the form itself, where QDialog would by default reject on Escape and click a
        // default button on Enter.
        QCoreApplication::sendEvent(&form, &press);
        EXPECT_TRUE(form.isVisible()) << key;
    }
    // The stored folder is empty, so a pressed Ok would have left a no-songs box here. A pressed
    // Cancel would have hidden the form above.
    EXPECT_TRUE(recorder.boxes.empty());
}

// The folder and skin choosers open where the dialog's text points, when that folder exists;
// otherwise the folder chooser opens in the home folder (not wherever the program was started)
// and the skin chooser in the working folder.
TEST_F(Form2Test, ChoosersStartAtTheFolderOfTheirText) {
    QDir().mkpath(dir.path() + "/skins");
    QDir().mkpath(dir.path() + "/home");
    // HOME belongs to the whole process, so it is put back at the end for later tests. The checks
    // in the loop are non-fatal, which lets a failed case still reach that line.
    const QByteArray savedHome = qgetenv("HOME");
    qputenv("HOME", QFile::encodeName(dir.path() + "/home"));
    struct Case {
        const char* name;
        QToolButton* button;
        QLineEdit* edit;
        std::string text;
        QString startsIn;
    };
    const QString here = QDir::currentPath();
    const std::vector<Case> cases = {
        {"song folder", form.BitBtn1, form.Edit1, root + "songs/deep", dir.path() + "/songs/deep"},
        {"song folder with its slash", form.BitBtn1, form.Edit1, root + "songs/",
         dir.path() + "/songs"},
        {"missing song folder", form.BitBtn1, form.Edit1, root + "gone", dir.path() + "/home"},
        {"no song folder", form.BitBtn1, form.Edit1, "", dir.path() + "/home"},
        {"skin", form.BitBtn2, form.Edit3, root + "skins/blue.jpg", dir.path() + "/skins"},
        {"skin in a missing folder", form.BitBtn2, form.Edit3, root + "gone/blue.jpg", here},
    };
    form.enableAllControls();
    form.show();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        c.edit->setText(QFile::decodeName(QByteArray::fromStdString(c.text)));
        // Starts empty for each case, so a chooser that was never seen fails the comparison
        // instead of passing on the previous case's folder.
        QString openedIn;
        // Looks for the chooser once its loop runs, notes its folder and cancels it.
        QTimer watcher;
        // Repeats, because the chooser may not be visible yet at the first tick.
        watcher.setInterval(20);
        QObject::connect(&watcher, &QTimer::timeout, [&] {
            for (QWidget* w : QApplication::topLevelWidgets()) {
                if (auto* chooser = qobject_cast<QFileDialog*>(w);
                    chooser && chooser->isVisible()) {
                    // absolutePath has no slash at the end, so the text "songs/" is expected as
                    // "/songs".
                    openedIn = chooser->directory().absolutePath();
                    // Ends the chooser's modal loop. Without it the click below would not return.
                    chooser->reject();
                }
            }
        });
        // Must run before the click, which blocks until the chooser closes; the ticks arrive
        // inside the chooser's own event loop.
        watcher.start();
        c.button->click();
        watcher.stop();
        EXPECT_EQ(openedIn, c.startsIn);
        EXPECT_EQ(c.edit->text().toStdString(), c.text); // cancelled: unchanged
    }
    qputenv("HOME", savedHome);
}
