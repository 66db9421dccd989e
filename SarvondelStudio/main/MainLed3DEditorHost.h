#pragma once
// The main controller as the LED screens editor's host: the project's "Led3D" section stored through
// `MainViewModel::setLed3D`, the document's canvas and the outputs controller's LED 3D revision. Main
// thread only; the controller outlives every editor.
#include <memory>

namespace dorv {

class Led3DEditorHost;
class MainViewModel;

std::shared_ptr<Led3DEditorHost> makeLed3DEditorHost(MainViewModel &main);

} // namespace dorv
