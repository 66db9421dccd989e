#pragma once
// The look shared by the LED screens editor's parts: plain-text labels, section titles, the editor's
// buttons. Main thread only.
#include <QColor>
#include <QFont>
#include <QString>

#include <string_view>

class QLabel;
class QWidget;

namespace dorv {

class DVButton;

namespace Led3DEditorStyle {

QString text(std::string_view utf8);
// A label that shows its text as written.
QLabel *label(const QString &text, const QFont &font, const QColor &colour, QWidget *parent);
// 11 px semibold in the muted colour.
QLabel *sectionTitle(const QString &text, QWidget *parent);
// The shared button look on panel2 with the border colour, at least 26 px high.
DVButton *button(const QString &text, QWidget *parent);

} // namespace Led3DEditorStyle

} // namespace dorv
