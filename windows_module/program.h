#pragma once
// TProgram: the one place that builds the program's objects and connects them. It owns the
// controller (which owns the player's shared objects) and the views: the main window, the
// Options dialog, About, Readme and, once the library has been built, the tray icon and the
// desktop's media controls.
//
//   views --commands--> PlayerController --signals (plain values)--> views
//
// UI thread only.

#include "core/player_controller.h"
#include "program/early_start.h"
#include "window/tray_host.h"

#include <exception>
#include <memory>
#include <optional>
#include <string>

class TForm1;
class TForm2;
class TForm3;
class TForm4;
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

    explicit TProgram(PlayerControllerSetup setup = {});
    // Goes on from StartBeforeToolkit (the toolkit is up now).
    explicit TProgram(EarlyStart early);
    ~TProgram();

    // Builds the controller's shared objects (unless StartBeforeToolkit has) and sets up the
    // main window (shape, skin, drops). An error stops the steps after it and goes to the
    // error report.
    void FormCreate();
    // FormCreate's objects exist.
    bool created() const;
    // Readies the Options dialog, About and Readme (after FormCreate, as the program does):
    // reads Readme.txt, reporting a file that cannot be read, and makes each window when it
    // is first wanted.
    void CreateOtherForms();
    // Builds the library (with its dialogs), starts the first song (firstArgument, or a new
    // one), then shows the tray icon. False: the program ends.
    bool StartUp(const std::optional<std::string>& firstArgument);
    // A file handed over by a second start.
    void WMPlayFile(const std::string& path);
    // The session ends (the session manager's request, SIGTERM, SIGHUP).
    void SessionEnd();

    PlayerController& controller() { return Controller; }
    TForm1& form1() { return *Form1; }
    // Made when first asked for, after CreateOtherForms; nullptr before it.
    TForm2* form2();
    TForm3* form3();
    TForm4* form4();
    TTrayView* trayView() { return TrayView.get(); }
    kestrune::desktop::MprisService* mediaControls() { return Mpris.get(); }

private:
    void exited();
    // The desktop's media controls (MPRIS2) on the session bus, when there is one.
    void startMediaControls();
    // The tray icon now, or when a notification area appears (see TrayHostWatch).
    void startTray();
    void makeTrayView(TrayHost host);
    void connectViews();

    std::unique_ptr<PlayerController> OwnedController;
    PlayerController& Controller;
    std::exception_ptr EarlyCreateError;
    bool EarlyCreated = false;
    bool SongStarted = false;
    std::optional<SkinPicture> EarlySkin; // the skin as start-up decoded it, until FormCreate
    std::unique_ptr<TForm1> Form1;
    bool OtherFormsReady = false; // CreateOtherForms has run
    bool StartedUp = false;       // StartUp has built the library and started the first song
    std::string ReadmeBytes;      // Readme.txt as read by CreateOtherForms
    std::unique_ptr<TForm2> Form2;
    std::unique_ptr<TForm3> Form3;
    std::unique_ptr<TForm4> Form4;
    std::unique_ptr<TTrayView> TrayView;
    TrayHost TrayViewHost = TrayHost::None; // the kind of host TrayView was made for
    std::unique_ptr<TrayHostWatch> TrayWatch;
    std::unique_ptr<kestrune::desktop::MprisService> Mpris;
    std::unique_ptr<kestrune::desktop::SongNotifier> Notifier; // NotifySongChange on
};
