#pragma once
// TTrayMenu: the tray icon's menu PopupMenu1, built from the tray menu's list of commands
// (gui/shell/commands.h): the Volume submenu Volume1 with its two owner-drawn items, which
// repeat while highlighted (TVolumeRepeat), then Pause1, Again1, NewSong1, ShowForm1 and
// Exit1, each running its command. Pause1's caption follows the state of play. It also makes
// the menu a StatusNotifierItem host shows. UI thread only.

#include "gui/shell/commands.h"
#include "gui/tray/volume_repeat.h"
#include "player/playback/play_state.h"

#include <QObject>
#include <QPointer>
#include <map>
#include <memory>

class PlayerController;
class QAction;
class QMenu;
class QPainter;
class QRect;
class QWidget;

class TTrayMenu : public QObject {
public:
    // parent: the window the menu belongs to (the main window), or nullptr.
    TTrayMenu(PlayerController& controller, const CommandDispatcher& commands,
              QWidget* parent = nullptr);
    ~TTrayMenu() override;

    // The item that runs command; nullptr when the menu has none.
    QAction* action(Command command) const;
    // 1 playing, 2 paused: Pause1's caption; any other value changes nothing.
    void ShowPlayState(PlayState value); // Playing or Paused; others change nothing
    // A menu with the same items after a Volume submenu of two plain items that step once by
    // kVolumeStep (a host sends no hover for a highlight to repeat on). The items are the very
    // same actions, so their captions follow.
    std::unique_ptr<QMenu> makeHostMenu() const;
    // Exit: the repeat stops and the menu closes.
    void closeForExit();

    // The highlight of the volume submenu moved to item (nullptr: to neither volume item).
    // The item left is redrawn plain, which stops Timer2; the item entered is redrawn
    // highlighted, which starts Timer2 in its direction.
    void setVolumeItemHighlight(QAction* item);
    void VolumeUp1AdvancedDrawItem(QPainter& Canvas, const QRect& ARect, bool Highlighted);
    void VolumeDown1AdvancedDrawItem(QPainter& Canvas, const QRect& ARect, bool Highlighted);
    void VolumeUp1Click();
    void VolumeDown1Click();

    TVolumeRepeat& volumeRepeat() { return Repeat; }

    QMenu* PopupMenu1 = nullptr;
    QMenu* Volume1 = nullptr;
    QAction* VolumeUp1 = nullptr;
    QAction* VolumeDown1 = nullptr;
    QAction* Pause1 = nullptr;
    QAction* Again1 = nullptr;
    QAction* NewSong1 = nullptr;
    QAction* ShowForm1 = nullptr;
    QAction* Exit1 = nullptr;

private:
    void buildVolumeItems();

    const CommandDispatcher& Commands;
    TVolumeRepeat Repeat;
    QPointer<QMenu> OwnedMenu; // PopupMenu1, which the parent window may have deleted first
    std::map<Command, QAction*> Items;
    QAction* HighlightedVolumeItem = nullptr; // VolumeUp1, VolumeDown1 or nullptr
};
