/*
 * Draws one line of text, cut with an ellipsis to the label's current width. The natural width is
 * measured, up to widestLine, only when the text or the font changes; sizeHint reports that width,
 * and paint elides the text afresh. The tooltip follows the text only while it is still the
 * automatic one.
 */
#include "SarvondelStudio/medialist/views/ElidedLabel.h"

#include "DorvCore/wire/TextBounds.h"
#include "SarvondelStudio/foundation/ElidedText.h"
#include "SarvondelStudio/foundation/widgets/PlainLabel.h"

#include <QEvent>
#include <QPainter>

namespace dorv {

namespace {

// Wider than any screen a label is shown on.
constexpr int widestLine = 4096;

QString tipFor(const QString &text) {
    constexpr auto most = qsizetype(TextBounds::nameChars);
    // Past TextBounds::nameChars characters, the tip keeps only that many, followed by an ellipsis
    // character.
    return plainToolTip(text.size() > most ? text.left(most) + QChar(0x2026) : text);
}

} // namespace

ElidedLabel::ElidedLabel(Qt::TextElideMode mode, QWidget *parent) : QWidget(parent), mode_(mode) {
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
}

void ElidedLabel::setText(const QString &text) {
    if (text == text_)
        return;
    // The tip is replaced only while it still equals the automatic tip for the old text, so a
    // tooltip set by the caller survives text changes.
    if (toolTip() == tipFor(text_))
        setToolTip(tipFor(text));
    text_ = text;
    measure();
    // The measure comes first, so the layout reads the new natural width when it asks for the size
    // hint.
    updateGeometry();
    update();
}

void ElidedLabel::measure() {
    natural_ = boundedAdvance(fontMetrics(), text_, widestLine);
}

void ElidedLabel::changeEvent(QEvent *event) {
    QWidget::changeEvent(event);
    // A font change alters every width, so the text is measured again.
    if (event->type() == QEvent::FontChange) {
        measure();
        updateGeometry();
    }
}

QString ElidedLabel::shownText() const {
    // The right-cut mode goes through elideRight; the other modes use Qt's elidedText.
    if (mode_ == Qt::ElideRight)
        return elideRight(fontMetrics(), text_, width());
    return fontMetrics().elidedText(text_, mode_, width());
}

QSize ElidedLabel::sizeHint() const {
    return {natural_, fontMetrics().height()};
}

QSize ElidedLabel::minimumSizeHint() const {
    return {0, fontMetrics().height()};
}

void ElidedLabel::paintEvent(QPaintEvent *) {
    QPainter painter(this);
    painter.setFont(font());
    // The pen takes the palette's WindowText role, so a foreground colour set on the palette
    // applies.
    painter.setPen(palette().color(QPalette::WindowText));
    painter.drawText(rect(), int(alignment_), shownText());
}

} // namespace dorv
