#pragma once
// TTrayView: the notification-area icon as a view of the PlayerController. It shows the song's
// name in the tooltip and the state of play in the picture; its clicks, wheel and middle
// button run the player's commands (kTrayGestures) and its right button opens the tray menu.
// It does not depend on the main window being shown. UI thread only.
//
// On a StatusNotifierItem host the host shows the menu itself: the view exports the tray
// menu's host menu (TTrayMenu::makeHostMenu).

#include "gui/shell/commands.h"
#include "gui/tray/tray_host.h"
#include "player/playback/play_state.h"

#include <QIcon>
#include <QObject>
#include <QPoint>
#include <QString>
#include <array>
#include <functional>
#include <memory>

class PlayerController;
class QMenu;
class TTrayIcon;
class TTrayMenu;

// What the icon's mouse does. The first row of a gesture whose key is held (Qt::NoModifier:
// whatever is held) gives its command; a gesture without such a row does nothing. The keys
// are read as they are when the notification is handled, and only for a gesture with a row
// that needs one. Where no keys can be read with the click (a StatusNotifierItem host,
// Wayland), the middle button stands for Ctrl+click and the wheel for Shift+clicks.
enum class TrayGesture { LeftButtonDown, RightButtonDown, MiddleButtonDown, WheelUp, WheelDown };
struct TrayGestureRow {
    TrayGesture gesture;
    Qt::KeyboardModifier held;
    Command command;
};
inline constexpr TrayGestureRow kTrayGestures[] = {
    {TrayGesture::LeftButtonDown, Qt::ShiftModifier, Command::VolumeUp},
    {TrayGesture::LeftButtonDown, Qt::ControlModifier, Command::NewSong},
    {TrayGesture::LeftButtonDown, Qt::NoModifier, Command::PauseResume},
    {TrayGesture::RightButtonDown, Qt::ShiftModifier, Command::VolumeDown},
    {TrayGesture::MiddleButtonDown, Qt::NoModifier, Command::NewSong},
    {TrayGesture::WheelUp, Qt::NoModifier, Command::VolumeUp},     // each notch
    {TrayGesture::WheelDown, Qt::NoModifier, Command::VolumeDown}, // each notch
};

class TTrayView : public QObject {
    Q_OBJECT
public:
    // Shows the icon with the playing picture and the current song's name (or title when no
    // song has started).
    // host: where the icon goes (TrayHost::None: wherever Qt finds, as XEmbed).
    TTrayView(PlayerController& controller, const CommandDispatcher& commands, TTrayMenu& menu,
              const std::array<QIcon, 3>& images, const QString& title,
              TrayHost host = TrayHost::XEmbed);
    ~TTrayView() override; // takes the icon out of the notification area
    // Exit: the icon leaves the notification area; the handlers then do nothing.
    void freeIcon();

    void TrayIconLeftButtonDown();
    void TrayIconRightButtonDown();
    void TrayIconRightButtonUp(); // the menu, unless Shift is held
    // The command of gesture by kTrayGestures, with the keys held now.
    void runGesture(TrayGesture gesture);
    // How the handlers read the keys held now; empty: the real keyboard (tests set it).
    std::function<Qt::KeyboardModifiers()> ReadModifiers;

    // The song's name with its leading blank, as the main window's song line shows it.
    void ShowSongName(const QByteArray& path);
    void ShowPlayState(PlayState value); // Playing or Paused; others change nothing
    // The song's title and artist from its tags (either may be empty), shown in a
    // StatusNotifierItem's tooltip below its name until the next song.
    void showSongTags(const QString& title, const QString& artist);

    TTrayIcon* icon() const { return TrayIcon.get(); }
    QString tip() const;
    int shownImage() const; // the index of the picture shown, -1 none
    // The menu exported to a StatusNotifierItem host; nullptr on XEmbed.
    QMenu* hostMenu() const { return HostMenu.get(); }

private:
    // The tray menu at a screen point.
    void popUpMenu(QPoint where);

    PlayerController& Controller;
    const CommandDispatcher& Commands;
    TTrayMenu& Menu;
    std::array<QIcon, 3> Images;
    QString SongLine; // " " + the file name of the current song
    std::unique_ptr<QMenu> HostMenu;
    std::unique_ptr<TTrayIcon> TrayIcon;
    bool PoppingUp = false; // popUpMenu runs
};

// " " + the file-name part of path (after the last "/"), for display.
QString songLineText(const QByteArray& path);
