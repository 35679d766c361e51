#pragma once
// TForm1: the main window, a view of the PlayerController. Its buttons and its MENU run the
// player's commands (through the CommandDispatcher); its Show* handlers are slots on the
// controller's signals. It owns its controls, the MENU button's menu and SkinBitmap, and
// nothing of the player.
//   gui/main_window/form1_layout.cpp      construction of the controls, look, painting, dragging,
//                                close/minimize/MENU
//   gui/main_window/form1_sliders.cpp     position and volume drags, the volume thumb's placing
//   gui/main_window/form1_sequencer.cpp   the buttons' commands, Open File, drops and hand-overs,
//                                the song name and state display, the failure reports
//   gui/main_window/form1_display.cpp     the seven display handlers
// Everything here runs on the UI thread.

#include "gui/main_window/skin.h"
#include "player/core/now_playing.h"

#include <QIcon>
#include <QImage>
#include <QWidget>
#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

class CommandDispatcher;
class PlayerController;
class QAction;
class QLabel;
class QLineEdit;
class QMenu;
class QPainter;
class QTimer;
class TShape;
class TSpeedButton;

class TForm1 : public QWidget {
    Q_OBJECT

public:
    // When the controls are made: with the window, or when it is first shown. Until then a
    // hidden window keeps what they would show (the song, the state of play, the player's
    // reports, the set-up's track colour) and gives it to them as they are made, so a window
    // first shown late shows the same as one made with its controls; the fonts and the
    // controls' memory are not taken by a program that plays hidden.
    enum class Controls { AtOnce, OnFirstShow };

    // Connects itself to controller's signals; its buttons and MENU run their commands through
    // commands. Both outlive the window.
    TForm1(PlayerController& controller, const CommandDispatcher& commands,
           Controls controls = Controls::AtOnce);
    ~TForm1() override;

    // Whether the controls below exist (see Controls).
    bool controlsBuilt() const { return Shape1 != nullptr; }
    void setVisible(bool visible) override;

    PlayerController& controller() const { return Controller; }

    // ---- sequencer (gui/main_window/form1_sequencer.cpp)
    void PlayNextSong();
    void PlayFile(const std::string& path);
    // A file handed over by a second start. While an error report is open it waits for the
    // report to close (a failure of its own would open a box inside that one): only the
    // newest waits, an older one is dropped with a line on stderr.
    void playHandedOverFile(const std::string& path);
    void ShowSongName(const std::string& path);
    void ShowPlayState(PlayState value); // Playing or Paused; others change nothing
    void SpeedButton5Click(); // PAUSE / RESUME
    void SpeedButton6Click(); // AGAIN
    void SpeedButton7Click(); // NEW SONG
    // The window shown and brought to the front (the ShowWindow command: the tray menu's
    // Open, a second start without a file, the media controls' Raise).
    void ShowForm1Click();
    // After the controller's Exit: drops what waits to be reported, frees SkinBitmap.
    void closeForExit();
    // Whether a notification area holds the tray icon. Without one there is nothing to come
    // back from: the close button minimizes the window instead of hiding it (where the
    // compositor cannot minimize, the window stays), and the MENU also holds "Exit".
    void setTrayHostPresent(bool present);
    bool CloseMinimizes = false;
    void OpenFile1Click(); // the OpenFile command
    void WMDropFiles(const std::vector<std::string>& paths);
    // The controller's failure reports, shown in the error report.
    void showPlaybackGivenUp(const QString& text);
    void showChosenFileFailed(const QString& text);
    void showOutputFailed(const QString& text);

    // ---- now-playing display (gui/main_window/form1_display.cpp)
    // Times are shown as "mm:ss", the minutes going past 59 from an hour on.
    void ShowDuration(int64_t milliseconds);
    void ShowTimecode(int64_t milliseconds);
    void ShowPosition(quint32 value);
    void ShowVolume(int value);
    void ShowBitrate(int value);
    void ShowFrequency(quint32 value);
    void ShowChannels(int value);

    // ---- window (gui/main_window/form1_layout.cpp)
    // The window set-up steps of FormCreate, in order: no drag under way, the rounded shape,
    // the track colour, SkinBitmap with LoadSkin(skinPath) (which may throw: the steps after it
    // then do not run), accepting dropped files. decoded, when start-up decoded skinPath
    // already, is taken as the picture instead of decoding the file again.
    void setUpWindow(const std::string& skinPath, std::optional<SkinPicture> decoded = {});
    void SpeedButton1Click(); // close
    void SpeedButton2Click(); // minimize
    void SpeedButton3Click(); // MENU
    void FormMouseDown(Qt::MouseButton Button, Qt::KeyboardModifiers Shift, int X, int Y);
    void FormMouseMove(Qt::KeyboardModifiers Shift, int X, int Y);
    void FormMouseUp(Qt::MouseButton Button, Qt::KeyboardModifiers Shift, int X, int Y);
    void StaticText1MouseDown(Qt::MouseButton Button, Qt::KeyboardModifiers Shift, int X, int Y);
    void StaticText1MouseMove(Qt::KeyboardModifiers Shift, int X, int Y);
    void StaticText1MouseUp(Qt::MouseButton Button, Qt::KeyboardModifiers Shift, int X, int Y);

    // ---- sliders (gui/main_window/form1_sliders.cpp)
    void Shape2MouseDown();
    void Shape2MouseMove();
    void Shape2MouseUp();
    void Shape4MouseDown();
    void Shape4MouseMove();
    void Shape4MouseUp();
    void placeVolumeThumb();

    // The skin (setUpWindow and the Options command load it; Exit frees it). nullptr before
    // setUpWindow and after Exit.
    QImage* skinBitmap() const { return SkinBitmap.get(); }
    void loadSkinPicture(const std::string& skinPath); // loads it and repaints
    bool PositionDragging = false;
    bool VolumeDragging = false;
    bool WindowDragging = false;
    int32_t DragStartX = 0;
    int32_t DragStartY = 0;

    // ---- controls (made by the constructor, or on the first showing: see Controls)
    TShape* Shape1 = nullptr;             // position track
    TShape* Shape2 = nullptr;             // position thumb
    TShape* Shape3 = nullptr;             // volume track
    TShape* Shape4 = nullptr;             // volume thumb
    TSpeedButton* SpeedButton1 = nullptr; // close
    TSpeedButton* SpeedButton2 = nullptr; // minimize
    TSpeedButton* SpeedButton3 = nullptr; // MENU
    TSpeedButton* SpeedButton5 = nullptr; // PAUSE / RESUME
    TSpeedButton* SpeedButton6 = nullptr; // AGAIN
    TSpeedButton* SpeedButton7 = nullptr; // NEW SONG
    QLabel* StaticText1 = nullptr;        // title
    QLineEdit* Edit1 = nullptr;           // song length
    QLineEdit* Edit2 = nullptr;           // song name
    QLineEdit* Edit3 = nullptr;           // elapsed time
    QLineEdit* Edit4 = nullptr;           // bit rate
    QLineEdit* Edit5 = nullptr;           // sample rate
    QLineEdit* Edit6 = nullptr;           // channel mode

    QMenu* PopupMenu2 = nullptr; // the MENU button's menu, built from kWindowMenuItems
    QAction* Options1 = nullptr;
    QAction* OpenFile1 = nullptr;
    QAction* Help1 = nullptr;
    QAction* About1 = nullptr;
    QAction* MenuExit1 = nullptr; // shown only while there is no tray icon

    std::array<QIcon, 3> ImageList1; // 0 the program's icon, 1 playing, 2 paused
    // Runs while the window is shown: moves the position thumb to where the song is heard.
    QTimer* PositionTimer = nullptr;

protected:
    void paintEvent(QPaintEvent* event) override; // FormPaint
    void showEvent(QShowEvent* event) override;   // centred on the desktop the first time
    void hideEvent(QHideEvent* event) override;   // stops PositionTimer
    void closeEvent(QCloseEvent* event) override; // FormClose
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    // Files are only ever taken as a copy: a drag source that honours a move would delete
    // the user's file.
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dragMoveEvent(QDragMoveEvent* event) override;
    void dropEvent(QDropEvent* event) override;

private:
    void buildControls();     // gui/main_window/form1_layout.cpp
    void buildControlsLate(); // gui/main_window/form1_layout.cpp: builds them and shows what waited
    void buildMenu();         // gui/main_window/form1_layout.cpp
    bool shownBefore = false;
    // gui/main_window/form1_layout.cpp: names, sliders and the Tab order for assistive technology.
    void nameControlsForAssistiveTechnology();

    void connectController();
    // The parts of what plays that were reported, shown (or kept: see Waiting).
    void showNowPlaying(NowPlaying::Parts parts);
    void showSongLine(const QString& line); // Edit2, from the name's start

    PlayerController& Controller;
    const CommandDispatcher& Commands;
    std::unique_ptr<QImage> SkinBitmap;
    std::optional<std::string> waitingHandOff; // see playHandedOverFile

    // What the controls show, kept while they do not exist yet.
    struct Waiting {
        bool tracksColoured = false;
        bool volume = false; // a volume report came: the thumb is placed
        std::optional<QString> songLine;
        std::optional<QString> playButton;
        std::optional<int64_t> duration;
        std::optional<int64_t> timecode;
        std::optional<quint32> position;
        std::optional<int> bitrate;
        std::optional<quint32> frequency;
        std::optional<int> channels;
    };
    Waiting waiting;
};
