#pragma once
// Texts fitted to the room a fixed-width card gives them: a label's text elided with the whole text as its
// tool tip, a check box's text broken onto further lines (a check box does not wrap by itself). Main
// thread only.
#include <QString>

class QCheckBox;
class QFontMetrics;
class QLabel;

namespace dorv {

// `text` broken at spaces so that no line is wider than `width`; a word wider than that keeps a line of its
// own.
QString brokenToWidth(const QString &text, const QFontMetrics &metrics, int width);
// Shows `text` in the check box on as many lines as it needs to fit `width`, its indicator included.
void setWrappedText(QCheckBox *box, const QString &text, int width);
// Shows `text` in the label, elided at the right to `width`; the whole text is the tool tip when it was
// elided, and there is none otherwise.
void setElidedText(QLabel *label, const QString &text, int width);

} // namespace dorv
