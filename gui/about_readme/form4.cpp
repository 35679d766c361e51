/*
 * Shows a readme text in a read-only, scrolling box with an Ok button. Both constructors build the
 * controls first, since the later steps use Memo1, and then colour the box and pass bytes to
 * showText; one reads them from the application folder inside runReported, the other is handed
 * them.
 */
#include "gui/about_readme/form4.h"

#include "player/own_files/readme_file.h"
#include "gui/shell/application.h"
#include "gui/shell/window_placement.h"

#include <QPlainTextEdit>
#include <QPushButton>

namespace {

const char* const kCaption = "Readme.txt";
// The client area that the outer size of 618 x 487 leaves inside the border and title bar.
constexpr QSize kClientSize(610, 460);
constexpr QRect kMemoRect(8, 8, 593, 401);
constexpr QRect kButtonRect(256, 424, 75, 25);
const QColor kMemoBackground(57, 109, 166);
const QColor kMemoText(255, 255, 255);
const char* const kWindowFontFamily = "Liberation Sans"; // stands for "MS Sans Serif"
constexpr int kWindowFontPixels = 11;
const char* const kMemoFontFamily = "Liberation Mono"; // stands for "Courier New"
constexpr int kMemoFontPixels = 13;
const char* const kButtonFontFamily = "Comic Neue"; // stands for "Comic Sans MS"
constexpr int kButtonFontPixels = 16;
QFont pixelFont(const char* family, int pixels) {
    QFont font(QString::fromLatin1(family));
    font.setPixelSize(pixels);
    return font;
}

} // namespace

TForm4::TForm4(const std::string& appFolder, QWidget* parent) : QDialog(parent) {
    buildControls();
    // FormCreate colours the memo before it reads, so an exception from readReadme comes when the
    // controls are complete and coloured but still without text.
    runReported([&] { FormCreate(appFolder); });
}

TForm4::TForm4(const ReadmeText& text, QWidget* parent) : QDialog(parent) {
    buildControls();
    colourMemo();
    showText(text.bytes);
}

void TForm4::buildControls() {
    setWindowFlags(Qt::Dialog | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                   Qt::WindowMinMaxButtonsHint | Qt::WindowCloseButtonHint);
    setWindowTitle(QString::fromLatin1(kCaption));
    setFont(pixelFont(kWindowFontFamily, kWindowFontPixels));
    QPalette windowPalette = palette(); // the background in the button-face colour
    windowPalette.setColor(QPalette::Window, windowPalette.color(QPalette::Button));
    setPalette(windowPalette);
    resize(kClientSize);

    // Created first, so that it comes first in the tab order and has the focus.
    Button1 = new QPushButton(QStringLiteral("Ok"), this);
    Button1->setGeometry(kButtonRect);
    Button1->setFont(pixelFont(kButtonFontFamily, kButtonFontPixels));
    Button1->setDefault(true);
    connect(Button1, &QPushButton::clicked, this, [this] { Button1Click(); });

    Memo1 = new QPlainTextEdit(this);
    Memo1->setGeometry(kMemoRect);
    Memo1->setReadOnly(true);
    Memo1->setAccessibleName(QStringLiteral("Readme"));
    Memo1->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    // No horizontal bar is needed, since lines wrap at the widget's width. The permanent vertical
    // bar keeps that width the same for short and long texts.
    Memo1->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    Memo1->setLineWrapMode(QPlainTextEdit::WidgetWidth);
    Memo1->setFont(pixelFont(kMemoFontFamily, kMemoFontPixels));
    setTabOrder(Button1, Memo1);
}

void TForm4::FormCreate(const std::string& appFolder) {
    colourMemo();
    showText(readReadme(appFolder));
}

void TForm4::colourMemo() {
    QPalette palette = Memo1->palette();
    palette.setColor(QPalette::Base, kMemoBackground);
    palette.setColor(QPalette::Text, kMemoText);
    Memo1->setPalette(palette);
}

void TForm4::showText(const std::string& bytes) {
    // The explicit length keeps zero bytes from ending the text early; invalid UTF-8 turns into
    // replacement characters.
    QString text = QString::fromUtf8(bytes.data(), static_cast<qsizetype>(bytes.size()));
    // Pairs go first: "a\r\nb\rc" becomes "a\nb\nc". Replacing lone carriage returns first would
    // turn each pair into two line breaks and add blank lines.
    text.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    text.replace(QChar('\r'), QChar('\n'));
    Memo1->setPlainText(text);
}

void TForm4::Button1Click() {
    accept();
}

int TForm4::exec() {
    // Declared before the loop and destroyed after it, so it covers the whole modal run.
    WindowModalShowing showing(*this);
    return QDialog::exec();
}

void TForm4::showEvent(QShowEvent* event) {
    centreOnDesktop(*this);
    // A read-only memo can still take the focus, so it is given back to the button on showing.
    Button1->setFocus();
    QDialog::showEvent(event);
}
