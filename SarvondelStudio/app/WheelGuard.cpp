#include "SarvondelStudio/app/WheelGuard.h"

#include <QAbstractSlider>
#include <QAbstractSpinBox>
#include <QApplication>
#include <QComboBox>
#include <QEvent>
#include <QScrollBar>

namespace dorv {

namespace {

// The controls whose value the wheel would change. Scroll bars are what the wheel is for.
bool holdsAValue(const QObject *object) {
    if (qobject_cast<const QAbstractSpinBox *>(object) || qobject_cast<const QComboBox *>(object))
        return true;
    return qobject_cast<const QAbstractSlider *>(object) && !qobject_cast<const QScrollBar *>(object);
}

// Qt gives a control with wheel focus the focus on the first wheel turn over it, which would let it
// take the wheel at once: the wheel must not choose the focus.
void keepWheelFromFocusing(QWidget *widget) {
    if ((widget->focusPolicy() & Qt::WheelFocus) == Qt::WheelFocus)
        widget->setFocusPolicy(Qt::StrongFocus);
}

} // namespace

WheelGuard *WheelGuard::install(QApplication &app) {
    auto *guard = new WheelGuard(&app);
    app.installEventFilter(guard);
    for (QWidget *widget : QApplication::allWidgets())
        if (holdsAValue(widget))
            keepWheelFromFocusing(widget);
    return guard;
}

bool WheelGuard::eventFilter(QObject *watched, QEvent *event) {
    if (event->type() == QEvent::Polish && holdsAValue(watched)) {
        keepWheelFromFocusing(static_cast<QWidget *>(watched));
    } else if (event->type() == QEvent::Wheel && holdsAValue(watched) && !static_cast<QWidget *>(watched)->hasFocus()) {
        // Ignored and handled: the application passes the wheel on to the parents, up to the panel that
        // scrolls.
        event->ignore();
        return true;
    }
    return QObject::eventFilter(watched, event);
}

} // namespace dorv
