#pragma once
// The tray menu's owner-drawn item.

#include <QString>
#include <QWidget>
#include <functional>

// A menu item that draws itself (placed in a menu through a QWidgetAction). It keeps whether
// it is highlighted; the owner decides that from the mouse (OnEnter, OnLeave) and from the
// menu's keyboard selection, and draws it in OnDraw.
class TOwnerDrawnMenuItem : public QWidget {
    Q_OBJECT
public:
    TOwnerDrawnMenuItem(const QString& caption, QWidget* parent = nullptr);
    void setHighlighted(bool on);
    bool isHighlighted() const { return highlighted; }
    QString caption() const { return text; }
    QSize sizeHint() const override;

    std::function<void(QPainter& canvas, const QRect& rect, bool highlighted)> OnDraw;
    std::function<void()> OnEnter;
    std::function<void()> OnLeave;
    std::function<void()> OnClick;

protected:
    void paintEvent(QPaintEvent*) override;
    void enterEvent(QEnterEvent*) override;
    void leaveEvent(QEvent*) override;
    void mouseReleaseEvent(QMouseEvent*) override;
    void keyPressEvent(QKeyEvent*) override;

private:
    QString text;
    bool highlighted = false;
};
