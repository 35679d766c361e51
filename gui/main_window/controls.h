#pragma once
// The main window's home-made controls: a plain shape, a flat button and the bordered title
// label.

#include <QAbstractButton>
#include <QColor>
#include <QImage>
#include <QLabel>
#include <QWidget>
#include <functional>

// A filled rectangle, or a rounded rectangle with a 1-pixel black outline, that reports mouse
// presses, moves and releases (and keeps them from the window beneath).
class TShape : public QWidget {
    Q_OBJECT
public:
    enum class Kind { Rectangle, RoundRect };
    TShape(Kind kind, QWidget* parent);
    void setFill(const QColor& colour);
    void setOutline(bool on);
    QColor fill() const { return fillColour; }

    std::function<void()> OnMouseDown;
    std::function<void()> OnMouseMove;
    std::function<void()> OnMouseUp;

    // A track that is also a slider for the keyboard (reached by Tab; the arrow keys move it
    // by step, Page Up and Page Down by ten steps, Home and End to its ends) and for assistive
    // technology (gui/main_window/accessible.h): value reads where it stands, setValue moves it.
    struct Slider {
        QString name;
        int maximum = 0;
        int step = 1;
        std::function<int()> value;
        std::function<void(int)> setValue;
    };
    void makeSlider(Slider slider);
    const Slider* slider() const { return sliderRole.setValue ? &sliderRole : nullptr; }
    // Sets the slider's value, clamped to 0..maximum, and tells assistive technology.
    void setSliderValue(int value);

protected:
    void keyPressEvent(QKeyEvent*) override;
    void focusInEvent(QFocusEvent*) override;
    void focusOutEvent(QFocusEvent*) override;
    void paintEvent(QPaintEvent*) override;
    void mousePressEvent(QMouseEvent*) override;
    void mouseMoveEvent(QMouseEvent*) override;
    void mouseReleaseEvent(QMouseEvent*) override;

private:
    Kind kind;
    QColor fillColour;
    bool outline = false;
    Slider sliderRole;
    bool focusFromKeyboard = false; // the frame shows only for focus that Tab brought
};

// A flat button: no face of its own (what lies beneath shows through), only its caption or
// picture; a thin raised edge while the mouse is over it, a sunken edge with the content
// shifted one pixel right and down while it is pressed.
class TSpeedButton : public QAbstractButton {
    Q_OBJECT
public:
    explicit TSpeedButton(QWidget* parent);
    // The picture's bottom-left pixel colour is its transparent colour.
    void setGlyph(const QImage& picture);
    bool isHovered() const { return hovered; }

protected:
    // Space presses it (QAbstractButton), so does Enter.
    void keyPressEvent(QKeyEvent*) override;
    void focusInEvent(QFocusEvent*) override;
    void focusOutEvent(QFocusEvent*) override;
    void paintEvent(QPaintEvent*) override;
    void enterEvent(QEnterEvent*) override;
    void leaveEvent(QEvent*) override;

private:
    QImage glyph;
    bool hovered = false;
    bool focusFromKeyboard = false; // the frame shows only for focus that Tab brought
};

// A caption on the window colour inside a 1-pixel black border. Its mouse events go to the
// callbacks with the label's own coordinates.
class TStaticText : public QLabel {
    Q_OBJECT
public:
    TStaticText(const QString& caption, QWidget* parent);

    using MouseHandler = std::function<void(Qt::MouseButton, Qt::KeyboardModifiers, int x, int y)>;
    MouseHandler OnMouseDown;
    MouseHandler OnMouseMove;
    MouseHandler OnMouseUp;

protected:
    void paintEvent(QPaintEvent*) override;
    void mousePressEvent(QMouseEvent*) override;
    void mouseMoveEvent(QMouseEvent*) override;
    void mouseReleaseEvent(QMouseEvent*) override;
};
