/*
 * Builds the editor button with an 80% translucent panel face. It runs the given callback when
 * clicked. It reads edit permission from the view model again whenever the slave state changes.
 */
#include "SarvondelStudio/led3dview/views/Led3DEditorButton.h"

#include "DorvCore/led3d/Led3DPanel.h"
#include "SarvondelStudio/foundation/Watch.h"
#include "SarvondelStudio/foundation/widgets/Theme.h"
#include "SarvondelStudio/led3dview/views/Led3DEditorStyle.h"
#include "SarvondelStudio/main/MainViewModel.h"

namespace dorv {

Led3DEditorButton::Led3DEditorButton(MainViewModel &vm, std::function<void()> open, QWidget *parent)
    : DVButton(QStringLiteral("⚙ Telas…"), parent), vm_(vm) {
    QColor face = Theme::panel2();
    face.setAlphaF(0.8f);
    setButtonStyle(
        DVButtonStyle{face, Theme::border(), Theme::text(), QMargins(7, 1, 7, 1), 22, Theme::systemFont(11)});
    // An empty `open` callback makes a click do nothing.
    connect(this, &QPushButton::clicked, this, [open = std::move(open)] {
        if (open)
            open();
    });
    watch(this, vm.slaveChanged, [this] { sync(); });
    // Runs once here, so the enabled state and tooltip are right before the first slave change
    // arrives.
    sync();
}

void Led3DEditorButton::sync() {
    const bool can = vm_.canEditLed3D();
    setEnabled(can);
    setToolTip(can ? QStringLiteral("O tamanho real, a curva e o lugar de cada tela de LED no palco")
                   : Led3DEditorStyle::text(Led3DPanels::slaveTip));
}

} // namespace dorv
