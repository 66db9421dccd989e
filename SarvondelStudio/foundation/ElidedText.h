#pragma once
// Eliding a text to a width reads only as much of the text as a line of that width can show, so that a
// very long name costs what a name of one line costs each time a view paints it.
#include <QString>

#include <string_view>

class QFontMetrics;

namespace dorv {

// The UTF-8 text as it fits `width` pixels, cut at the end with an ellipsis when it does not.
QString elideRight(const QFontMetrics &metrics, std::string_view text, int width);
// The same for a text already in Qt's form.
QString elideRight(const QFontMetrics &metrics, const QString &text, int width);
// The width of the text's first line, measured no further than a line `width` pixels wide shows: exact
// up to that width, at least that width past it.
int boundedAdvance(const QFontMetrics &metrics, const QString &text, int width);
// The UTF-8 text as far as a name may be long (a name from the network is no longer), with an ellipsis
// where it was cut: for a tool tip or a title, which are not elided to a width.
QString boundedName(std::string_view text);

} // namespace dorv
