#pragma once
// The mouse wheel over a form scrolls the form: spin boxes, sliders and combo boxes take the wheel only
// while they have the keyboard focus (a click or Tab gives it), so scrolling a panel past them never
// changes a value. One filter on the application covers every window, present and future.
#include <QObject>

class QApplication;

namespace dorv {

class WheelGuard : public QObject {
public:
    // Installs the guard on `app` (its parent) and applies it to the widgets that already exist. Main
    // thread, once.
    static WheelGuard *install(QApplication &app);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    explicit WheelGuard(QObject *parent) : QObject(parent) {}
};

} // namespace dorv
