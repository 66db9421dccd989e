#pragma once
// "⚙ Telas…", the 3D monitor's way into the LED screens editor: enabled while the controller lets this
// computer edit the screens (never on a sync slave, whose tooltip then says why), and running `open`
// when clicked. Main thread only.
#include "SarvondelStudio/foundation/widgets/DVButton.h"

#include <functional>

namespace dorv {

class MainViewModel;

class Led3DEditorButton : public DVButton {
    Q_OBJECT
public:
    // `open` shows the editor (the main window controller's `showLed3DEditor`).
    Led3DEditorButton(MainViewModel &vm, std::function<void()> open, QWidget *parent = nullptr);

    // Takes the enabled state and tooltip from the controller's `canEditLed3D`.
    void sync();

private:
    MainViewModel &vm_;
};

} // namespace dorv
