#pragma once
// What the monitor decks, the transitions panel and the grid's decks reach of the show: the switcher they
// follow and drive, the open document (show settings and canvas), the outputs (the 3D switches and what
// the 3D monitor draws), the master sound, the operator commands, the status line and the sync role's
// changes. The main window fills it from its controller, a test from its own. Every part outlives the
// views. Main thread only.
#include "SarvondelStudio/foundation/Observable.h"
#include "SarvondelStudio/foundation/Signal.h"
#include "SarvondelStudio/led3dview/views/Led3DMonitor.h"

#include <string>

namespace dorv {

class AudioController;
class OperatorCommands;
class OutputsController;
class ProjectController;
class SwitcherViewModel;

struct DeckParts {
    SwitcherViewModel *switcher = nullptr; // none in a show without the switcher
    ProjectController &document;
    OutputsController &outputs;
    AudioController &audio;
    OperatorCommands &commands;
    Observable<std::string> &statusText;
    Signal<> &slaveChanged;

    Led3DMonitorParts led3D() const { return {outputs, document, slaveChanged}; }
};

} // namespace dorv
