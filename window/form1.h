#pragma once
// TForm1: the main window and the owner of the program's shared objects. It is one class;
// its methods live in the folder of the subsystem that owns them:
//   window/form1_layout.cpp      construction of the controls, look, painting, dragging,
//                                close/minimize/MENU                 (window)
//   window/form1_sliders.cpp     position and volume drags, volume menu items, Timer2
//   window/form1_tray.cpp        the three tray handlers
//   window/form1_startup.cpp     FormCreate, StartUp, WMPlayFile, FormClose, LoadSongs
//   window/form1_sequencer.cpp   the playback commands and the song name / state display
//   window/form1_display.cpp     the seven display handlers
//   settings_ui/form1_options.cpp  the Options command
//   aux_windows/form1_aux.cpp    Help and About
// Everything here runs on the UI thread.

#include "playback/player_xaudio.h"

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

class QAction;
class QLabel;
class QLineEdit;
class QMenu;
class QPainter;
class QTimer;
class TForm2;
class TForm3;
class TForm4;
class TOpciones;
class TRandomEngine;
class TShape;
class TSpeedButton;
class TTrayIcon;

// What FormCreate takes from outside; tests set them, the program leaves them empty.
struct TForm1Setup {
    std::string appFolder;                      // empty: the folder of /proc/self/exe
    TPlayerXAudio::EngineFactory engineFactory; // empty: the real engine
    // LoadSongs' full search; empty: FindFiles (tests use it to change the folder between
    // the quick test and the full search).
    std::function<void(const std::string& Folder, const std::string& Ext, bool Recurse,
                       std::vector<std::string>& List)>
        findFiles;
};

class TForm1 : public QWidget {
    Q_OBJECT

public:
    explicit TForm1(TForm1Setup setup = {}, QWidget* parent = nullptr);
    ~TForm1() override;

    // ---- start-up and single instance (window/form1_startup.cpp)
    void FormCreate();
    // firstArgument: the command line's first argument, if any. False: the program ends.
    bool StartUp(const std::optional<std::string>& firstArgument);
    void WMPlayFile(const std::string& path);
    bool LoadSongs();
    // The session ends (the session manager's request, SIGTERM, SIGHUP): free AudioPlayer,
    // then end as Exit does.
    void SessionEnd();
    // Set once Exit has freed the shared objects: late messages touch nothing.
    bool Exiting = false;

    // ---- sequencer (window/form1_sequencer.cpp)
    void PlayNextSong();
    void PlayFile(const std::string& path);
    void ShowSongName(const std::string& path);
    void ShowPlayState(int value);
    void SpeedButton5Click(); // PAUSE / RESUME
    void SpeedButton6Click(); // AGAIN
    void SpeedButton7Click(); // NEW SONG
    void Pause1Click();
    void Again1Click();
    void NewSong1Click();
    void ShowForm1Click();
    void Exit1Click();
    void OpenFile1Click();
    void WMDropFiles(const std::vector<std::string>& paths);
    // The player's failure reports: a song that cannot be played, a sound output that fails.
    void SongFailed(const std::string& reason);
    void OutputFailed(const std::string& reason);
    // Consecutive songs that could not be played after which playback stops.
    static constexpr int MaxFailedSongs = 50;

    // ---- now-playing display (window/form1_display.cpp)
    void ShowDuration(const std::string& text);
    void ShowTimecode(const std::string& text);
    void ShowPosition(uint32_t value);
    void ShowVolume(int32_t value);
    void ShowBitrate(int16_t value);
    void ShowFrequency(uint32_t value);
    void ShowChannels(uint8_t value);

    // ---- window (window/form1_layout.cpp)
    // The window set-up steps of FormCreate, in order: the rounded shape, the track colour,
    // SkinBitmap with LoadSkin(skinPath) (which may throw: the steps after it then do not
    // run), accepting dropped files.
    void SetUpWindow(const std::string& skinPath);
    void SpeedButton1Click(); // close
    void SpeedButton2Click(); // minimize
    void SpeedButton3Click(); // MENU
    void FormMouseDown(Qt::MouseButton Button, Qt::KeyboardModifiers Shift, int X, int Y);
    void FormMouseMove(Qt::KeyboardModifiers Shift, int X, int Y);
    void FormMouseUp(Qt::MouseButton Button, Qt::KeyboardModifiers Shift, int X, int Y);
    void StaticText1MouseDown(Qt::MouseButton Button, Qt::KeyboardModifiers Shift, int X, int Y);
    void StaticText1MouseMove(Qt::KeyboardModifiers Shift, int X, int Y);
    void StaticText1MouseUp(Qt::MouseButton Button, Qt::KeyboardModifiers Shift, int X, int Y);

    // ---- sliders and volume items (window/form1_sliders.cpp)
    void Shape2MouseDown();
    void Shape2MouseMove();
    void Shape2MouseUp();
    void Shape4MouseDown();
    void Shape4MouseMove();
    void Shape4MouseUp();
    void VolumeUp1AdvancedDrawItem(QPainter& Canvas, const QRect& ARect, bool Highlighted);
    void VolumeDown1AdvancedDrawItem(QPainter& Canvas, const QRect& ARect, bool Highlighted);
    // The highlight of the volume submenu moved to item (nullptr: to neither volume item).
    // The item left is redrawn plain, which stops Timer2; the item entered is redrawn
    // highlighted, which sets Timer2Tag and starts Timer2.
    void SetVolumeItemHighlight(QAction* item);
    void VolumeUp1Click();
    void VolumeDown1Click();
    void Timer2Timer();
    void VolumeStepUp(int n);
    void VolumeStepDown(int n);
    void PlaceVolumeThumb();

    // ---- tray handlers (window/form1_tray.cpp)
    void TrayIconLeftButtonDown();
    void TrayIconRightButtonDown();
    void TrayIconRightButtonUp();
    // How the tray handlers read the keys held now; empty: the real keyboard (tests set it).
    std::function<Qt::KeyboardModifiers()> ReadModifiers;

    // ---- Options command (settings_ui/form1_options.cpp)
    void Options1Click();

    // ---- Help and About (aux_windows/form1_aux.cpp)
    void Help1Click();
    void About1Click();

    // ---- shared objects: created by FormCreate (TrayIcon by StartUp), freed by Exit1Click
    TForm1Setup Setup;
    std::string AppFolder;
    std::unique_ptr<TPlayerXAudio> AudioPlayer;
    std::unique_ptr<TOpciones> Options;
    std::unique_ptr<TRandomEngine> RandomEngine;
    std::unique_ptr<std::vector<std::string>> SongList;
    std::unique_ptr<TTrayIcon> TrayIcon;
    std::unique_ptr<QImage> SkinBitmap;
    bool PositionDragging = false;
    bool VolumeDragging = false;
    bool WindowDragging = false;
    int32_t DragStartX = 0;
    int32_t DragStartY = 0;

    // The other forms, made by the entry after this one; not owned here.
    TForm2* Form2 = nullptr;
    TForm3* Form3 = nullptr;
    TForm4* Form4 = nullptr;

    // ---- controls (made by the constructor)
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

    QMenu* PopupMenu1 = nullptr; // the tray menu
    QMenu* Volume1 = nullptr;    // its volume submenu
    QAction* VolumeUp1 = nullptr;
    QAction* VolumeDown1 = nullptr;
    QAction* Pause1 = nullptr;
    QAction* Again1 = nullptr;
    QAction* NewSong1 = nullptr;
    QAction* ShowForm1 = nullptr;
    QAction* Exit1 = nullptr;
    QMenu* PopupMenu2 = nullptr; // the MENU button's menu
    QAction* Options1 = nullptr;
    QAction* OpenFile1 = nullptr;
    QAction* Help1 = nullptr;
    QAction* About1 = nullptr;

    QTimer* Timer2 = nullptr;                 // volume repeat
    int Timer2Tag = 0;                        // 1 up, 2 down
    QAction* HighlightedVolumeItem = nullptr; // VolumeUp1, VolumeDown1 or nullptr
    std::array<QIcon, 3> ImageList1;          // 0 the program's icon, 1 playing, 2 paused

protected:
    void paintEvent(QPaintEvent* event) override; // FormPaint
    void showEvent(QShowEvent* event) override;   // centred on the desktop the first time
    void closeEvent(QCloseEvent* event) override; // FormClose
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dropEvent(QDropEvent* event) override;

private:
    void buildControls();    // window/form1_layout.cpp
    void buildMenus();       // window/form1_layout.cpp
    void buildVolumeItems(); // window/form1_sliders.cpp
    bool shownBefore = false;

    // window/form1_startup.cpp, window/form1_sequencer.cpp
    void wirePlayerEvents();
    void songIsPlaying();
    bool currentIsChosenFile = false; // the open song came from PlayFile, not the library
    int failedInARow = 0;             // songs that could not be played since one could
    bool outputFailureShown = false;  // one message box per run of output failures
};
