/*
 * A DVButton that reads "2D" while on and "3D" while off, drawn with a translucent black fill and
 * the given text colour. A click only runs the action; the owner calls setOn when the deck's mode
 * really changes.
 */
#include "SarvondelStudio/led3dview/views/Led3DToggle.h"

#include "DorvCore/led3d/Led3DPanel.h"
#include "SarvondelStudio/foundation/widgets/Theme.h"

namespace dorv {

Led3DToggle::Led3DToggle(bool on, const QColor &foreground, std::function<void()> action, QWidget *parent)
    : DVButton(QString(), parent) {
    QColor shade(0, 0, 0);
    shade.setAlphaF(0.33f);
    setButtonStyle(DVButtonStyle{shade, Qt::transparent, foreground, QMargins(6, 0, 6, 0), 16, Theme::systemFont(11)});
    setToolTip(QString::fromUtf8(Led3DPanels::toggleTip.data(), qsizetype(Led3DPanels::toggleTip.size())));
    connect(this, &QPushButton::clicked, this, [action = std::move(action)] {
        if (action)
            action();
    });
    // Starts opposite to the wanted state so setOn passes its same-state check and sets the first
    // text.
    on_ = !on;
    setOn(on);
}

void Led3DToggle::setOn(bool on) {
    if (on == on_)
        return;
    on_ = on;
    setText(on ? "2D" : "3D");
}

} // namespace dorv
