/*
 * Copies the camera's mode, person and hint into the observables that the buttons and the hint
 * label watch.
 */
#include "SarvondelStudio/led3dview/Led3DViewState.h"

namespace dorv {

Led3DViewState::Led3DViewState() : hint(std::string(camera.hint())) {}

void Led3DViewState::cameraChanged() {
    mode.set(camera.mode());
    hasPerson.set(camera.hasPerson());
    hint.set(std::string(camera.hint()));
}

} // namespace dorv
