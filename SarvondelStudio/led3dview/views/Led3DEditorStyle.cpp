/*
 * Factory helpers that create the editor's labels, section titles and buttons with the theme's
 * fonts and colours. Each widget is made with `new` under the given parent, which then owns it.
 */
#include "SarvondelStudio/led3dview/views/Led3DEditorStyle.h"

#include "SarvondelStudio/foundation/widgets/DVButton.h"
#include "SarvondelStudio/foundation/widgets/PlainLabel.h"
#include "SarvondelStudio/foundation/widgets/Theme.h"

namespace dorv::Led3DEditorStyle {

QString text(std::string_view utf8) {
    // Converts by explicit length, so the view need not end in a null and embedded nulls are kept.
    return QString::fromUtf8(utf8.data(), qsizetype(utf8.size()));
}

QLabel *label(const QString &text, const QFont &font, const QColor &colour, QWidget *parent) {
    auto *label = new PlainLabel(text, parent);
    label->setFont(font);
    setForeground(label, colour);
    return label;
}

QLabel *sectionTitle(const QString &text, QWidget *parent) {
    return label(text, Theme::systemFont(11, QFont::DemiBold), Theme::muted(), parent);
}

DVButton *button(const QString &text, QWidget *parent) {
    auto *b = new DVButton(text, parent);
    dvButton(b, Theme::panel2(), Theme::border(), Theme::text(), QMargins(8, 2, 8, 2), 26);
    return b;
}

} // namespace dorv::Led3DEditorStyle
