/*
 * Implements a press-and-hold stepper. A left press marks the button pressed, repaints it, runs
 * the action once and starts a new precise timer. Each tick repeats the action only once enough
 * time has passed since the press. Release or hide stops the timer and lets it go. Presses and
 * releases of other mouse buttons go to QWidget's own handling.
 */
#include "SarvondelStudio/compositeeditor/views/RepeatButton.h"

#include "SarvondelStudio/foundation/widgets/Theme.h"

#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QTimer>

namespace dorv {

RepeatButton::RepeatButton(const QString &title, std::function<void()> action, QWidget *parent)
    : QWidget(parent), title_(title), action_(std::move(action)) {
    // The size is fixed at the 16 × 11 hint, so a layout can never stretch or squeeze the button.
    setFixedSize(sizeHint());
    setCursor(Qt::ArrowCursor);
}

QSize RepeatButton::sizeHint() const {
    return {16, 11};
}

void RepeatButton::paintEvent(QPaintEvent *) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    // Insetting by half a pixel puts the 1 px outline on pixel centres, so it is drawn crisply and
    // not clipped at the widget's edge.
    QRectF face = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    p.setPen(QPen(Theme::border(), 1));
    p.setBrush(pressed_ ? Theme::selection() : Theme::panel2());
    p.drawRoundedRect(face, 2, 2);
    p.setPen(Theme::text());
    p.setFont(Theme::systemFont(7));
    p.drawText(rect(), Qt::AlignCenter, title_);
}

void RepeatButton::mousePressEvent(QMouseEvent *event) {
    if (event->button() != Qt::LeftButton) {
        QWidget::mousePressEvent(event);
        return;
    }
    press();
}

void RepeatButton::mouseReleaseEvent(QMouseEvent *event) {
    if (event->button() != Qt::LeftButton) {
        QWidget::mouseReleaseEvent(event);
        return;
    }
    release();
}

void RepeatButton::hideEvent(QHideEvent *event) {
    // A button that leaves the screen never keeps a timer running, and the next press starts afresh.
    release();
    QWidget::hideEvent(event);
}

void RepeatButton::press() {
    // A press while one is already active is ignored, so at most one repetition timer exists at a
    // time.
    if (pressed_)
        return;
    pressed_ = true;
    since_.start();
    // Each press gets its own timer, and since_ was just restarted, so the delay always counts
    // from this press.
    timer_ = new QTimer(this);
    timer_->setTimerType(Qt::PreciseTimer);
    timer_->setInterval(tickMs);
    connect(timer_, &QTimer::timeout, this, [this] { tick(); });
    timer_->start();
    update();
    if (action_)
        action_();
}

void RepeatButton::release() {
    if (timer_) {
        timer_->stop();
        // The timer is stopped at once and freed later by the event loop. Clearing timer_ makes
        // repeating() false and lets the next press build its own timer.
        timer_->deleteLater();
        timer_ = nullptr;
    }
    if (pressed_) {
        pressed_ = false;
        update();
    }
}

// With tickMs 60 and repeatDelayMs 400, the ticks at about 60 to 360 ms do nothing. The first
// repeat comes at about 420 ms, then one follows every 60 ms.
void RepeatButton::tick() {
    if (pressed_ && since_.elapsed() >= repeatDelayMs && action_)
        action_();
}

} // namespace dorv
