#include "SarvondelStudio/foundation/ElidedText.h"

#include "DorvCore/wire/TextBounds.h"
#include "SarvondelStudio/foundation/QtText.h"

#include <QFontMetrics>

#include <algorithm>

namespace dorv {

QString elideRight(const QFontMetrics &metrics, std::string_view text, int width) {
    // No character a line shows is narrower than a pixel but the invisible ones (joiners, marks): a line
    // never shows more characters than it has pixels, with room to spare for those.
    const std::size_t shown = std::size_t(std::max(0, width)) * 2 + 16;
    if (text.size() <= shown)
        return metrics.elidedText(qs(text), Qt::ElideRight, width);
    const std::string head = TextBounds::cut(text, shown);
    QString line = qs(head);
    if (head.size() < text.size())
        line += QChar(0x2026); // more follows: the line ends in an ellipsis even when the head fits
    return metrics.elidedText(line, Qt::ElideRight, width);
}

} // namespace dorv
