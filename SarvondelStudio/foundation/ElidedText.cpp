#include "SarvondelStudio/foundation/ElidedText.h"

#include "DorvCore/wire/TextBounds.h"
#include "SarvondelStudio/foundation/QtText.h"

#include <QFontMetrics>

#include <algorithm>

namespace dorv {

namespace {

// No character a line shows is narrower than a pixel but the invisible ones (joiners, marks): a line never
// shows more characters than it has pixels, with room to spare for those.
std::size_t charsShown(int width) {
    return std::size_t(std::max(0, width)) * 2 + 16;
}

// The text's first `count` UTF-16 units, one more where the cut would split a surrogate pair.
QString leadingUnits(const QString &text, std::size_t count) {
    qsizetype cut = qsizetype(count);
    if (cut < text.size() && text.at(cut).isLowSurrogate())
        ++cut;
    return text.left(cut);
}

} // namespace

QString elideRight(const QFontMetrics &metrics, std::string_view text, int width) {
    const std::size_t shown = charsShown(width);
    if (text.size() <= shown)
        return metrics.elidedText(qs(text), Qt::ElideRight, width);
    const std::string head = TextBounds::cut(text, shown);
    QString line = qs(head);
    if (head.size() < text.size())
        line += QChar(0x2026); // more follows: the line ends in an ellipsis even when the head fits
    return metrics.elidedText(line, Qt::ElideRight, width);
}

QString elideRight(const QFontMetrics &metrics, const QString &text, int width) {
    // A UTF-16 unit is at most one character.
    const std::size_t shown = charsShown(width);
    if (std::size_t(text.size()) <= shown)
        return metrics.elidedText(text, Qt::ElideRight, width);
    return metrics.elidedText(leadingUnits(text, shown) + QChar(0x2026), Qt::ElideRight, width);
}

int boundedAdvance(const QFontMetrics &metrics, const QString &text, int width) {
    const std::size_t shown = charsShown(width);
    if (std::size_t(text.size()) <= shown)
        return metrics.horizontalAdvance(text);
    return std::max(metrics.horizontalAdvance(leadingUnits(text, shown)), width);
}

QString boundedName(std::string_view text) {
    if (text.size() <= TextBounds::nameChars)
        return qs(text);
    const std::string head = TextBounds::cut(text, TextBounds::nameChars);
    return head.size() == text.size() ? qs(text) : qs(head) + QChar(0x2026);
}

} // namespace dorv
