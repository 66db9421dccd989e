/*
 * Turns a layer's font family name into a QFont and measures text. The name is trimmed and
 * lowercased, then checked against a short list that gets the system's general font, then a list
 * of monospaced names that gets the system's fixed font, then the installed families by
 * case-insensitive match; sized applies the point size and weight to whichever font was chosen.
 */
#include "SarvondelStudio/cards/LayerFonts.h"

#include "DorvCore/util/TextTrim.h"

#include <QFontDatabase>
#include <QFontMetricsF>
#include <QStringList>

#include <cmath>

namespace dorv {

namespace {

QFont sized(QFont font, double size, bool bold) {
    // A zero or negative size becomes 1 point, so the font always gets a positive size.
    font.setPointSizeF(size > 0 ? size : 1);
    font.setBold(bold);
    return font;
}

} // namespace

QFont LayerFonts::font(const std::optional<std::string> &family, double size, bool bold) {
    const std::string name(TextTrim::spacesAndTabs(family.value_or("")));
    const std::string lower = TextTrim::lowercased(name);
    const QFont system = QFontDatabase::systemFont(QFontDatabase::GeneralFont);
    if (lower.empty() || lower == "segoe ui" || lower == "segoe ui semibold" || lower == "system" ||
        lower == "sf pro" || lower == "bahnschrift")
        return sized(system, size, bold);
    if (lower == "consolas" || lower == "cascadia mono" || lower == "cascadia code")
        return sized(QFontDatabase::systemFont(QFontDatabase::FixedFont), size, bold);
    const QString wanted = QString::fromStdString(name);
    for (const QString &installed : QFontDatabase::families()) {
        if (installed.compare(wanted, Qt::CaseInsensitive) == 0) {
            // Built from the installed spelling, so "arial" gets the family as the system lists
            // it.
            QFont found(installed);
            return sized(found, size, bold);
        }
    }
    return sized(system, size, bold);
}

const std::vector<std::string> &LayerFonts::choices() {
    static const std::vector<std::string> families{"Segoe UI", "Helvetica Neue", "Arial",       "Arial Black",
                                                   "Impact",   "Menlo",          "Avenir Next", "Verdana",
                                                   "Tahoma",   "Futura",         "Gill Sans",   "Courier New"};
    return families;
}

QSizeF TextDraw::measure(const QString &text, const QFont &font) {
    QFontMetricsF metrics(font);
    double width = 0;
    double textHeight = 0;
    if (!text.isEmpty()) {
        QRectF box = metrics.boundingRect(QRectF(0, 0, 1e9, 1e9), Qt::AlignLeft | Qt::AlignTop, text);
        // The wider of the drawn box and the advance is kept; newlines in the text make the box
        // several lines tall.
        width = std::max(box.width(), metrics.horizontalAdvance(text));
        textHeight = box.height();
    }
    // One line's height is the floor of the result: an empty text measures 0 wide and exactly this
    // tall, rounded up.
    double line = metrics.ascent() + metrics.descent() + metrics.leading();
    return QSizeF(std::ceil(width), std::ceil(std::max(textHeight, line)));
}

} // namespace dorv
