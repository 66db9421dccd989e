#pragma once
// Fonts named by layers, often by families of other operating systems, turned into fonts of this one;
// and the size a text takes in a font. Need a QGuiApplication.
#include <QFont>
#include <QSizeF>
#include <QString>

#include <optional>
#include <string>
#include <vector>

namespace dorv {

namespace LayerFonts {
// The font for `family` (nothing or blank: the system font) at `size` points; an unknown family gives
// the system font.
QFont font(const std::optional<std::string> &family, double size, bool bold);
// The families the editors offer for text and timer layers, in menu order.
const std::vector<std::string> &choices();
} // namespace LayerFonts

namespace TextDraw {
// The box `text` takes in `font`, each side rounded up; an empty text is one line high.
QSizeF measure(const QString &text, const QFont &font);
} // namespace TextDraw

} // namespace dorv
