// The tray menu and its two owner-drawn volume items.

#include "gui/tray/tray_menu.h"

#include "gui/shell/application.h"
#include "gui/tray/owner_drawn_item.h"
#include "player/core/player_controller.h"

#include <QAction>
#include <QApplication>
#include <QMenu>
#include <QPainter>
#include <QTimer>
#include <QWidgetAction>

namespace {

const QColor kHighlightedText(0, 0, 255);
const QColor kPlainText(0, 0, 0);

// The highlight shows only in the text colour, as the face is filled alike in both states.
// drawText takes the baseline, not the top, so the ascent is added: with rect.top() 0 and an
// ascent of 12 the baseline is at 15 and the text begins 3 pixels down.
void drawVolumeItem(QPainter& canvas, const QRect& rect, bool highlighted, const QString& text) {
    const QColor buttonFace = QApplication::palette().color(QPalette::Button);
    canvas.fillRect(rect, buttonFace);
    canvas.setFont(QApplication::font("QMenu"));
    canvas.setBackgroundMode(Qt::OpaqueMode);
    canvas.setBackground(buttonFace);
    canvas.setPen(highlighted ? kHighlightedText : kPlainText);
    const QFontMetrics metrics(canvas.font());
    canvas.drawText(QPoint(rect.left() + 5, rect.top() + 3 + metrics.ascent()), text);
}

// Gives nullptr for an action that is no QWidgetAction or holds another kind of widget, so callers
// must test the result.
TOwnerDrawnMenuItem* itemWidget(QAction* action) {
    auto* widgetAction = qobject_cast<QWidgetAction*>(action);
    return widgetAction ? qobject_cast<TOwnerDrawnMenuItem*>(widgetAction->defaultWidget())
                        : nullptr;
}

} // namespace

TTrayMenu::TTrayMenu(PlayerController& controller, const CommandDispatcher& commands,
                     QWidget* parent)
    : Commands(commands), Repeat(commands) {
    PopupMenu1 = new QMenu(parent);
    OwnedMenu = PopupMenu1;
    Volume1 = PopupMenu1->addMenu(QString::fromLatin1(kTrayVolumeText));
    buildVolumeItems();
    for (const MenuItem& item : kTrayMenuItems) {
        // An entry without a command stands for a separator.
        if (!item.command) {
            PopupMenu1->addSeparator();
            continue;
        }
        const Command command = *item.command;
        Items[command] = PopupMenu1->addAction(QString::fromLatin1(item.text), this,
                                               [this, command] { Commands.run(command); });
    }
    // These look up what the loop put in Items, so they must come after it. ShowPlayState uses
    // Pause1 without a test, so kTrayMenuItems has to keep its PauseResume entry.
    Pause1 = action(Command::PauseResume);
    Again1 = action(Command::Again);
    NewSong1 = action(Command::NewSong);
    ShowForm1 = action(Command::ShowWindow);
    Exit1 = action(Command::Exit);
    const NowPlaying& now = controller.nowPlaying();
    connect(&now, &NowPlaying::changed, this, [this, &now](NowPlaying::Parts parts) {
        if (parts & NowPlaying::Shown)
            ShowPlayState(now.snapshot().shown);
    });
}

TTrayMenu::~TTrayMenu() {
    // The QPointer is null when the parent has already deleted the menu, and deleting null does
    // nothing. Volume1 and its actions are children of the menu and go with it.
    delete OwnedMenu.data();
}

void TTrayMenu::buildVolumeItems() {
    auto makeItem = [this](const MenuItem& item, auto draw, auto click) {
        const QString caption = QString::fromLatin1(item.text);
        auto* widget = new TOwnerDrawnMenuItem(caption);
        auto* action = new QWidgetAction(Volume1);
        action->setText(caption);
        action->setDefaultWidget(widget);
        // The draw methods read VolumeUp1 and VolumeDown1, which are set only once makeItem has
        // returned, so nothing may paint the widget before then.
        widget->OnDraw = [this, draw](QPainter& canvas, const QRect& rect, bool highlighted) {
            (this->*draw)(canvas, rect, highlighted);
        };
        widget->OnEnter = [this, action] { setVolumeItemHighlight(action); };
        // The other item's enter may come before this leave. The highlight has then moved on, and
        // clearing it here would stop the repeat just started for the other item.
        widget->OnLeave = [this, action] {
            if (HighlightedVolumeItem == action)
                setVolumeItemHighlight(nullptr);
        };
        // A click on an item closes the menus, as a click on any menu item does.
        widget->OnClick = [action] {
            action->trigger();
            // Each pass closes the topmost popup: first Volume1, then PopupMenu1. The limit of 8
            // ends the loop even if a popup refuses to close.
            for (int open = 0; open < 8 && QApplication::activePopupWidget(); ++open)
                QApplication::activePopupWidget()->close();
        };
        connect(action, &QAction::triggered, this,
                reportedHandler([this, click] { (this->*click)(); }));
        Volume1->addAction(action);
        Items[*item.command] = action;
        return action;
    };
    for (const MenuItem& item : kTrayVolumeItems) {
        if (item.command == Command::VolumeUp)
            VolumeUp1 =
                makeItem(item, &TTrayMenu::VolumeUp1AdvancedDrawItem, &TTrayMenu::VolumeUp1Click);
        else if (item.command == Command::VolumeDown)
            VolumeDown1 = makeItem(item, &TTrayMenu::VolumeDown1AdvancedDrawItem,
                                   &TTrayMenu::VolumeDown1Click);
    }
    // Keyboard selection moves the menu's active action without any mouse crossing.
    connect(Volume1, &QMenu::hovered, this, [this](QAction* action) {
        // The mouse may already have highlighted the same item through OnEnter;
        // setVolumeItemHighlight ignores the second report, so the repeat isn't started twice.
        setVolumeItemHighlight(action == VolumeUp1 || action == VolumeDown1 ? action : nullptr);
    });
    // A menu that closes leaves no item highlighted, so the repetition ends with it.
    connect(Volume1, &QMenu::aboutToHide, this, [this] { setVolumeItemHighlight(nullptr); });
}

QAction* TTrayMenu::action(Command command) const {
    const auto found = Items.find(command);
    return found == Items.end() ? nullptr : found->second;
}

void TTrayMenu::ShowPlayState(PlayState value) {
    if (value == PlayState::Playing)
        Pause1->setText(QString::fromLatin1(captionOf(kTrayMenuItems, Command::PauseResume)));
    else if (value == PlayState::Paused)
        Pause1->setText(QString::fromLatin1(kTrayResumeText));
}

std::unique_ptr<QMenu> TTrayMenu::makeHostMenu() const {
    auto menu = std::make_unique<QMenu>();
    QMenu* volume = menu->addMenu(QString::fromLatin1(kTrayVolumeText));
    // The volume items capture the dispatcher rather than this menu object, so the dispatcher must
    // outlive the returned menu.
    const CommandDispatcher* commands = &Commands;
    for (const MenuItem& item : kTrayVolumeItems) {
        const Command command = *item.command;
        // The actions in Items for these commands only stop the repeat when triggered, so the host
        // menu gets plain actions that run the command themselves.
        volume->addAction(QString::fromLatin1(item.text), menu.get(),
                          [commands, command] { commands->run(command); });
    }
    for (const MenuItem& item : kTrayMenuItems) {
        if (item.command)
            menu->addAction(action(*item.command));
        else
            menu->addSeparator();
    }
    return menu;
}

void TTrayMenu::closeForExit() {
    Repeat.stop();
    if (PopupMenu1)
        PopupMenu1->close();
}

void TTrayMenu::VolumeUp1AdvancedDrawItem(QPainter& Canvas, const QRect& ARect, bool Highlighted) {
    drawVolumeItem(Canvas, ARect, Highlighted, VolumeUp1->text());
}

void TTrayMenu::VolumeDown1AdvancedDrawItem(QPainter& Canvas, const QRect& ARect,
                                            bool Highlighted) {
    drawVolumeItem(Canvas, ARect, Highlighted, VolumeDown1->text());
}

// The old item's repeat is stopped before the new one starts. Going from VolumeUp1 to VolumeDown1
// redraws the first plain, stops, redraws the second highlighted and calls start(2); nullptr does
// only the first half.
void TTrayMenu::setVolumeItemHighlight(QAction* item) {
    if (item == HighlightedVolumeItem)
        return;
    if (HighlightedVolumeItem != nullptr) {
        if (TOwnerDrawnMenuItem* old = itemWidget(HighlightedVolumeItem))
            old->setHighlighted(false);
        Repeat.stop();
    }
    HighlightedVolumeItem = item;
    if (item != nullptr) {
        if (TOwnerDrawnMenuItem* now = itemWidget(item))
            now->setHighlighted(true);
        // Any item other than VolumeUp1 counts as down, so pass only the two volume items or
        // nullptr.
        Repeat.start(item == VolumeUp1 ? 1 : 2);
    }
}

// A click runs no volume command: it only ends the repeat that the highlight started.
void TTrayMenu::VolumeUp1Click() {
    Repeat.stop();
}

void TTrayMenu::VolumeDown1Click() {
    Repeat.stop();
}
