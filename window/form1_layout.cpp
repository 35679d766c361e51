// TForm1's construction: its controls at their places, the menus, painting, window dragging,
// and the close, minimize and MENU buttons.

#include "window/form1.h"

#include "core/options.h"
#include "core/random_engine.h"
#include "window/controls.h"
#include "window/tray_icon.h"

#include <QAction>
#include <QCloseEvent>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMimeData>
#include <QPainter>
#include <QTimer>
#include <QUrl>

namespace {
// Fixed size in pixels; the coordinates in buildControls are laid out for it and do not scale.
constexpr int kWidth = 552;
constexpr int kHeight = 123;
} // namespace

// Makes only the widgets, the menus and the timer; shared objects such as AudioPlayer are still
// null when it returns. The window has no frame to drag, so the FormMouse handlers move it.
TForm1::TForm1(TForm1Setup setup, QWidget* parent)
    : QWidget(parent, Qt::FramelessWindowHint), Setup(std::move(setup)) {
    setWindowTitle("Kestrune");
    setFixedSize(kWidth, kHeight);
    buildControls();
    buildMenus();
}

// Defined here, where the full types are included, because unique_ptr can only delete a complete
// type and form1.h merely forward-declares several of them.
TForm1::~TForm1() = default;

void TForm1::buildControls() {
    auto shape = [this](TShape::Kind kind, int x, int y, int w, int h) {
        auto* s = new TShape(kind, this);
        s->setGeometry(x, y, w, h);
        return s;
    };
    // Later siblings stack above earlier ones, so each thumb must be made after its track. The
    // thumbs are centred across the tracks: y 64 + 8/2 and 60 + 16/2 both give 68; x 528 + 8/2 and
    // 524 + 16/2 both give 532.
    Shape1 = shape(TShape::Kind::Rectangle, 16, 64, 386, 8);
    Shape2 = shape(TShape::Kind::RoundRect, 96, 60, 8, 16);
    Shape3 = shape(TShape::Kind::Rectangle, 528, 6, 8, 107);
    Shape4 = shape(TShape::Kind::RoundRect, 524, 18, 16, 8);

    auto button = [this](int x, int y, int w, int h, const QString& text) {
        auto* b = new TSpeedButton(this);
        b->setGeometry(x, y, w, h);
        b->setText(text);
        return b;
    };
    SpeedButton1 = button(488, 8, 18, 18, QString());
    SpeedButton2 = button(464, 8, 18, 18, QString());
    SpeedButton3 = button(16, 6, 65, 20, "MENU");
    SpeedButton5 = button(16, 86, 65, 22, "PAUSE");
    SpeedButton6 = button(96, 86, 57, 22, "AGAIN");
    SpeedButton7 = button(168, 86, 90, 22, "NEW SONG");

    StaticText1 = new QLabel(" KESTRUNE ", this);
    StaticText1->move(192, 7);

    auto edit = [this](int x, int y, int w, int h, bool readOnly) {
        auto* e = new QLineEdit(this);
        e->setGeometry(x, y, w, h);
        e->setReadOnly(readOnly);
        e->setFrame(false);
        e->setFocusPolicy(Qt::ClickFocus);
        return e;
    };
    Edit2 = edit(16, 34, 497, 22, true);
    Edit1 = edit(465, 58, 48, 22, false);
    Edit3 = edit(414, 58, 48, 22, false);
    Edit4 = edit(459, 94, 54, 16, true);
    Edit5 = edit(414, 94, 42, 16, true);
    Edit6 = edit(391, 94, 20, 16, true);

    connect(SpeedButton1, &QAbstractButton::clicked, this, [this] { SpeedButton1Click(); });
    connect(SpeedButton2, &QAbstractButton::clicked, this, [this] { SpeedButton2Click(); });
    connect(SpeedButton3, &QAbstractButton::clicked, this, [this] { SpeedButton3Click(); });
    connect(SpeedButton5, &QAbstractButton::clicked, this, [this] { SpeedButton5Click(); });
    connect(SpeedButton6, &QAbstractButton::clicked, this, [this] { SpeedButton6Click(); });
    connect(SpeedButton7, &QAbstractButton::clicked, this, [this] { SpeedButton7Click(); });
    // Only the thumbs get callbacks here; TShape skips an empty one.
    Shape2->OnMouseDown = [this] { Shape2MouseDown(); };
    Shape2->OnMouseMove = [this] { Shape2MouseMove(); };
    Shape2->OnMouseUp = [this] { Shape2MouseUp(); };
    Shape4->OnMouseDown = [this] { Shape4MouseDown(); };
    Shape4->OnMouseMove = [this] { Shape4MouseMove(); };
    Shape4->OnMouseUp = [this] { Shape4MouseUp(); };

    // Ticks every 100 ms once running, but is not started here; highlighting a volume item does
    // that.
    Timer2 = new QTimer(this);
    Timer2->setInterval(100);
    connect(Timer2, &QTimer::timeout, this, [this] { Timer2Timer(); });
}

// The form owns both menus. Passing this as the context ends each connection when the form is
// destroyed, so no lambda runs on a dead form.
void TForm1::buildMenus() {
    PopupMenu1 = new QMenu(this);
    Volume1 = PopupMenu1->addMenu("     Volume     ");
    VolumeUp1 = Volume1->addAction("   Volume Up     ");
    VolumeDown1 = Volume1->addAction("   Volume Down     ");
    connect(VolumeUp1, &QAction::triggered, this, [this] { VolumeUp1Click(); });
    connect(VolumeDown1, &QAction::triggered, this, [this] { VolumeDown1Click(); });
    PopupMenu1->addSeparator();
    Pause1 = PopupMenu1->addAction("     Pause     ", this, [this] { Pause1Click(); });
    Again1 = PopupMenu1->addAction("     Again     ", this, [this] { Again1Click(); });
    NewSong1 = PopupMenu1->addAction("     New Song     ", this, [this] { NewSong1Click(); });
    PopupMenu1->addSeparator();
    ShowForm1 = PopupMenu1->addAction("     Open     ", this, [this] { ShowForm1Click(); });
    Exit1 = PopupMenu1->addAction("     Exit     ", this, [this] { Exit1Click(); });

    PopupMenu2 = new QMenu(this);
    Options1 = PopupMenu2->addAction("Options", this, [this] { Options1Click(); });
    OpenFile1 = PopupMenu2->addAction("Open File", this, [this] { OpenFile1Click(); });
    Help1 = PopupMenu2->addAction("Help", this, [this] { Help1Click(); });
    About1 = PopupMenu2->addAction("About", this, [this] { About1Click(); });
}

void TForm1::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.fillRect(rect(), QColor(192, 192, 192));
}

// Ignoring the event stops close() from going through: the form is only hidden and keeps its
// state. SpeedButton1 arrives here too.
void TForm1::closeEvent(QCloseEvent* event) {
    event->ignore();
    hide();
}

void TForm1::mousePressEvent(QMouseEvent* event) {
    FormMouseDown(event->button(), event->modifiers(), event->position().toPoint().x(),
                  event->position().toPoint().y());
}

void TForm1::mouseMoveEvent(QMouseEvent* event) {
    FormMouseMove(event->modifiers(), event->position().toPoint().x(),
                  event->position().toPoint().y());
}

void TForm1::mouseReleaseEvent(QMouseEvent* event) {
    FormMouseUp(event->button(), event->modifiers(), event->position().toPoint().x(),
                event->position().toPoint().y());
}

void TForm1::dragEnterEvent(QDragEnterEvent* event) {
    // Without acceptance here Qt sends no drop event, so drags without URLs end at this point.
    if (event->mimeData()->hasUrls())
        event->acceptProposedAction();
}

void TForm1::dropEvent(QDropEvent* event) {
    std::vector<std::string> paths;
    // URLs that are not local files are skipped, and the rest become file-name bytes. If none is
    // local, WMDropFiles gets an empty list.
    for (const QUrl& url : event->mimeData()->urls())
        if (url.isLocalFile())
            paths.push_back(QFile::encodeName(url.toLocalFile()).toStdString());
    WMDropFiles(paths);
    event->acceptProposedAction();
}

// Stores the grab point in window coordinates; whichever button is pressed starts a drag.
void TForm1::FormMouseDown(Qt::MouseButton, Qt::KeyboardModifiers, int X, int Y) {
    WindowDragging = true;
    DragStartX = X;
    DragStartY = Y;
}

void TForm1::FormMouseMove(Qt::KeyboardModifiers, int X, int Y) {
    if (!WindowDragging)
        return;
    // X and Y are relative to the window, which follows the pointer, so the grab point stays valid
    // and is not updated. Grabbed at (100, 10) with the window at (200, 300), a pointer at (105,
    // 12) gives x 200 + 105 - 100 = 205, then y 300 + 12 - 10 = 302. The second call reads the new
    // x() and so keeps the first one's result.
    move(x() + X - DragStartX, y());
    move(x(), y() + Y - DragStartY);
}

void TForm1::FormMouseUp(Qt::MouseButton, Qt::KeyboardModifiers, int, int) {
    WindowDragging = false;
}

void TForm1::SpeedButton1Click() { close(); }

void TForm1::SpeedButton2Click() { showMinimized(); }

// popup() returns at once, and the choice arrives through the action's lambda. It takes a screen
// position, which pos() is for a window without a parent.
void TForm1::SpeedButton3Click() { PopupMenu2->popup(pos()); }
