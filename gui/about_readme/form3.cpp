/*
 * Builds a fixed-size About dialog from child widgets at absolute pixel positions and opens
 * addresses when its links are clicked. A left-button release on a link runs its handler, which
 * calls the matching click method; that reads the address back from the label's text and passes it
 * through openLink to the replaceable OpenUrl callback. The constructor fills in the widget
 * pointers, so the click methods and showEvent use them unchecked.
 */
#include "gui/about_readme/form3.h"

#include "player/engine/decoder_libraries.h"
#include "gui/shell/application.h"
#include "gui/shell/window_placement.h"
#include "gui/shell/icons.h"

#include <QDesktopServices>
#include <QFrame>
#include <QLabel>
#include <QMouseEvent>
#include <QPixmap>
#include <QPushButton>

namespace {

const char* const kCaption = "About";
constexpr QSize kClientSize(478, 287);

// The texts of the window. The addresses are the project's own; the audio library is the
// decoder the program really plays with.
const char* const kNameAndVersion = "Kestrune  " KESTRUNE_VERSION;
const char* const kAuthorLabel = "Author:";
const char* const kLibraryLabel = "This program uses libmpg123:";
const char* const kUpdatesLabel = "Updates:";
const char* const kAuthor = "The Kestrune developers";
const char* const kEmail = "developers@kestrune.org";
const char* const kHomePage = "https://kestrune.org/";
const char* const kUpdatesPage = "https://kestrune.org/updates/";
const char* const kLibraryPage = "https://www.mpg123.de/";
const char* const kMailtoScheme = "mailto:";

const char* const kWindowFontFamily = "Liberation Sans"; // stands for "MS Sans Serif"
// Font sizes are in pixels, like the coordinates below, so that text does not outgrow its frames
// on a higher DPI setting.
constexpr int kWindowFontPixels = 11;
const char* const kComicFamily = "Comic Neue"; // stands for "Comic Sans MS"
constexpr int kTitlePixels = 32;
constexpr int kTextPixels = 13;
constexpr int kButtonPixels = 16;
const QColor kTitleColour(0, 0, 128);
const QColor kTextColour(0, 0, 0);
const QColor kLinkColour(0, 0, 255);

// From top to bottom the frames run 2, 1, 3: 88 + 33 = 121, then 136 to 185, then 200, with 15
// pixels between neighbours.
constexpr QRect kBevel1(8, 136, 459, 49); // around the author line
constexpr QRect kBevel2(8, 88, 459, 33);  // around the updates line
constexpr QRect kBevel3(8, 200, 459, 33); // around the audio library line
constexpr QPoint kLabel1At(64, 16);
constexpr QPoint kLabel2At(16, 144);
constexpr QPoint kLabel3At(16, 208);
constexpr QPoint kLabel4At(16, 96);
constexpr QRect kImage1(16, 24, 32, 32);
constexpr QPoint kStaticText2At(88, 144);
// The author's name breaks into two lines within the frame rather than run into the links.
constexpr int kStaticText2Width = 140;
// The author's text spans x 88 to 228 (88 + 140), which leaves 12 pixels before the links at 240.
constexpr QPoint kStaticText3At(240, 142);
constexpr QPoint kStaticText4At(240, 160);
constexpr QPoint kStaticText5At(88, 96);
constexpr QPoint kStaticText6At(240, 208);
constexpr QRect kButton1(392, 248, 75, 25);

QFont pixelFont(const char* family, int pixels) {
    QFont font(QString::fromLatin1(family));
    font.setPixelSize(pixels);
    return font;
}

// A text that sizes itself to its caption.
QLabel* makeText(QWidget* parent, const char* text, QPoint at, const QFont& font,
                 const QColor& colour) {
    auto* label = new QLabel(QString::fromUtf8(text), parent);
    label->setFont(font);
    QPalette palette = label->palette();
    palette.setColor(QPalette::WindowText, colour);
    label->setPalette(palette);
    label->move(at);
    // Measured last, because the size depends on the font set above. The parent owns the label and
    // deletes it.
    label->adjustSize();
    return label;
}

// A link: blue, underlined, the hand cursor over it; a click with the left button runs
// its handler.
class TLinkLabel : public QLabel {
public:
    TLinkLabel(const QString& text, QWidget* parent, std::function<void()> onClick)
        : QLabel(text, parent), onClick_(std::move(onClick)) {
        setCursor(Qt::PointingHandCursor);
    }

protected:
    void mouseReleaseEvent(QMouseEvent* event) override {
        // Qt sends the release to the label that got the press even if the pointer has left it, so
        // the rectangle test lets the user drag off to cancel. The handler must not delete the
        // label, which is used again right after.
        if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint())) {
            onClick_();
        }
        QLabel::mouseReleaseEvent(event);
    }

private:
    std::function<void()> onClick_;
};

// The text shown is also the address opened later, so shortening it for display would change where
// the link goes.
QLabel* makeLink(QWidget* parent, const char* address, QPoint at, std::function<void()> onClick) {
    auto* link = new TLinkLabel(QString::fromUtf8(address), parent, std::move(onClick));
    QFont font = pixelFont(kComicFamily, kTextPixels);
    font.setUnderline(true);
    link->setFont(font);
    QPalette palette = link->palette();
    palette.setColor(QPalette::WindowText, kLinkColour);
    link->setPalette(palette);
    link->move(at);
    link->adjustSize();
    return link;
}

void makeBevel(QWidget* parent, const QRect& place) {
    auto* bevel = new QFrame(parent);
    bevel->setFrameStyle(QFrame::Panel | QFrame::Sunken);
    bevel->setGeometry(place);
}

} // namespace

TForm3::TForm3(QWidget* parent) : QDialog(parent) {
    // The click methods use this callback at click time, so replacing it after construction
    // affects the four links at once.
    OpenUrl = [](const QUrl& url) { QDesktopServices::openUrl(url); };

    // CustomizeWindowHint turns off the default title-bar hints, leaving those listed: there is no
    // maximise button, as the size is fixed.
    setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                   Qt::WindowSystemMenuHint | Qt::WindowMinimizeButtonHint |
                   Qt::WindowCloseButtonHint);
    setWindowTitle(QString::fromLatin1(kCaption));
    setFont(pixelFont(kWindowFontFamily, kWindowFontPixels));
    QPalette windowPalette = palette(); // the background in the button-face colour
    windowPalette.setColor(QPalette::Window, windowPalette.color(QPalette::Button));
    setPalette(windowPalette);
    setFixedSize(kClientSize);

    // The frames first, so that the texts lie on them.
    makeBevel(this, kBevel1);
    makeBevel(this, kBevel3);
    makeBevel(this, kBevel2);

    const QFont text = pixelFont(kComicFamily, kTextPixels);
    Label1 = makeText(this, kNameAndVersion, kLabel1At, pixelFont(kComicFamily, kTitlePixels),
                      kTitleColour);
    Label2 = makeText(this, kAuthorLabel, kLabel2At, text, kTextColour);
    Label3 = makeText(this, kLibraryLabel, kLabel3At, text, kTextColour);
    // Every decoder the program plays with, by name and version, over the library line.
    Label3->setToolTip(QString::fromStdString(kestrune::engine::decoderLibraries()));
    Label4 = makeText(this, kUpdatesLabel, kLabel4At, text, kTextColour);

    Image1 = new QLabel(this);
    Image1->setGeometry(kImage1);
    Image1->setPixmap(QPixmap::fromImage(drawRingIcon(RingIcon::Program, kImage1.width())));
    Image1->setAccessibleName(QStringLiteral("Kestrune icon"));

    StaticText2 = makeText(this, kAuthor, kStaticText2At, text, kTextColour);
    // makeText sized this label for one unwrapped line. Wrapping must be on before the height is
    // asked for, or a second line would be cut off.
    StaticText2->setWordWrap(true);
    StaticText2->setFixedWidth(kStaticText2Width);
    StaticText2->setFixedHeight(StaticText2->heightForWidth(kStaticText2Width));

    StaticText3 = makeLink(this, kEmail, kStaticText3At, [this] { StaticText3Click(); });
    StaticText4 = makeLink(this, kHomePage, kStaticText4At, [this] { StaticText4Click(); });
    StaticText5 = makeLink(this, kUpdatesPage, kStaticText5At, [this] { StaticText5Click(); });
    StaticText6 = makeLink(this, kLibraryPage, kStaticText6At, [this] { StaticText6Click(); });

    Button1 = new QPushButton(QStringLiteral("Ok"), this);
    Button1->setGeometry(kButton1);
    Button1->setFont(pixelFont(kComicFamily, kButtonPixels));
    Button1->setDefault(true);
    connect(Button1, &QPushButton::clicked, this, [this] { Button1Click(); });
}

void TForm3::openLink(const QString& address) {
    // An empty callback makes the click do nothing; calling it unchecked would throw
    // std::bad_function_call.
    if (OpenUrl) {
        OpenUrl(QUrl(address));
    }
}

void TForm3::StaticText3Click() {
    // The label shows the bare address; without the scheme, QUrl would take it for a relative
    // path.
    openLink(QString::fromLatin1(kMailtoScheme) + StaticText3->text());
}

void TForm3::StaticText4Click() {
    openLink(StaticText4->text());
}

void TForm3::StaticText5Click() {
    openLink(StaticText5->text());
}

void TForm3::StaticText6Click() {
    openLink(StaticText6->text());
}

void TForm3::Button1Click() {
    accept();
}

int TForm3::exec() {
    // Needs a name: an unnamed temporary would be destroyed before the event loop starts, while
    // this one lasts until the loop has returned.
    WindowModalShowing showing(*this);
    return QDialog::exec();
}

void TForm3::showEvent(QShowEvent* event) {
    // Comes before the base handler, because QDialog picks a position itself for a window that has
    // not been moved yet.
    centreOnDesktop(*this);
    Button1->setFocus();
    QDialog::showEvent(event);
}
