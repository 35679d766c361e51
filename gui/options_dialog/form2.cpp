// TForm2, the Options dialog: shows the seven settings, refuses a folder without songs and a
// new skin that cannot be used, and on Ok stores them in Options and saves the options file.
// UI thread only.
//
// The settings are bytes; the edit boxes show them decoded. An edit box whose text the user
// has not changed gives back the exact bytes it was filled with, so a value that is not
// valid UTF-8 survives an Ok.

#include "gui/options_dialog/form2.h"

#include "player/library/folder_search.h"
#include "player/core/options.h"
#include "player/platform/folder_path.h"
#include "gui/shell/application.h"
#include "gui/shell/window_placement.h"
#include "gui/shell/icons.h"
#include "gui/main_window/skin.h"

#include <QCheckBox>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QToolButton>
#include <algorithm>
#include <sys/stat.h>

namespace {

constexpr int kClientWidth = 474;
// One row (24 pixels) taller than the six switches needed: the seventh, "Level loudness",
// sits below them, and Ok and Cancel moved down with it.
constexpr int kClientHeight = 268;
const char* const kFontFamily = "Liberation Sans"; // stands for "MS Sans Serif"
constexpr int kFontPixels = 11;
const char* const kButtonFontFamily = "Comic Neue"; // stands for "Comic Sans MS"
constexpr int kButtonFontPixels = 16;
const char* const kBytesProperty = "kestruneBytes";

void setBytes(QLineEdit* edit, const std::string& bytes) {
    const QByteArray raw = QByteArray::fromStdString(bytes);
    edit->setText(QFile::decodeName(raw));
    edit->setProperty(kBytesProperty, raw);
}

std::string bytesOf(const QLineEdit* edit) {
    const QByteArray raw = edit->property(kBytesProperty).toByteArray();
    if (QFile::decodeName(raw) == edit->text())
        return raw.toStdString();
    return QFile::encodeName(edit->text()).toStdString();
}

bool isFolder(const std::string& path) {
    struct stat info {};
    return !path.empty() && ::stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

// The folder part of a file path ("/a/b.jpg": "/a/"; "b.jpg": "").
std::string folderOf(const std::string& path) {
    const size_t slash = path.rfind('/');
    return slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
}

// The layout's sizes fit the captions in the font they were drawn with; another font may need
// more room. A control grows to its text from where the layout puts it, and never shrinks.
void fitToText(QWidget* control) {
    control->ensurePolished();
    const QSize needed = control->sizeHint();
    control->resize(std::max(control->width(), needed.width()),
                    std::max(control->height(), needed.height()));
}

} // namespace

TForm2::TForm2(QWidget* parent)
    : QDialog(parent, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                          Qt::WindowSystemMenuHint | Qt::WindowMinimizeButtonHint |
                          Qt::WindowCloseButtonHint) {
    setWindowTitle("Options");
    setFixedSize(kClientWidth, kClientHeight);
    QFont font(kFontFamily);
    font.setPixelSize(kFontPixels);
    setFont(font);
    setBackgroundRole(QPalette::Button);
    setAutoFillBackground(true);

    auto label = [this](const QString& text, int x, int y, int w, int h) {
        auto* l = new QLabel(text, this);
        l->setGeometry(x, y, w, h);
        fitToText(l);
        return l;
    };
    auto edit = [this](int x, int y, int w, int h) {
        auto* e = new QLineEdit(this);
        e->setGeometry(x, y, w, h);
        return e;
    };
    auto check = [this](const QString& text, int x, int y, int w, int h) {
        auto* c = new QCheckBox(text, this);
        c->setGeometry(x, y, w, h);
        fitToText(c);
        return c;
    };
    auto browse = [this](int x, int y) {
        auto* b = new QToolButton(this);
        b->setGeometry(x, y, 25, 22);
        b->setIcon(folderTreeIcon());
        return b;
    };
    QFont buttonFont(kButtonFontFamily);
    buttonFont.setPixelSize(kButtonFontPixels);
    auto push = [this, &buttonFont](const QString& text, int x, int y) {
        auto* b = new QPushButton(text, this);
        b->setGeometry(x, y, 75, 25);
        b->setFont(buttonFont);
        b->setAutoDefault(false);
        b->setDefault(false);
        return b;
    };

    Label1 = label("Current Folder", 16, 16, 66, 13);
    Edit1 = edit(16, 32, 409, 21);
    BitBtn1 = browse(432, 32);
    Label2 = label("File Extension", 16, 64, 65, 13);
    Edit2 = edit(16, 80, 41, 21);
    CheckBox1 = check("Include subfolders", 136, 80, 121, 17);
    CheckBox2 = check("Do not repeat songs", 296, 80, 129, 17);
    Label3 = label("Skin", 16, 120, 21, 13);
    Edit3 = edit(16, 136, 409, 21);
    BitBtn2 = browse(432, 136);
    CheckBox3 = check("Run on Start Up", 16, 176, 97, 17);
    CheckBox4 = check("Associate with mp3 files", 16, 200, 145, 17);
    CheckBox5 = check("Level loudness", 16, 224, 97, 17);
    // The extension box is narrow: its tooltip shows the whole list.
    connect(Edit2, &QLineEdit::textChanged, Edit2,
            [this](const QString& text) { Edit2->setToolTip(text.toHtmlEscaped()); });
    Button1 = push("Ok", 288, 232);
    Button2 = push("Cancel", 384, 232);
    for (QWidget* w :
         std::initializer_list<QWidget*>{Label3, Edit3, BitBtn2, CheckBox3, CheckBox4, CheckBox5})
        w->setEnabled(false);
    // What a screen reader says for the boxes (their labels) and the picture-only buttons.
    Label1->setBuddy(Edit1);
    Label2->setBuddy(Edit2);
    Label3->setBuddy(Edit3);
    Edit1->setAccessibleName(Label1->text());
    Edit2->setAccessibleName(Label2->text());
    Edit3->setAccessibleName(Label3->text());
    BitBtn1->setAccessibleName("Choose the song folder");
    BitBtn2->setAccessibleName("Choose the skin");

    // Keyboard order: the folder, the extension, Ok, Cancel, the switches, then the rest.
    QWidget::setTabOrder(Edit1, Edit2);
    QWidget::setTabOrder(Edit2, Button1);
    QWidget::setTabOrder(Button1, Button2);
    QWidget::setTabOrder(Button2, CheckBox1);
    QWidget::setTabOrder(CheckBox1, CheckBox2);
    QWidget::setTabOrder(CheckBox2, BitBtn1);
    QWidget::setTabOrder(BitBtn1, Edit3);
    QWidget::setTabOrder(Edit3, BitBtn2);
    QWidget::setTabOrder(BitBtn2, CheckBox3);
    QWidget::setTabOrder(CheckBox3, CheckBox4);
    QWidget::setTabOrder(CheckBox4, CheckBox5);

    connect(Button1, &QPushButton::clicked, this, reportedHandler([this] { Button1Click(); }));
    connect(Button2, &QPushButton::clicked, this, reportedHandler([this] { Button2Click(); }));
    connect(BitBtn1, &QToolButton::clicked, this, reportedHandler([this] { BitBtn1Click(); }));
    connect(BitBtn2, &QToolButton::clicked, this, reportedHandler([this] { BitBtn2Click(); }));
}

int TForm2::exec() {
    WindowModalShowing showing(*this);
    return QDialog::exec();
}

void TForm2::showEvent(QShowEvent* event) {
    if (!event->spontaneous())
        centreOnDesktop(*this);
    QDialog::showEvent(event);
    if (!event->spontaneous())
        FormActivate();
}

void TForm2::keyPressEvent(QKeyEvent* event) {
    switch (event->key()) {
    case Qt::Key_Escape:
    case Qt::Key_Return:
    case Qt::Key_Enter:
        event->accept();
        return;
    default:
        QDialog::keyPressEvent(event);
    }
}

void TForm2::FormActivate() {
    if (!Options)
        return;
    setBytes(Edit1, Options->mp3dir);
    setBytes(Edit2, Options->ext);
    setBytes(Edit3, Options->skin);
    CheckBox1->setChecked(Options->IncSubFold);
    CheckBox2->setChecked(Options->NotRepeatSongs);
    CheckBox3->setChecked(Options->RunOnStartUp);
    CheckBox4->setChecked(Options->AssociateWithFiles);
    CheckBox5->setChecked(Options->LevelLoudness);
}

void TForm2::Button1Click() {
    if (!Options)
        return;
    // An empty folder stays empty: no songs.
    const std::string folder = kestrune::platform::withTrailingSlash(bytesOf(Edit1));
    if (!HasFiles(folder, bytesOf(Edit2), CheckBox1->isChecked())) {
        showMessageBox(this, QMessageBox::Critical, QStringLiteral("Error"), noSongsText());
        return;
    }
    // A new skin that cannot be used is refused here, with its reason in the error report:
    // saved, it would leave the window without a skin at the next start. The dialog stays
    // open and nothing is stored. An unchanged one is reloaded (and reported) as before.
    if (bytesOf(Edit3) != Options->skin)
        checkSkinUsable(bytesOf(Edit3));
    Options->mp3dir = bytesOf(Edit1);
    Options->ext = bytesOf(Edit2);
    Options->skin = bytesOf(Edit3);
    Options->IncSubFold = CheckBox1->isChecked();
    Options->NotRepeatSongs = CheckBox2->isChecked();
    Options->RunOnStartUp = CheckBox3->isChecked();
    Options->AssociateWithFiles = CheckBox4->isChecked();
    Options->LevelLoudness = CheckBox5->isChecked();
    Options->Save();
    accept();
}

void TForm2::Button2Click() {
    reject();
}

void TForm2::BitBtn1Click() {
    const std::string folder =
        BrowseForFolder("Choose folder where songs are located:", 1, bytesOf(Edit1));
    if (!folder.empty())
        setBytes(Edit1, folder);
}

void TForm2::BitBtn2Click() {
    // At the skin's folder when there is one; otherwise the working folder, which after a
    // pick is the picked file's.
    const std::string skinFolder = folderOf(bytesOf(Edit3));
    const std::string start = isFolder(skinFolder) ? skinFolder : std::string(".");
    const std::optional<std::string> chosen =
        chooseOpenFile(this, start, QStringLiteral("*.jpg;*.bmp (*.jpg *.bmp);;*.* (*)"));
    if (chosen && !chosen->empty())
        setBytes(Edit3, *chosen);
}

void TForm2::enableAllControls() {
    for (QWidget* w :
         std::initializer_list<QWidget*>{Label3, Edit3, BitBtn2, CheckBox3, CheckBox4, CheckBox5})
        w->setEnabled(true);
}

std::string BrowseForFolder(const std::string& Title, int Flags, const std::string& StartFolder) {
    // Flags 1 asks for folders of the file system only, which is all this chooser offers.
    (void)Flags;
    // With no song folder yet, in the home folder: the working folder of a program started
    // from a menu or at log-in says nothing to the user.
    QFileDialog dialog(nullptr, QString::fromStdString(Title),
                       isFolder(StartFolder) ? QFile::decodeName(StartFolder.c_str())
                                             : QDir::homePath());
    dialog.setFileMode(QFileDialog::Directory);
    dialog.setOption(QFileDialog::ShowDirsOnly);
    // Modal to no window: it blocks neither the dialog that asked nor the tray icon.
    dialog.setWindowModality(Qt::WindowModal);
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty())
        return {};
    const QString chosen = dialog.selectedFiles().front();
    if (chosen.isEmpty())
        return {};
    return kestrune::platform::withTrailingSlash(QFile::encodeName(chosen).toStdString());
}
