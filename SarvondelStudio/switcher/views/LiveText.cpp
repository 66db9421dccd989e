/*
 * Shows a string that it re-reads from a callback each time the shared UI clock ticks, and
 * repaints only when that string has changed.
 */
#include "SarvondelStudio/switcher/views/LiveText.h"

#include <QPainter>

namespace dorv {

LiveText::LiveText(std::function<QString()> text, QWidget *parent) : QWidget(parent), text_(std::move(text)) {
    shown_ = text_ ? text_() : QString();
    // Registering with the shared clock needs a matching removal; the destructor does it so the
    // tick never calls poll on a destroyed widget.
    tick_ = UiClock::shared().add(1, [this] { poll(); });
}

LiveText::~LiveText() {
    UiClock::shared().remove(tick_);
}

void LiveText::poll() {
    QString now = text_ ? text_() : QString();
    if (now == shown_)
        return;
    // Only growth asks for a new layout. A shorter text keeps the space the layout already gave
    // it, so a ticking clock does not move its neighbours.
    bool wider = fontMetrics().horizontalAdvance(now) > fontMetrics().horizontalAdvance(shown_);
    shown_ = std::move(now);
    if (wider)
        updateGeometry();
    update();
}

QSize LiveText::sizeHint() const {
    return {fontMetrics().horizontalAdvance(shown_), fontMetrics().height()};
}

void LiveText::setBackdrop(std::optional<QColor> colour) {
    if (colour == backdrop_)
        return;
    backdrop_ = colour;
    // With an opaque backdrop Qt may skip repainting whatever lies beneath, because this widget
    // fills every pixel itself.
    setAttribute(Qt::WA_OpaquePaintEvent, backdrop_.has_value());
    update();
}

void LiveText::paintEvent(QPaintEvent *) {
    // Every paint is counted, including paints with an empty text that draw nothing.
    ++paints_;
    QPainter painter(this);
    if (backdrop_)
        painter.fillRect(rect(), *backdrop_);
    if (shown_.isEmpty())
        return;
    painter.setPen(palette().color(QPalette::WindowText));
    painter.setFont(font());
    painter.drawText(rect(), int(alignment_), shown_);
}

} // namespace dorv
