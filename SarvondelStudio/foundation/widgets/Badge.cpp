/*
 * Draws a small fixed-size text chip. The size hint measures the text in the bold theme font and
 * adds the padding. paintEvent fills a rounded rectangle and centres the text inside that same
 * padding.
 */
#include "SarvondelStudio/foundation/widgets/Badge.h"

#include "SarvondelStudio/foundation/widgets/Theme.h"

#include <QPainter>
#include <QPainterPath>

namespace dorv {

Badge::Badge(const QString &text, const QColor &background, const QColor &foreground, int size, QWidget *parent)
    : QWidget(parent), text_(text), background_(background), foreground_(foreground) {
    setFont(Theme::systemFont(size, QFont::Bold));
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
}

void Badge::setText(const QString &text) {
    text_ = text;
    // updateGeometry comes before update, so a longer text makes the layout read sizeHint again
    // instead of repainting at the old fixed size.
    updateGeometry();
    update();
}

QSize Badge::sizeHint() const {
    QFontMetrics metrics(font());
    // The added 10 and 2 match the 5 px and 1 px insets used when painting; for example, text 40
    // px wide and 14 px high gives 50x16.
    return {metrics.horizontalAdvance(text_) + 10, metrics.height() + 2};
}

void Badge::paintEvent(QPaintEvent *) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    QPainterPath box;
    box.addRoundedRect(QRectF(rect()), 3, 3);
    painter.fillPath(box, background_);
    painter.setPen(foreground_);
    painter.setFont(font());
    painter.drawText(rect().adjusted(5, 1, -5, -1), Qt::AlignCenter, text_);
}

} // namespace dorv
