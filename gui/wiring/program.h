#pragma once
// TProgram: the one place that builds the program's objects and connects them. It owns the
// controller (which owns the player's shared objects) and the views: the main window, the
// Options dialog, About, Readme, the tray menu and, once the library has been built, the tray
// icon and the desktop's media controls; and the one CommandDispatcher that every view runs
// the player's commands through.
//
//   views --commands--> CommandDispatcher --> PlayerController, or the windows' own
//   PlayerController --signals (plain values)--> views
//
// UI thread only.

#include "player/core/player_controller.h"
#include "player/startup/early_start.h"
#include "gui/main_window/library_dialogs.h"
#include "gui/shell/commands.h"
#include "gui/tray/tray_host.h"

#include <exception>
#include <memory>
#include <optional>
#include <string>

class TForm1;
class TForm2;
class TForm3;
class TForm4;
class TTrayMenu;
class TTrayView;
namespace kestrune::desktop {
class MprisService;
class SongNotifier;
}

class TProgram {
public:
    // How long the program plays with no notification area before it shows its window: at
    // start, and after the one it had went away (a panel restarting comes back sooner).
    static constexpr int kTrayHostWaitMilliseconds = 15000;
    static constexpr int kTrayHostGoneMilliseconds = 8000;

    // Goes on from StartBeforeToolkit (the toolkit is up now), with every window hidden.
    explicit TProgram(EarlyStart early);
    ~TProgram();

    // The windows' part of start-up: FormCreate, createOtherForms and StartUp, each failure
    // reported. Returns the status the program ends with when it ends here (the shared
    // objects could not be made, the user gave up on finding songs, the session ended
    // meanwhile, or StartUp failed); nothing when it runs on, into the event loop.
    // firstArgument is the one StartBeforeToolkit was given.
    std::optional<int> start(const std::optional<std::string>& firstArgument);
    // A file handed over by a second start.
    void WMPlayFile(const std::string& path);
    // A second start without a file (a desktop launcher's): the main window shows and comes
    // to the front, as the tray menu's Open does.
    void showMainWindow();
    // The session ends (the session manager's request, SIGTERM, SIGHUP).
    void sessionEnd();

    PlayerController& controller() { return Controller; }
    const CommandDispatcher& commands() const { return Commands; }
    TForm1& form1() { return *Form1; }
    TTrayMenu& trayMenu() { return *TrayMenu; }
    LibraryWithDialogs& library() { return Library; }
    // Made when first asked for, after createOtherForms; nullptr before it.
    TForm2* form2();
    TForm3* form3();
    TForm4* form4();
    TTrayView* trayView() { return TrayView.get(); }
    kestrune::desktop::MprisService* mediaControls() { return Mpris.get(); }

private:
    // Reports an error of the controller's Create that StartBeforeToolkit caught, and sets up
    // the main window (shape, skin, drops). An error stops the steps after it and goes to the
    // error report.
    void FormCreate();
    // The controller's shared objects exist.
    bool created() const;
    // Readies the Options dialog, About and Readme: reads Readme.txt, reporting a file that
    // cannot be read, and makes each window when it is first wanted.
    void createOtherForms();
    // Builds the library with its dialogs and starts the first song (firstArgument, or a new
    // one) when StartBeforeToolkit could not, then shows the tray icon. False: the program
    // ends.
    bool StartUp(const std::optional<std::string>& firstArgument);
    void exited();
    // The desktop's media controls (MPRIS2) on the session bus, when there is one.
    void startMediaControls();
    // The tray icon now, or when a notification area appears (see TrayHostWatch).
    void startTray();
    void makeTrayView(TrayHost host);
    void connectViews();
    // What the windows' own commands do.
    WindowCommands windowCommands();

    std::unique_ptr<PlayerController> OwnedController;
    PlayerController& Controller;
    std::exception_ptr EarlyCreateError;
    std::optional<SkinPicture> EarlySkin; // the skin as start-up decoded it, until FormCreate
    CommandDispatcher Commands;
    std::unique_ptr<TForm1> Form1;
    std::unique_ptr<TTrayMenu> TrayMenu; // its menu belongs to Form1
    // Asks for another folder with the Options dialog, once createOtherForms has run.
    LibraryWithDialogs Library;
    bool OtherFormsReady = false; // createOtherForms has run
    bool StartedUp = false;       // StartUp has built the library and started the first song
    std::string ReadmeBytes;      // Readme.txt as read by createOtherForms
    std::unique_ptr<TForm2> Form2;
    std::unique_ptr<TForm3> Form3;
    std::unique_ptr<TForm4> Form4;
    std::unique_ptr<TTrayView> TrayView;
    TrayHost TrayViewHost = TrayHost::None; // the kind of host TrayView was made for
    std::unique_ptr<TrayHostWatch> TrayWatch;
    std::unique_ptr<kestrune::desktop::MprisService> Mpris;
    std::unique_ptr<kestrune::desktop::SongNotifier> Notifier; // NotifySongChange on
};
