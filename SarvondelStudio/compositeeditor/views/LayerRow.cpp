/*
 * Paints one clickable row of the layer list and handles the pointer on it. Three flags hold its
 * state: selected_, hover_ and pressing_. The setters and the enter/leave handlers change these
 * flags and call update(), and paintEvent reads them through background(). Release completes a
 * click only after a left press inside the row; the action then runs and the release is not passed
 * to QWidget.
 */
#include "SarvondelStudio/compositeeditor/views/LayerRow.h"

#include "SarvondelStudio/foundation/widgets/Theme.h"

#include <QMouseEvent>
#include <QPainter>

namespace dorv {

namespace {
// Inner padding of the label, in pixels, used both for the size hints and for painting.
constexpr int padX = 6, padY = 4;
} // namespace

LayerRow::LayerRow(const QString &label, bool selected, std::function<void()> action, QWidget *parent)
    : QWidget(parent), label_(label), selected_(selected), action_(std::move(action)) {
    setAttribute(Qt::WA_Hover);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    setAccessibleName(label);
}

void LayerRow::setLabel(const QString &label) {
    // Setting the same label is a no-op, so no repaint is queued.
    if (label == label_)
        return;
    label_ = label;
    setAccessibleName(label);
    update();
}

void LayerRow::setSelected(bool selected) {
    if (selected == selected_)
        return;
    selected_ = selected;
    update();
}

QColor LayerRow::background() const {
    if (selected_)
        return Theme::selection();
    if (hover_)
        return QColor(28, 37, 64);
    return Qt::transparent;
}

QSize LayerRow::sizeHint() const {
    QFontMetrics metrics(font());
    // The extra pixel of height is the bottom line, which keeps the text from being drawn over it.
    return {metrics.horizontalAdvance(label_) + 2 * padX, metrics.height() + 2 * padY + 1};
}

QSize LayerRow::minimumSizeHint() const {
    // The row may shrink to its padding alone; paintEvent then elides the label.
    return {2 * padX, sizeHint().height()};
}

void LayerRow::paintEvent(QPaintEvent *) {
    QPainter p(this);
    p.fillRect(rect(), background());
    p.fillRect(QRect(0, height() - 1, width(), 1), Theme::border());
    QRect text = rect().adjusted(padX, padY, -padX, -padY - 1);
    // Drawn as plain text: a layer's name may come from a file or a peer.
    p.setPen(Theme::text());
    p.drawText(text, Qt::AlignLeft | Qt::AlignVCenter, fontMetrics().elidedText(label_, Qt::ElideRight, text.width()));
}

void LayerRow::mousePressEvent(QMouseEvent *event) {
    if (event->button() == Qt::LeftButton)
        pressing_ = true;
    QWidget::mousePressEvent(event);
}

void LayerRow::mouseReleaseEvent(QMouseEvent *event) {
    // A release counts as a click only when a left press began here and the pointer is still
    // inside the row; dragging out before release cancels it.
    bool click = pressing_ && event->button() == Qt::LeftButton && rect().contains(event->position().toPoint());
    pressing_ = false;
    if (click && action_)
        action_();
    else
        QWidget::mouseReleaseEvent(event);
}

void LayerRow::enterEvent(QEnterEvent *event) {
    hover_ = true;
    update();
    QWidget::enterEvent(event);
}

void LayerRow::leaveEvent(QEvent *event) {
    hover_ = false;
    update();
    QWidget::leaveEvent(event);
}

} // namespace dorv
