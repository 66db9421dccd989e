#pragma once
// The camera of one 3D view and the copies of its mode, person and hint that the monitor's buttons and
// hint read. Whoever changes the camera calls `cameraChanged()` afterwards. Main thread only.
#include "DorvCore/led3d/Led3DCamera.h"
#include "SarvondelStudio/foundation/Observable.h"

#include <string>

namespace dorv {

class Led3DViewState {
public:
    Led3DViewState();

    Led3DCamera camera;
    Observable<Led3DCameraMode> mode{Led3DCameraMode::orbit};
    Observable<bool> hasPerson{false};
    Observable<std::string> hint;

    // Copies the camera's mode, person and hint; watchers hear only of values that changed.
    void cameraChanged();
};

} // namespace dorv
