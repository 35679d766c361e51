#pragma once
// TTrayIcon: the icon in the notification area and its mouse notifications: the toolkit's icon
// for an XEmbed tray, our own StatusNotifierItem where a StatusNotifierItem host is.

#include <QIcon>
#include <QObject>
#include <QString>
#include <functional>
#include <memory>

class QMenu;
class QSystemTrayIcon;
class StatusNotifierItem;

class TTrayIcon : public QObject {
    Q_OBJECT
public:
    // Shows the icon; statusNotifier: as a StatusNotifierItem of our own (the toolkit's icon
    // where the session bus refuses it).
    TTrayIcon(const QIcon& icon, const QString& tip, bool statusNotifier = false);
    ~TTrayIcon() override;                            // removes it

    void SetIcon(const QIcon& icon);
    void SetTip(const QString& text);
    // A line below the tip in a StatusNotifierItem's tooltip (the toolkit's icon has none).
    void setDetail(const QString& text);
    QString tip() const;
    QIcon picture() const;
    // The menu a StatusNotifierItem host shows itself on a right click (it never asks the
    // program). Not for XEmbed, where the program opens its own menu.
    void useContextMenu(QMenu* menu);

    std::function<void(TTrayIcon* Sender)> OnRightButtonDown;
    std::function<void(TTrayIcon* Sender)> OnLeftButtonDown;
    std::function<void(TTrayIcon* Sender)> OnRightButtonUp;
    std::function<void(TTrayIcon* Sender)> OnLeftButtonUp;
    // The mouse wheel over the icon, where the tray passes it on (XEmbed trays do, and
    // StatusNotifierItem hosts through Scroll): +1 for each notch up, -1 for each notch down.
    std::function<void(TTrayIcon* Sender, int Notches)> OnWheel;
    // The middle button, where the host passes it on (a StatusNotifierItem host does).
    std::function<void(TTrayIcon* Sender)> OnMiddleButtonDown;
    // A StatusNotifierItem host that asks the program to open its menu at a screen point.
    std::function<void(TTrayIcon* Sender, int X, int Y)> OnContextMenu;

    // Our own StatusNotifierItem, nullptr for the toolkit's icon.
    StatusNotifierItem* statusNotifierItem() const { return item.get(); }

    // One activation: what Qt reports, the double-click filter applied. Public for tests.
    void handleActivation(int reason, qint64 nowMilliseconds);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    std::unique_ptr<QSystemTrayIcon> icon; // one of these two
    std::unique_ptr<StatusNotifierItem> item;
    int wheelRemainder = 0;   // eighths of a degree not yet a whole notch
    qint64 lastLeftDown = -1; // when the last left button press was passed on, -1 never
};
