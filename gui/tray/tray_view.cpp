// The tray icon's view: what it shows and its three mouse handlers. The keys are read as they
// are when the notification is handled, not as they were at the click.

#include "gui/tray/tray_view.h"

#include "gui/shell/application.h"
#include "gui/tray/tray_icon.h"
#include "gui/tray/tray_menu.h"
#include "player/core/player_controller.h"
#include "player/platform/folder_path.h"

#include <QCursor>
#include <QFile>
#include <QGuiApplication>
#include <QMenu>
#include <QScreen>
#include <cstdlib>
#include <optional>

namespace {

const char* const kSongFolderNotThere =
    "The song folder is not there; playing goes on once it is back.";

Qt::KeyboardModifiers keysHeld(const std::function<Qt::KeyboardModifiers()>& read) {
    return read ? read() : QGuiApplication::queryKeyboardModifiers();
}

} // namespace

QString songLineText(const QByteArray& path) {
    return " " + QFile::decodeName(QByteArray::fromStdString(
                     kestrune::platform::fileNameOf(std::string_view(path.data(), path.size()))));
}

TTrayView::TTrayView(PlayerController& controller, const CommandDispatcher& commands,
                     TTrayMenu& menu, const std::array<QIcon, 3>& images, const QString& title,
                     TrayHost host)
    : Controller(controller), Commands(commands), Menu(menu), Images(images) {
    if (!controller.currentSong().empty())
        SongLine = songLineText(QByteArray::fromStdString(controller.currentSong()));
    if (host == TrayHost::StatusNotifier)
        HostMenu = menu.makeHostMenu();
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
        for (int i = 0; i < std::abs(notches) && !Controller.exiting(); ++i)
            runGesture(notches > 0 ? TrayGesture::WheelUp : TrayGesture::WheelDown);
    };
    TrayIcon->OnMiddleButtonDown = [this](TTrayIcon*) {
        runGesture(TrayGesture::MiddleButtonDown);
    };
    TrayIcon->OnContextMenu = [this](TTrayIcon*, int x, int y) {
        runReported([this, x, y] { popUpMenu(QPoint(x, y)); });
    };

    connect(&controller.nowPlaying(), &NowPlaying::changed, this, [this](NowPlaying::Parts parts) {
        const PlaySnapshot& now = Controller.nowPlaying().snapshot();
        if (parts & NowPlaying::Song)
            ShowSongName(QByteArray::fromStdString(now.song));
        if (parts & NowPlaying::Shown)
            ShowPlayState(now.shown);
    });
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

void TTrayView::ShowPlayState(PlayState value) {
    if (TrayIcon && value == PlayState::Playing)
        TrayIcon->SetIcon(Images[1]);
    else if (TrayIcon && value == PlayState::Paused)
        TrayIcon->SetIcon(Images[2]);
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

void TTrayView::runGesture(TrayGesture gesture) {
    if (Controller.exiting())
        return;
    std::optional<Qt::KeyboardModifiers> keys;
    for (const TrayGestureRow& row : kTrayGestures) {
        if (row.gesture != gesture)
            continue;
        if (row.held != Qt::NoModifier) {
            if (!keys)
                keys = keysHeld(ReadModifiers);
            if (!(*keys & row.held))
                continue;
        }
        Commands.run(row.command);
        return;
    }
}

void TTrayView::TrayIconLeftButtonDown() {
    runGesture(TrayGesture::LeftButtonDown);
}

void TTrayView::TrayIconRightButtonDown() {
    runGesture(TrayGesture::RightButtonDown);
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
    QMenu& menu = *Menu.PopupMenu1;
    if (PoppingUp || menu.isVisible() || Controller.exiting())
        return;
    PoppingUp = true;
    // A point off every screen (a host may send anything) opens the menu at the pointer.
    if (QGuiApplication::screenAt(where) == nullptr)
        where = QCursor::pos();
    menu.popup(where);
    PoppingUp = false;
}
