#pragma once
// TTrayIcon: the icon in the notification area and its mouse notifications.

#include <QIcon>
#include <QObject>
#include <QString>
#include <functional>
#include <memory>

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

    std::function<void(TTrayIcon* Sender)> OnRightButtonDown;
    std::function<void(TTrayIcon* Sender)> OnLeftButtonDown;
    std::function<void(TTrayIcon* Sender)> OnRightButtonUp;
    std::function<void(TTrayIcon* Sender)> OnLeftButtonUp;

private:
    std::unique_ptr<QSystemTrayIcon> icon;
};
