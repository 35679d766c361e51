#pragma once
// TTrayIcon: the icon in the notification area and its mouse notifications.

#include <QIcon>
#include <QObject>
#include <QString>
#include <functional>
#include <memory>

class QMenu;
class QSystemTrayIcon;

class TTrayIcon : public QObject {
    Q_OBJECT
public:
    TTrayIcon(const QIcon& icon, const QString& tip); // shows the icon
    ~TTrayIcon() override;                            // removes it

    void SetIcon(const QIcon& icon);
    void SetTip(const QString& text);
    QString tip() const;
    QIcon picture() const;
    // The menu a StatusNotifierItem host shows itself on a right click (it never asks the
    // program). Not for XEmbed, where the program opens its own menu.
    void SetContextMenu(QMenu* menu);

    std::function<void(TTrayIcon* Sender)> OnRightButtonDown;
    std::function<void(TTrayIcon* Sender)> OnLeftButtonDown;
    std::function<void(TTrayIcon* Sender)> OnRightButtonUp;
    std::function<void(TTrayIcon* Sender)> OnLeftButtonUp;
    // The mouse wheel over the icon, where the tray passes it on (XEmbed trays do): +1 for
    // each notch up, -1 for each notch down.
    std::function<void(TTrayIcon* Sender, int Notches)> OnWheel;

    // One activation: what Qt reports, the double-click filter applied. Public for tests.
    void Activated(int reason, qint64 nowMilliseconds);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    std::unique_ptr<QSystemTrayIcon> icon;
    int wheelRemainder = 0;   // eighths of a degree not yet a whole notch
    qint64 lastLeftDown = -1; // when the last left button press was passed on, -1 never
};
