/*
 * Shows a text file from the program's folder in a read-only dialog. Both constructors build the
 * controls first, because colouring and filling need Memo1; one then reads the file through
 * FormCreate, the other shows bytes it is given. Reading goes through readWholeFile, which throws
 * on failure, and ReadmeReadable turns that into a yes or no. The bytes become text only in
 * showText.
 */
#include "aux_windows/form4.h"

#include "window/application.h"
#include "window/desktop.h"

#include <QPlainTextEdit>
#include <QPushButton>
#include <cerrno>
#include <fcntl.h>
#include <stdexcept>
#include <sys/stat.h>
#include <unistd.h>

namespace {

const char* const kCaption = "Readme.txt";
const char* const kReadmeName = "Readme.txt";
// The client area that the outer size of 618 x 487 leaves inside the border and title bar.
constexpr QSize kClientSize(610, 460);
// Both rectangles lie in the 610 x 460 client area: the memo ends at y 409 and the button starts
// 15 pixels below it.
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
// A Readme larger than this is not a readme; refuse it rather than fill the memory.
constexpr off_t kMaxReadmeBytes = 8 * 1024 * 1024;

// Sizes are in pixels, not points, so the text keeps its proportion to the fixed rectangles at any
// screen DPI.
QFont pixelFont(const char* family, int pixels) {
    QFont font(QString::fromLatin1(family));
    font.setPixelSize(pixels);
    return font;
}

// Closes the descriptor on every way out of readWholeFile, the throws included; a negative value
// marks a failed open.
struct FileDescriptor {
    int fd = -1;
    ~FileDescriptor() {
        if (fd >= 0) {
            ::close(fd);
        }
    }
};

// The whole file as bytes; "Cannot open file <path>" when it is missing, not a file or
// cannot be read.
std::string readWholeFile(const std::string& path) {
    const std::runtime_error cannotOpen("Cannot open file " + path);
    FileDescriptor file;
    file.fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    struct stat info {};
    // fstat asks about the opened descriptor, so the type and size belong to the very file that is
    // read, even if the path is replaced meanwhile. A folder can be opened read-only, but fails
    // S_ISREG.
    if (file.fd < 0 || ::fstat(file.fd, &info) != 0 || !S_ISREG(info.st_mode)) {
        throw cannotOpen;
    }
    if (info.st_size > kMaxReadmeBytes) {
        throw std::runtime_error("The file " + path + " is too large to show");
    }
    std::string bytes;
    char buffer[65536];
    for (;;) {
        const ssize_t n = ::read(file.fd, buffer, sizeof buffer);
        // A signal can interrupt read before any byte arrives; that is no failure, so the read is
        // repeated.
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n < 0) {
            throw cannotOpen;
        }
        if (n == 0) {
            break;
        }
        bytes.append(buffer, static_cast<size_t>(n));
        // The file may grow after fstat, so the limit is checked again on the bytes really read;
        // at most one buffer goes beyond it.
        if (static_cast<off_t>(bytes.size()) > kMaxReadmeBytes) {
            throw std::runtime_error("The file " + path + " is too large to show");
        }
    }
    return bytes;
}

} // namespace

TForm4::TForm4(const std::string& appFolder, QWidget* parent) : QDialog(parent) {
    buildControls();
    Reported([&] { FormCreate(appFolder); });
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
    Memo1->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    Memo1->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    Memo1->setLineWrapMode(QPlainTextEdit::WidgetWidth);
    Memo1->setFont(pixelFont(kMemoFontFamily, kMemoFontPixels));
    setTabOrder(Button1, Memo1);
}

// Reads the whole file and drops it, so a no also covers the size limit and read errors.
bool ReadmeReadable(const std::string& appFolder) {
    try {
        (void)readWholeFile(appFolder + kReadmeName);
        return true;
    } catch (const std::exception&) {
        return false;
    }
}

// appFolder must end in '/', since the name is appended directly: "/opt/app/" gives
// "/opt/app/Readme.txt".
std::string ReadReadme(const std::string& appFolder) {
    return readWholeFile(appFolder + kReadmeName);
}

void TForm4::FormCreate(const std::string& appFolder) {
    // Comes before the reading, which may throw, so that an empty memo has its colours too.
    colourMemo();
    showText(ReadReadme(appFolder));
}

void TForm4::colourMemo() {
    QPalette palette = Memo1->palette();
    palette.setColor(QPalette::Base, kMemoBackground);
    palette.setColor(QPalette::Text, kMemoText);
    Memo1->setPalette(palette);
}

void TForm4::showText(const std::string& bytes) {
    QString text = QString::fromUtf8(bytes.data(), static_cast<qsizetype>(bytes.size()));
    // Pairs go first, so that CR LF gives one line break; only lone CRs are left for the next
    // step. The other order would turn each pair into two breaks.
    text.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    text.replace(QChar('\r'), QChar('\n'));
    Memo1->setPlainText(text);
}

void TForm4::Button1Click() {
    accept();
}

int TForm4::exec() {
    // Lives until QDialog::exec has returned, so it spans the whole time the dialog is open.
    WindowModalShowing showing(*this);
    return QDialog::exec();
}

void TForm4::showEvent(QShowEvent* event) {
    centreOnDesktop(*this);
    Button1->setFocus();
    QDialog::showEvent(event);
}
