/*
 * Fits text to a fixed width. brokenToWidth wraps greedily at spaces; setWrappedText feeds it the
 * width a check box leaves after its indicator; setElidedText elides a label's text and keeps the
 * whole text as its tool tip.
 */
#include "SarvondelStudio/foundation/widgets/TextFit.h"

#include "SarvondelStudio/foundation/ElidedText.h"
#include "SarvondelStudio/foundation/widgets/PlainLabel.h"

#include <QCheckBox>
#include <QFontMetrics>
#include <QLabel>
#include <QStringList>
#include <QStyle>

#include <algorithm>

namespace dorv {

// Greedy: each word joins the current line if the joined line still fits, otherwise it starts a
// new line. For example "a bb ccc" with room for only "a bb" gives "a bb\nccc". Double spaces
// split into empty words, which are kept as extra spaces.
QString brokenToWidth(const QString &text, const QFontMetrics &metrics, int width) {
    QStringList lines;
    for (const QString &word : text.split(' ')) {
        if (!lines.isEmpty() && metrics.horizontalAdvance(lines.back() + ' ' + word) <= width)
            lines.back() += ' ' + word;
        else
            lines << word;
    }
    return lines.join('\n');
}

void setWrappedText(QCheckBox *box, const QString &text, int width) {
    QStyle *style = box->style();
    // The indicator, the gap after it and the few pixels the style keeps around the text.
    const int room = width - style->pixelMetric(QStyle::PM_IndicatorWidth, nullptr, box) -
                     style->pixelMetric(QStyle::PM_CheckBoxLabelSpacing, nullptr, box) - 4;
    box->setText(brokenToWidth(text, box->fontMetrics(), room));
}

void setElidedText(QLabel *label, const QString &text, int width) {
    const QString shown = elideRight(label->fontMetrics(), text, std::max(0, width));
    label->setText(shown);
    // The plain-text tip is set only when elision changed the text and is cleared otherwise, so a
    // label reused for a shorter text loses its old tip.
    label->setToolTip(shown == text ? QString() : plainToolTip(text));
}

} // namespace dorv
