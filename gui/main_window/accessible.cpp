/*
 * Gives assistive technology a value interface for the painted tracks. Qt calls the factory when
 * it first needs an object's interface and keeps what it gets, so a TShape has to be made a slider
 * before then. SliderAccessible stores no value of its own: each query reads the TShape's Slider
 * afresh, and a value set from outside goes through setSliderValue, as the arrow keys do.
 */
#include "gui/main_window/accessible.h"

#include "gui/main_window/controls.h"

#include <QAccessibleValueInterface>
#include <QAccessibleWidget>

namespace {

class SliderAccessible : public QAccessibleWidget, public QAccessibleValueInterface {
public:
    explicit SliderAccessible(TShape* track) : QAccessibleWidget(track, QAccessible::Slider) {}

    // Qt reaches the value methods only through this cast; without it the track would have the
    // slider role but no value to read or set.
    void* interface_cast(QAccessible::InterfaceType type) override {
        if (type == QAccessible::ValueInterface)
            return static_cast<QAccessibleValueInterface*>(this);
        return QAccessibleWidget::interface_cast(type);
    }

    QString text(QAccessible::Text t) const override {
        const TShape::Slider* s = track()->slider();
        if (t == QAccessible::Name && s)
            return s->name;
        if (t == QAccessible::Value && s)
            return QString::number(s->value());
        return QAccessibleWidget::text(t);
    }

    QVariant currentValue() const override {
        const TShape::Slider* s = track()->slider();
        return s ? s->value() : 0;
    }
    // A value that does not convert to an int is dropped, leaving the slider where it stands.
    void setCurrentValue(const QVariant& value) override {
        bool ok = false;
        const int v = value.toInt(&ok);
        if (ok)
            track()->setSliderValue(v);
    }
    QVariant maximumValue() const override {
        const TShape::Slider* s = track()->slider();
        return s ? s->maximum : 0;
    }
    QVariant minimumValue() const override { return 0; }
    QVariant minimumStepSize() const override {
        const TShape::Slider* s = track()->slider();
        return s ? s->step : 1;
    }

private:
    TShape* track() const { return static_cast<TShape*>(widget()); }
};

// Qt asks with the object's own class name first and then with its base classes' names, so nullptr
// here lets the plain widget interface serve the object.
QAccessibleInterface* controlFactory(const QString& className, QObject* object) {
    if (className == QLatin1String("TShape") && object && object->isWidgetType()) {
        auto* shape = static_cast<TShape*>(object);
        if (shape->slider())
            return new SliderAccessible(shape);
    }
    return nullptr;
}

} // namespace

void installAccessibleControls() {
    static bool installed = false;
    if (installed)
        return;
    installed = true;
    QAccessible::installFactory(controlFactory);
}
