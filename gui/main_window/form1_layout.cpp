// TForm1's construction: its controls at their places with their looks, the menus, the window
// set-up (shape, track colour, skin, drops), painting, window dragging, and the close,
// minimize and MENU buttons.

#include "player/core/player_controller.h"
#include "gui/main_window/accessible.h"
#include "gui/shell/application.h"
#include "gui/shell/commands.h"
#include "gui/main_window/controls.h"
#include "gui/shell/window_placement.h"
#include "gui/main_window/form1.h"
#include "gui/shell/icons.h"
#include "gui/main_window/skin.h"

#include <QAction>
#include <QCloseEvent>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFile>
#include <QLineEdit>
#include <QMenu>
#include <QMimeData>
#include <QPainter>
#include <QRegion>
#include <QTimer>
#include <QUrl>
#include <QWindow>
#include <algorithm>
#include <cmath>
#include <iterator>
#include <utility>
#include <vector>

namespace {

constexpr int kWidth = 552;
constexpr int kHeight = 123;
constexpr int kCornerEllipse = 25; // width and height of the corner ellipses
constexpr int kPositionInterval = 250; // ms between two readings of the position while shown

const QColor kSilver(192, 192, 192); // the window colour, shown where no skin is painted
const QColor kTrackColour(57, 109, 166);
const QColor kDesktopColour(58, 110, 165); // the tracks' fill until the window is set up
const QColor kThumbColour(255, 0, 0);
const QColor kTitleColour(0, 128, 128);
const QColor kLime(0, 255, 0);
const QColor kRed(255, 0, 0);
const QColor kEditBackground(0, 0, 0);
const QColor kOutlineColour(0, 0, 0);
const QColor kGlyphColour(0, 0, 128);         // navy
const QColor kGlyphBackground(192, 192, 192); // the glyphs' transparent colour
const QColor kButtonText(0, 0, 0);

const char* const kComicSans = "Comic Neue";      // stands in for Comic Sans MS
const char* const kSansSerif = "Liberation Sans"; // stands in for Arial and MS Sans Serif

QFont pixelFont(const char* family, int pixels, bool bold = false) {
    QFont font(family);
    font.setPixelSize(pixels);
    font.setBold(bold);
    return font;
}

// SpeedButton1's picture: a navy "x", 9 x 9 pixels with strokes 2 pixels wide, in the middle
// of a 16 x 16 picture.
QImage closeGlyph() {
    QImage picture(16, 16, QImage::Format_RGB32);
    picture.fill(kGlyphBackground);
    for (int y = 0; y < 9; ++y)
        for (int x = 0; x < 9; ++x)
            if (std::abs(x - y) <= 1 || std::abs(x + y - 8) <= 1)
                picture.setPixelColor(3 + x, 3 + y, kGlyphColour);
    return picture;
}

// SpeedButton2's picture: a navy bar 10 x 2 pixels whose lower edge lies 4 pixels above the
// bottom of the 16 x 16 picture.
QImage minimizeGlyph() {
    QImage picture(16, 16, QImage::Format_RGB32);
    picture.fill(kGlyphBackground);
    for (int y = 10; y < 12; ++y)
        for (int x = 3; x < 13; ++x)
            picture.setPixelColor(x, y, kGlyphColour);
    return picture;
}

// The pixels of each row that lie inside the rounded rectangle (0,0)-(w,h) with corner
// ellipses e x e: those whose centre is inside. Returned as [first, last] per row.
std::vector<std::pair<int, int>> roundedRows(int w, int h, int e) {
    const double radius = e / 2.0;
    std::vector<std::pair<int, int>> rows;
    rows.reserve(h);
    for (int y = 0; y < h; ++y) {
        const double centreY = y + 0.5;
        double d = 0;
        if (centreY < radius)
            d = radius - centreY;
        else if (centreY > h - radius)
            d = centreY - (h - radius);
        const double inset = radius - std::sqrt(std::max(0.0, radius * radius - d * d));
        const int first = static_cast<int>(std::ceil(inset - 0.5));
        rows.emplace_back(first, w - 1 - first);
    }
    return rows;
}

QRegion windowRegion() {
    QRegion region;
    const auto rows = roundedRows(kWidth, kHeight, kCornerEllipse);
    for (int y = 0; y < kHeight; ++y)
        region += QRect(rows[y].first, y, rows[y].second - rows[y].first + 1, 1);
    return region;
}

// The outline drawn along the cut edge: every pixel of the shape that has a neighbour (left,
// right, above, below) outside it. Its straight edges are the rows 0 and 122 and the columns
// 0 and 551. Kept as horizontal runs.
const std::vector<QRect>& outlineRuns() {
    static const std::vector<QRect> runs = [] {
        const auto rows = roundedRows(kWidth, kHeight, kCornerEllipse);
        auto inside = [&rows](int x, int y) {
            return y >= 0 && y < kHeight && x >= rows[y].first && x <= rows[y].second;
        };
        std::vector<QRect> result;
        for (int y = 0; y < kHeight; ++y) {
            int runStart = -1;
            for (int x = rows[y].first; x <= rows[y].second + 1; ++x) {
                const bool edge = x <= rows[y].second && (!inside(x - 1, y) || !inside(x + 1, y) ||
                                                          !inside(x, y - 1) || !inside(x, y + 1));
                if (edge && runStart < 0)
                    runStart = x;
                if (!edge && runStart >= 0) {
                    result.emplace_back(runStart, y, x - runStart, 1);
                    runStart = -1;
                }
            }
        }
        return result;
    }();
    return runs;
}

// Whether the drag can be taken as a copy of local files, and if so, takes it so.
bool takeAsCopy(QDropEvent& event) {
    if (!event.mimeData()->hasUrls() || !(event.possibleActions() & Qt::CopyAction)) {
        event.ignore();
        return false;
    }
    event.setDropAction(Qt::CopyAction);
    event.accept();
    return true;
}

} // namespace

TForm1::TForm1(PlayerController& controller, const CommandDispatcher& commands, Controls controls)
    : QWidget(nullptr, Qt::Window | Qt::FramelessWindowHint), Controller(controller),
      Commands(commands) {
    setWindowTitle(currentApplicationTitle());
    ImageList1 = MakeImageList1();
    setFixedSize(kWidth, kHeight);
    // The window is never seen without its shape, whoever runs the set-up steps and when;
    // setUpWindow cuts it again as its first step.
    setMask(windowRegion());
    QPalette colours = palette();
    colours.setColor(QPalette::Window, kSilver);
    colours.setColor(QPalette::ButtonText, kButtonText);
    setPalette(colours);
    setFont(pixelFont(kSansSerif, 11));
    // paintEvent covers every pixel it is asked for, with the skin or with silver.
    setAttribute(Qt::WA_OpaquePaintEvent);
    if (controls == Controls::AtOnce)
        buildControls();
    buildMenu();
    // The Options dialog, About, Readme and the message boxes block this window, not the tray.
    setModalOwner(this);
    connectController();
}

TForm1::~TForm1() = default;

void TForm1::buildControls() {
    auto shape = [this](TShape::Kind kind, int x, int y, int w, int h) {
        auto* s = new TShape(kind, this);
        s->setGeometry(x, y, w, h);
        return s;
    };
    Shape1 = shape(TShape::Kind::Rectangle, 16, 64, 386, 8);
    Shape2 = shape(TShape::Kind::RoundRect, 96, 60, 8, 16);
    Shape3 = shape(TShape::Kind::Rectangle, 528, 6, 8, 107);
    Shape4 = shape(TShape::Kind::RoundRect, 524, 18, 16, 8);
    Shape1->setFill(kDesktopColour);
    Shape3->setFill(kDesktopColour);
    for (TShape* thumb : {Shape2, Shape4}) {
        thumb->setFill(kThumbColour);
        thumb->setOutline(true);
    }

    auto button = [this](int x, int y, int w, int h, const QString& text) {
        auto* b = new TSpeedButton(this);
        b->setGeometry(x, y, w, h);
        b->setText(text);
        b->setFont(pixelFont(kComicSans, 13));
        return b;
    };
    SpeedButton1 = button(488, 8, 18, 18, QString());
    SpeedButton1->setGlyph(closeGlyph());
    SpeedButton2 = button(464, 8, 18, 18, QString());
    SpeedButton2->setGlyph(minimizeGlyph());
    SpeedButton3 = button(16, 6, 65, 20, "MENU");
    SpeedButton5 = button(16, 86, 65, 22, "PAUSE");
    SpeedButton6 = button(96, 86, 57, 22, "AGAIN");
    SpeedButton7 = button(168, 86, 90, 22, "NEW SONG");

    // The title label: sized to fit its caption inside a 1-pixel border, 20 pixels high.
    auto* title = new TStaticText(" KESTRUNE ", this);
    title->setFont(pixelFont(kSansSerif, 13, true));
    QPalette titleColours = title->palette();
    titleColours.setColor(QPalette::WindowText, kTitleColour);
    titleColours.setColor(QPalette::Window, kSilver);
    title->setPalette(titleColours);
    title->setGeometry(192, 7, QFontMetrics(title->font()).horizontalAdvance(title->text()) + 2,
                       20);
    title->OnMouseDown = [this](Qt::MouseButton b, Qt::KeyboardModifiers s, int x, int y) {
        StaticText1MouseDown(b, s, x, y);
    };
    title->OnMouseMove = [this](Qt::MouseButton, Qt::KeyboardModifiers s, int x, int y) {
        StaticText1MouseMove(s, x, y);
    };
    title->OnMouseUp = [this](Qt::MouseButton b, Qt::KeyboardModifiers s, int x, int y) {
        StaticText1MouseUp(b, s, x, y);
    };
    StaticText1 = title;

    auto edit = [this](int x, int y, int w, int h, bool readOnly, const QColor& text, int px) {
        auto* e = new QLineEdit(this);
        e->setGeometry(x, y, w, h);
        e->setReadOnly(readOnly);
        e->setFrame(false);
        e->setFocusPolicy(Qt::ClickFocus); // skipped by the Tab key
        e->setFont(pixelFont(kComicSans, px));
        QPalette colours = e->palette();
        for (auto group : {QPalette::Active, QPalette::Inactive, QPalette::Disabled}) {
            colours.setColor(group, QPalette::Base, kEditBackground);
            colours.setColor(group, QPalette::Window, kEditBackground);
            colours.setColor(group, QPalette::Text, text);
        }
        e->setPalette(colours);
        e->setAutoFillBackground(true);
        return e;
    };
    Edit2 = edit(16, 34, 497, 22, true, kLime, 15);
    Edit1 = edit(465, 58, 48, 22, false, kLime, 15);
    Edit3 = edit(414, 58, 48, 22, false, kLime, 15);
    Edit4 = edit(459, 94, 54, 16, true, kRed, 11);
    Edit5 = edit(414, 94, 42, 16, true, kRed, 11);
    Edit6 = edit(391, 94, 20, 16, true, kRed, 11);

    connect(SpeedButton1, &QAbstractButton::clicked, this,
            reportedHandler([this] { SpeedButton1Click(); }));
    connect(SpeedButton2, &QAbstractButton::clicked, this,
            reportedHandler([this] { SpeedButton2Click(); }));
    connect(SpeedButton3, &QAbstractButton::clicked, this,
            reportedHandler([this] { SpeedButton3Click(); }));
    connect(SpeedButton5, &QAbstractButton::clicked, this,
            reportedHandler([this] { SpeedButton5Click(); }));
    connect(SpeedButton6, &QAbstractButton::clicked, this,
            reportedHandler([this] { SpeedButton6Click(); }));
    connect(SpeedButton7, &QAbstractButton::clicked, this,
            reportedHandler([this] { SpeedButton7Click(); }));
    Shape2->OnMouseDown = [this] { Shape2MouseDown(); };
    Shape2->OnMouseMove = [this] { Shape2MouseMove(); };
    Shape2->OnMouseUp = [this] { Shape2MouseUp(); };
    Shape4->OnMouseDown = [this] { Shape4MouseDown(); };
    Shape4->OnMouseMove = [this] { Shape4MouseMove(); };
    Shape4->OnMouseUp = [this] { Shape4MouseUp(); };
    nameControlsForAssistiveTechnology();
}

// The names a screen reader says, the painted tracks made sliders, and the order Tab takes.
void TForm1::nameControlsForAssistiveTechnology() {
    installAccessibleControls();
    SpeedButton1->setAccessibleName("Close");
    SpeedButton2->setAccessibleName("Minimize");
    Edit2->setAccessibleName("Song");
    Edit3->setAccessibleName("Elapsed time");
    Edit1->setAccessibleName("Length");
    Edit4->setAccessibleName("Bit rate");
    Edit5->setAccessibleName("Sample rate");
    Edit6->setAccessibleName("Channel mode");
    StaticText1->setAccessibleName("Kestrune");
    Shape2->setAccessibleName("Position thumb");
    Shape4->setAccessibleName("Volume thumb");
    // The position in thousandths of the song, as the thumb shows it; a new one seeks and plays,
    // as the thumb's release does.
    Shape1->makeSlider({"Position", 1000, 50,
                        [this] {
                            return std::clamp(((Shape2->x() - Shape1->x()) + Shape2->width() / 2) *
                                                  1000 / Shape1->width(),
                                              0, 1000);
                        },
                        [this](int perMille) { Controller.seekAndPlay(perMille); }});
    Shape3->makeSlider({"Volume", 100, 5, [this] { return Controller.volume(); },
                        [this](int level) { Controller.SetVolume(level); }});
    QWidget* order[] = {SpeedButton3, SpeedButton2, SpeedButton1, Shape1,
                        SpeedButton5, SpeedButton6, SpeedButton7, Shape3};
    for (size_t i = 0; i + 1 < std::size(order); ++i)
        setTabOrder(order[i], order[i + 1]);
}

void TForm1::buildControlsLate() {
    buildControls();
    Waiting shown = std::exchange(waiting, Waiting{});
    if (shown.tracksColoured) {
        Shape1->setFill(kTrackColour);
        Shape3->setFill(kTrackColour);
    }
    if (shown.songLine)
        showSongLine(*shown.songLine);
    if (shown.playButton)
        SpeedButton5->setText(*shown.playButton);
    if (shown.duration)
        ShowDuration(*shown.duration);
    if (shown.timecode)
        ShowTimecode(*shown.timecode);
    if (shown.position)
        ShowPosition(*shown.position);
    if (shown.bitrate)
        ShowBitrate(*shown.bitrate);
    if (shown.frequency)
        ShowFrequency(*shown.frequency);
    if (shown.channels)
        ShowChannels(*shown.channels);
    if (shown.volume)
        placeVolumeThumb();
}

void TForm1::setVisible(bool visible) {
    if (visible && !controlsBuilt())
        buildControlsLate();
    QWidget::setVisible(visible);
}

void TForm1::buildMenu() {
    PopupMenu2 = new QMenu(this);
    for (const MenuItem& item : kWindowMenuItems) {
        if (!item.command) {
            PopupMenu2->addSeparator();
            continue;
        }
        const Command command = *item.command;
        QAction* action = PopupMenu2->addAction(QString::fromLatin1(item.text), this,
                                                [this, command] { Commands.run(command); });
        switch (command) {
        case Command::Options:
            Options1 = action;
            break;
        case Command::OpenFile:
            OpenFile1 = action;
            break;
        case Command::Readme:
            Help1 = action;
            break;
        case Command::About:
            About1 = action;
            break;
        case Command::Exit:
            MenuExit1 = action;
            break;
        default:
            break;
        }
    }
    // Without a tray icon its menu's Exit cannot be reached; the window's menu offers it then.
    MenuExit1->setVisible(false);
}

void TForm1::setTrayHostPresent(bool present) {
    CloseMinimizes = !present;
    MenuExit1->setVisible(!present);
}

void TForm1::setUpWindow(const std::string& skinPath, std::optional<SkinPicture> decoded) {
    PositionDragging = false;
    VolumeDragging = false;
    setMask(windowRegion());
    update();
    if (controlsBuilt()) {
        Shape1->setFill(kTrackColour);
        Shape3->setFill(kTrackColour);
    } else {
        waiting.tracksColoured = true;
    }
    SkinBitmap = std::make_unique<QImage>();
    if (decoded && decoded->path == skinPath)
        *SkinBitmap = skinImage(std::move(*decoded));
    else
        LoadSkin(skinPath, *SkinBitmap);
    setAcceptDrops(true);
}

void TForm1::loadSkinPicture(const std::string& skinPath) {
    if (!SkinBitmap)
        return;
    LoadSkin(skinPath, *SkinBitmap);
    repaint();
}

// FormPaint. Only the tiles and outline runs that meet the area being repainted are drawn;
// the picture is the same as drawing them all and letting the clip cut them.
void TForm1::paintEvent(QPaintEvent* event) {
    QPainter painter(this);
    const QRect dirty = event->rect();
    const int w = SkinBitmap ? SkinBitmap->width() : 0;
    const int h = SkinBitmap ? SkinBitmap->height() : 0;
    if (w <= 0 || h <= 0) {
        painter.fillRect(dirty, kSilver);
    } else {
        // Columns 0 .. Width div w + 1 and rows 0 .. Height div h + 1, as many as meet the
        // dirty area.
        const int lastColumn = std::min(width() / w + 1, dirty.right() / w);
        const int lastRow = std::min(height() / h + 1, dirty.bottom() / h);
        for (int c = std::max(0, dirty.left() / w); c <= lastColumn; ++c)
            for (int r = std::max(0, dirty.top() / h); r <= lastRow; ++r)
                painter.drawImage(QPoint(c * w, r * h), *SkinBitmap);
    }
    for (const QRect& run : outlineRuns())
        if (run.intersects(dirty))
            painter.fillRect(run, kOutlineColour);
}

void TForm1::showEvent(QShowEvent* event) {
    if (!shownBefore) {
        shownBefore = true;
        centreOnDesktop(*this);
    }
    // The position is read where the engine publishes it, as often as a slider of a song's
    // time needs (a pixel of the track is a quarter of a second of a 96 s song), and only
    // while it shows.
    if (!PositionTimer) {
        PositionTimer = new QTimer(this);
        PositionTimer->setInterval(kPositionInterval);
        connect(PositionTimer, &QTimer::timeout, this, [this] {
            if (const std::optional<quint32> perMille = Controller.positionPerMille())
                ShowPosition(*perMille);
        });
    }
    PositionTimer->start();
    QWidget::showEvent(event);
}

void TForm1::hideEvent(QHideEvent* event) {
    if (PositionTimer)
        PositionTimer->stop();
    QWidget::hideEvent(event);
}

void TForm1::closeEvent(QCloseEvent* event) {
    event->ignore();
    if (CloseMinimizes)
        showMinimized();
    else
        hide();
}

void TForm1::mousePressEvent(QMouseEvent* event) {
    const QPoint at = event->position().toPoint();
    FormMouseDown(event->button(), event->modifiers(), at.x(), at.y());
}

void TForm1::mouseMoveEvent(QMouseEvent* event) {
    const QPoint at = event->position().toPoint();
    FormMouseMove(event->modifiers(), at.x(), at.y());
}

void TForm1::mouseReleaseEvent(QMouseEvent* event) {
    const QPoint at = event->position().toPoint();
    FormMouseUp(event->button(), event->modifiers(), at.x(), at.y());
}

void TForm1::dragEnterEvent(QDragEnterEvent* event) {
    takeAsCopy(*event);
}

void TForm1::dragMoveEvent(QDragMoveEvent* event) {
    takeAsCopy(*event);
}

void TForm1::dropEvent(QDropEvent* event) {
    if (!takeAsCopy(*event))
        return;
    std::vector<std::string> paths;
    for (const QUrl& url : event->mimeData()->urls())
        if (url.isLocalFile())
            paths.push_back(QFile::encodeName(url.toLocalFile()).toStdString());
    runReported([&] { WMDropFiles(paths); });
}

void TForm1::FormMouseDown(Qt::MouseButton, Qt::KeyboardModifiers, int X, int Y) {
    // The compositor moves the window where it will (a Wayland client cannot place its own
    // windows, and an X window manager does it better); a bare X server refuses, and the
    // window then moves itself.
    if (QWindow* window = windowHandle(); window != nullptr && window->startSystemMove()) {
        WindowDragging = false;
        return;
    }
    WindowDragging = true;
    DragStartX = X;
    DragStartY = Y;
}

void TForm1::FormMouseMove(Qt::KeyboardModifiers, int X, int Y) {
    if (!WindowDragging)
        return;
    move(x() + X - DragStartX, y());
    move(x(), y() + Y - DragStartY);
}

void TForm1::FormMouseUp(Qt::MouseButton, Qt::KeyboardModifiers, int, int) {
    WindowDragging = false;
}

void TForm1::StaticText1MouseDown(Qt::MouseButton Button, Qt::KeyboardModifiers Shift, int X,
                                  int Y) {
    FormMouseDown(Button, Shift, X, Y);
}

void TForm1::StaticText1MouseMove(Qt::KeyboardModifiers Shift, int X, int Y) {
    FormMouseMove(Shift, X, Y);
}

void TForm1::StaticText1MouseUp(Qt::MouseButton Button, Qt::KeyboardModifiers Shift, int X, int Y) {
    FormMouseUp(Button, Shift, X, Y);
}

void TForm1::SpeedButton1Click() {
    close();
}

void TForm1::SpeedButton2Click() {
    showMinimized();
}

void TForm1::SpeedButton3Click() {
    // The window's top-left corner as the window system maps it. On Wayland geometry() keeps
    // the place the program asked for, which the compositor never tells, while a popup is
    // placed relative to the window it belongs to: that place would count twice.
    PopupMenu2->popup(mapToGlobal(QPoint(0, 0)));
}
