#pragma once
// The main controller as the advanced output editor's host: the outputs controller's screens, cards and
// monitors, with the root's status line, slave signal, output frame rate and program picture; and the
// editor's "Sim"/"Não" alerts of the running program. Main thread only.
#include <memory>

namespace dorv {

class AdvancedOutputAsker;
class AdvancedOutputHost;
class MainViewModel;

std::shared_ptr<AdvancedOutputHost> makeAdvancedOutputHost(MainViewModel &main);
AdvancedOutputAsker advancedOutputAsker();

} // namespace dorv
