#pragma once
// The main controller as the composite input editor's host: the input rows, the shared timers, the
// centre-origin preference in the application settings, the project's place presets and the grid's
// runtime reaper; and the file chooser of the editor's add buttons. Main thread only.
#include "SarvondelStudio/compositeeditor/CompositeEditorHost.h"

#include <memory>

namespace dorv {

class MainViewModel;

std::shared_ptr<CompositeEditorHost> makeCompositeEditorHost(MainViewModel &main);
CompositeEditorFileAsker compositeEditorFileAsker();

} // namespace dorv
