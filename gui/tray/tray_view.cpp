// The tray icon's view: what it shows and its three mouse handlers. The keys are read as they
// are when the notification is handled, not as they were at the click.

#include "gui/tray/tray_view.h"

#include "player/core/player_controller.h"
#include "gui/shell/application.h"
#include "gui/tray/tray_icon.h"

#include <QCursor>
#include <QFile>
#include <QGuiApplication>
#include <QMenu>
#include <QScreen>
#include <cstdlib>

namespace {

constexpr int kTrayVolumeStep = 10;
const char* const kVolumeCaption = "     Volume     ";
const char* const kVolumeUpCaption = "   Volume Up     ";
const char* const kVolumeDownCaption = "   Volume Down     ";
const char* const kSongFolderNotThere =
    "The song folder is not there; playing goes on once it is back.";

Qt::KeyboardModifiers keysHeld(const std::function<Qt::KeyboardModifiers()>& read) {
    return read ? read() : QGuiApplication::queryKeyboardModifiers();
}

} // namespace

QString songLineText(const QByteArray& path) {
    const qsizetype slash = path.lastIndexOf('/');
    return " " + QFile::decodeName(slash < 0 ? path : path.mid(slash + 1));
}

TTrayView::TTrayView(PlayerController& controller, QMenu& menu, const std::array<QIcon, 3>& images,
                     const QString& title, TrayHost host)
    : Controller(controller), Menu(menu), Images(images) {
    if (!controller.currentSong().empty())
        SongLine = songLineText(QByteArray::fromStdString(controller.currentSong()));
    if (host == TrayHost::StatusNotifier)
        buildHostMenu();
    TrayIcon = std::make_unique<TTrayIcon>(Images[1], SongLine.isEmpty() ? title : SongLine,
                                           host == TrayHost::StatusNotifier);
    if (HostMenu)
        TrayIcon->useContextMenu(HostMenu.get());
    TrayIcon->OnLeftButtonDown = [this](TTrayIcon*) {
        runReported([this] { TrayIconLeftButtonDown(); });
    };
    TrayIcon->OnRightButtonDown = [this](TTrayIcon*) {
        runReported([this] { TrayIconRightButtonDown(); });
    };
    TrayIcon->OnRightButtonUp = [this](TTrayIcon*) {
        runReported([this] { TrayIconRightButtonUp(); });
    };
    TrayIcon->OnWheel = [this](TTrayIcon*, int notches) {
        runReported([this, notches] {
            for (int i = 0; i < std::abs(notches) && !Controller.exiting(); ++i) {
                if (notches > 0)
                    Controller.volumeStepUp(kTrayVolumeStep);
                else
                    Controller.volumeStepDown(kTrayVolumeStep);
            }
        });
    };

    // Where no keys can be read with the click (a StatusNotifierItem host, Wayland), the middle
    // button stands for Ctrl+click.
    TrayIcon->OnMiddleButtonDown = [this](TTrayIcon*) {
        runReported([this] {
            if (!Controller.exiting())
                Controller.newSong();
        });
    };
    TrayIcon->OnContextMenu = [this](TTrayIcon*, int x, int y) {
        runReported([this, x, y] { popUpMenu(QPoint(x, y)); });
    };

    connect(&controller, &PlayerController::songChanged, this, &TTrayView::ShowSongName);
    connect(&controller, &PlayerController::playStateShown, this, &TTrayView::ShowPlayState);
    connect(&controller, &PlayerController::songSkipped, this,
            [this](const QByteArray& name, const QString& reason) {
                if (TrayIcon)
                    TrayIcon->SetTip(SongLine + "\nSkipped " + QFile::decodeName(name) + ": " +
                                     reason);
            });
    // While the sound output fails the tooltip says why, until the sound is back.
    connect(&controller, &PlayerController::outputFailing, this, [this](const QString& reason) {
        if (TrayIcon)
            TrayIcon->SetTip(SongLine + "\n" + errorReportText(reason));
    });
    connect(&controller, &PlayerController::outputBack, this, [this] {
        if (TrayIcon)
            TrayIcon->SetTip(SongLine);
    });
    // While the song folder is not there (its drive gone) the player waits, and says so.
    connect(&controller, &PlayerController::waitingForSongFolder, this, [this](bool waiting) {
        if (TrayIcon)
            TrayIcon->SetTip(waiting ? SongLine + "\n" + QString::fromLatin1(kSongFolderNotThere)
                                     : SongLine);
    });
    connect(&controller, &PlayerController::givenUpShown, this, [this](const QString& reason) {
        if (TrayIcon)
            TrayIcon->SetTip(SongLine + "\n" + errorReportText(reason));
    });
}

TTrayView::~TTrayView() {
    TrayIcon.reset(); // before the menu it shows
}

void TTrayView::buildHostMenu() {
    HostMenu = std::make_unique<QMenu>();
    QMenu* volume = HostMenu->addMenu(QString::fromLatin1(kVolumeCaption));
    volume->addAction(QString::fromLatin1(kVolumeUpCaption), this, reportedHandler([this] {
                          if (!Controller.exiting())
                              Controller.volumeStepUp(kTrayVolumeStep);
                      }));
    volume->addAction(QString::fromLatin1(kVolumeDownCaption), this, reportedHandler([this] {
                          if (!Controller.exiting())
                              Controller.volumeStepDown(kTrayVolumeStep);
                      }));
    // The rest of the menu: its own actions after its volume submenu, separators included.
    const QList<QAction*> items = Menu.actions();
    for (qsizetype i = 1; i < items.size(); ++i)
        HostMenu->addAction(items[i]);
}

void TTrayView::freeIcon() {
    TrayIcon.reset();
}

void TTrayView::ShowSongName(const QByteArray& path) {
    SongLine = songLineText(path);
    if (TrayIcon) {
        TrayIcon->SetTip(SongLine);
        TrayIcon->setDetail(QString());
    }
}

void TTrayView::showSongTags(const QString& title, const QString& artist) {
    if (TrayIcon)
        TrayIcon->setDetail(title.isEmpty() || artist.isEmpty() ? title + artist
                                                                : title + " - " + artist);
}

void TTrayView::ShowPlayState(int value) {
    if (TrayIcon && (value == 1 || value == 2))
        TrayIcon->SetIcon(Images[static_cast<size_t>(value)]);
}

QString TTrayView::tip() const {
    return TrayIcon ? TrayIcon->tip() : QString();
}

int TTrayView::shownImage() const {
    if (!TrayIcon)
        return -1;
    const qint64 key = TrayIcon->picture().cacheKey();
    for (size_t i = 0; i < Images.size(); ++i)
        if (Images[i].cacheKey() == key)
            return static_cast<int>(i);
    return -1;
}

void TTrayView::TrayIconLeftButtonDown() {
    if (Controller.exiting())
        return;
    const Qt::KeyboardModifiers keys = keysHeld(ReadModifiers);
    if (keys & Qt::ShiftModifier)
        Controller.volumeStepUp(kTrayVolumeStep);
    else if (keys & Qt::ControlModifier)
        Controller.newSong();
    else
        Controller.pauseResume();
}

void TTrayView::TrayIconRightButtonDown() {
    if (Controller.exiting())
        return;
    if (keysHeld(ReadModifiers) & Qt::ShiftModifier)
        Controller.volumeStepDown(kTrayVolumeStep);
}

void TTrayView::TrayIconRightButtonUp() {
    // A StatusNotifierItem host shows the exported menu itself.
    if (HostMenu || Controller.exiting() || (keysHeld(ReadModifiers) & Qt::ShiftModifier))
        return;
    popUpMenu(QCursor::pos());
}

void TTrayView::popUpMenu(QPoint where) {
    // The menu's captions follow the state of play as it changes, so nothing waiting in the
    // queue needs to run first; running it here would run the next request for the menu
    // inside this one (a host's flood of ContextMenu calls nests without end). A request
    // while one is handled, or while the menu is open, is dropped.
    if (PoppingUp || Menu.isVisible() || Controller.exiting())
        return;
    PoppingUp = true;
    // A point off every screen (a host may send anything) opens the menu at the pointer.
    if (QGuiApplication::screenAt(where) == nullptr)
        where = QCursor::pos();
    Menu.popup(where);
    PoppingUp = false;
}
