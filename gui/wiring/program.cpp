// Start-up: StartBeforeToolkit builds the shared objects (through the controller), the library
// and the first song before the toolkit is loaded; start() then takes the windows' steps:
// FormCreate sets up the main window (or reports why the shared objects could not be built);
// StartUp builds the song library with its dialogs when it still has to, starts the first
// song if it has not started, and then puts the icon into the tray. WMPlayFile plays a file
// handed over by a second start. Exit and the session's end free the tray icon and the skin after
// the controller has freed the player's objects. The elapsed time and the position are reported
// only while the main window shows them.

#include "gui/wiring/program.h"

#include "gui/about_readme/form3.h"
#include "gui/about_readme/form4.h"
#include "player/core/options.h"
#include "gui/media_controls/mpris_service.h"
#include "gui/media_controls/song_notifier.h"
#include "gui/options_dialog/form2.h"
#include "gui/options_dialog/options_command.h"
#include "gui/shell/application.h"
#include "gui/main_window/form1.h"
#include "gui/tray/tray_menu.h"
#include "gui/tray/tray_view.h"
#include "gui/wiring/media_controls.h"

#include <QApplication>
#include <QDBusConnection>
#include <QEvent>
#include <QLineEdit>
#include <QThread>
#include <utility>

namespace {

// Tells the controller whether the main window shows: the time and the position are reported
// only while it does. Show comes before the window's first paint, so it paints current values.
class ProgressWhileShown : public QObject {
public:
    ProgressWhileShown(PlayerController& controller, QObject* parent)
        : QObject(parent), controller(controller) {}

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::Show)
            controller.setProgressShown(true);
        else if (event->type() == QEvent::Hide)
            controller.setProgressShown(false);
        return QObject::eventFilter(watched, event);
    }

private:
    PlayerController& controller;
};

} // namespace

TProgram::TProgram(EarlyStart early)
    : OwnedController(std::move(early.controller)), Controller(*OwnedController),
      EarlyCreateError(early.createError), EarlySkin(std::move(early.skin)),
      Commands(Controller, windowCommands()),
      // The program starts hidden and may play for hours so: the window's controls (and the
      // fonts they load) are made when it is first shown.
      Form1(std::make_unique<TForm1>(Controller, Commands, TForm1::Controls::OnFirstShow)),
      TrayMenu(std::make_unique<TTrayMenu>(Controller, Commands, Form1.get())),
      Library(Controller, [this] {
          TForm2* dialog = form2();
          if (!dialog)
              return false;
          dialog->Options = Controller.options();
          return dialog->exec() == QDialog::Accepted;
      }) {
    connectViews();
}

TProgram::~TProgram() = default;

WindowCommands TProgram::windowCommands() {
    WindowCommands windows;
    windows.showWindow = [this] { Form1->ShowForm1Click(); };
    windows.openFile = [this] { Form1->OpenFile1Click(); };
    windows.options = [this] {
        if (TForm2* dialog = form2())
            runOptionsCommand(Controller, *Form1, *dialog, Library);
    };
    // Each window is made once, when first wanted; the menu shows them modally and does not
    // use their result.
    windows.readme = [this] {
        if (TForm4* readme = form4())
            readme->exec();
    };
    windows.about = [this] {
        if (TForm3* about = form3())
            about->exec();
    };
    return windows;
}

void TProgram::connectViews() {
    QObject::connect(&Controller, &PlayerController::exited, Form1.get(), [this] { exited(); });
    Form1->installEventFilter(new ProgressWhileShown(Controller, Form1.get()));
    Controller.setProgressShown(Form1->isVisible());
}

std::optional<int> TProgram::start(const std::optional<std::string>& firstArgument) {
    FormCreate();
    if (!created())
        return 1; // the report has said why; nothing can play without these
    createOtherForms();

    bool started = false;
    runReported([&] { started = StartUp(firstArgument); });
    if (started && !Controller.exiting())
        return std::nullopt;
    // The library could not be built and the user gave up, the session ended during
    // start-up, or StartUp failed with an error that has been reported.
    const bool gaveUp = Controller.exiting();
    Controller.Exit();
    return gaveUp ? 0 : 1;
}

void TProgram::FormCreate() {
    // An error stops the steps after it; the form stays, and the report shows the text.
    runReported([this] {
        if (EarlyCreateError)
            std::rethrow_exception(std::exchange(EarlyCreateError, nullptr));
        // The shape, the track colour, the skin (as start-up decoded it, when it did).
        Form1->setUpWindow(Controller.options()->skin, std::exchange(EarlySkin, std::nullopt));
    });
}

bool TProgram::created() const {
    return Controller.ready();
}

void TProgram::createOtherForms() {
    OtherFormsReady = true;
    // Read now, so that a Readme.txt that cannot be read is reported at start; the window
    // shows these bytes whenever it is made.
    runReported([&] { ReadmeBytes = readReadme(Controller.appFolder()); });
}

TForm2* TProgram::form2() {
    if (!Form2 && OtherFormsReady) {
        Form2 = std::make_unique<TForm2>();
        Form2->Options = Controller.options();
        if (StartedUp)
            Form2->enableAllControls();
    }
    return Form2.get();
}

TForm3* TProgram::form3() {
    if (!Form3 && OtherFormsReady)
        Form3 = std::make_unique<TForm3>();
    return Form3.get();
}

TForm4* TProgram::form4() {
    if (!Form4 && OtherFormsReady)
        Form4 = std::make_unique<TForm4>(ReadmeText{ReadmeBytes});
    return Form4.get();
}

bool TProgram::StartUp(const std::optional<std::string>& firstArgument) {
    if (!Controller.ready())
        return false; // FormCreate failed and has reported why
    if (Controller.exiting())
        return false;
    if (!Controller.firstSongStarted()) {
        if (!Library.LoadSongs()) {
            Controller.Exit();
            return false;
        }
        if (Controller.exiting())
            return false;

        // The first song is started before the tray icon is made, so that the sound does not
        // wait for the tray; the icon then comes with the song's name and the playing
        // picture, where the song's start would have put them.
        Controller.startFirstSong(firstArgument);
    } else {
        // The song started before the window was made: the window shows now what the start
        // would have shown it (the song's name in the captions, the playing state).
        Form1->ShowSongName(Controller.currentSong());
        Form1->ShowPlayState(PlayState::Playing);
    }

    startMediaControls();

    startTray();
    QApplication::setWindowIcon(Form1->ImageList1[1]);

    StartedUp = true;
    if (Form2)
        Form2->enableAllControls();
    return true;
}

void TProgram::startTray() {
    if (!canLookForTrayHost()) {
        makeTrayView(TrayHost::XEmbed); // wherever the toolkit finds a place
        return;
    }
    const TrayHost host = currentTrayHost();
    if (host != TrayHost::None)
        makeTrayView(host);
    // No notification area yet (a session still starting up, or a desktop without one), or
    // one that goes away later: the music plays on, and the icon comes when a host does. While
    // there is none, the main window is shown, so that the program is never out of reach; its
    // close button then minimizes it.
    TrayWatch =
        std::make_unique<TrayHostWatch>(host, kTrayHostWaitMilliseconds, kTrayHostGoneMilliseconds);
    QObject::connect(TrayWatch.get(), &TrayHostWatch::hostAppeared, Form1.get(),
                     [this](TrayHost appeared) {
                         Form1->setTrayHostPresent(true);
                         // The icon finds a host of its own kind again by itself.
                         if (!TrayView || TrayViewHost != appeared)
                             runReported([&] { makeTrayView(appeared); });
                     });
    QObject::connect(TrayWatch.get(), &TrayHostWatch::noHost, Form1.get(), [this] {
        if (Controller.exiting())
            return;
        Form1->setTrayHostPresent(false);
        Form1->ShowForm1Click();
    });
}

void TProgram::makeTrayView(TrayHost host) {
    if (Controller.exiting())
        return;
    TrayView.reset(); // the old icon leaves before the new one comes
    TrayView = std::make_unique<TTrayView>(Controller, Commands, *TrayMenu, Form1->ImageList1,
                                           currentApplicationTitle(), host);
    TrayViewHost = host;
}

void TProgram::startMediaControls() {
    Mpris = std::make_unique<kestrune::desktop::MprisService>(kestrune::desktop::coverFolderPath());
    connectMediaControls(*Mpris, Controller, Commands,
                         [this](const std::string& path) { WMPlayFile(path); });
    // The tray's tooltip names the song by its tags too, once they have been read.
    QObject::connect(Mpris.get(), &kestrune::desktop::MprisService::songTagsKnown, Form1.get(),
                     [this](const QString& title, const QString& artist) {
                         if (TrayView)
                             TrayView->showSongTags(title, artist);
                     });
    // Without a session bus the program runs all the same, without media controls.
    Mpris->registerOn(QDBusConnection::sessionBus());
    const TOpciones* options = Controller.options();
    Notifier = kestrune::desktop::startSongNotifications(
        *Mpris, options != nullptr && options->NotifySongChange, QDBusConnection::sessionBus());
}

void TProgram::WMPlayFile(const std::string& path) {
    // Nothing readable arrived, or the program is past Exit: nothing to play.
    if (path.empty() || Controller.exiting())
        return;
    Form1->playHandedOverFile(path);
}

void TProgram::showMainWindow() {
    Commands.run(Command::ShowWindow);
}

void TProgram::sessionEnd() {
    Controller.sessionEnd();
}

void TProgram::exited() {
    // The controller has freed AudioPlayer, Options, RandomEngine and SongList; the tray icon
    // and the skin follow, in that order.
    if (Form2)
        Form2->Options = nullptr;
    TrayWatch.reset();
    if (TrayView)
        TrayView->freeIcon();
    if (Mpris)
        Mpris->unregister(); // the name leaves the bus; the object may be inside its own call
    TrayMenu->closeForExit();
    Form1->closeForExit();
    // Ends every running loop, modal ones included. Before the main loop has started, the
    // entry sees the controller's exiting() instead.
    if (QThread::currentThread()->loopLevel() > 0)
        QCoreApplication::exit(0);
}
