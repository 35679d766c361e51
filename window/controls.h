#pragma once
// The main window's two home-made controls: a plain shape and a flat button.

#include <QAbstractButton>
#include <QColor>
#include <QWidget>
#include <functional>

// A filled rectangle or rounded rectangle that reports mouse presses, moves and releases.
class TShape : public QWidget {
    Q_OBJECT
public:
    enum class Kind { Rectangle, RoundRect };
    TShape(Kind kind, QWidget* parent);
    void setFill(const QColor& colour);
    void setOutline(bool on) { outline = on; update(); }
    QColor fill() const { return fillColour; }

    std::function<void()> OnMouseDown;
    std::function<void()> OnMouseMove;
    std::function<void()> OnMouseUp;

protected:
    void paintEvent(QPaintEvent*) override;
    void mousePressEvent(QMouseEvent*) override;
    void mouseMoveEvent(QMouseEvent*) override;
    void mouseReleaseEvent(QMouseEvent*) override;

private:
    Kind kind;
    QColor fillColour;
    bool outline = false;
};

// A flat button: no face of its own, a raised edge on hover, sunken and shifted when pressed.
class TSpeedButton : public QAbstractButton {
    Q_OBJECT
public:
    explicit TSpeedButton(QWidget* parent);

protected:
    void paintEvent(QPaintEvent*) override;
    void enterEvent(QEnterEvent*) override;
    void leaveEvent(QEvent*) override;

private:
    bool hovered = false;
};
