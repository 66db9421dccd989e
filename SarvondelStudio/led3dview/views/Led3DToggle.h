#pragma once
// The small "3D"/"2D" switch of a deck header: "3D" while the deck shows its flat picture, "2D" while it
// shows the LED screens in 3D. The owner sets the state; a click runs the action.
#include "SarvondelStudio/foundation/widgets/DVButton.h"

#include <functional>

namespace dorv {

class Led3DToggle : public DVButton {
public:
    Led3DToggle(bool on, const QColor &foreground, std::function<void()> action, QWidget *parent = nullptr);

    void setOn(bool on);
    bool isOn() const { return on_; }

private:
    bool on_ = false;
};

} // namespace dorv
