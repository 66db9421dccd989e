/*
 * Builds and runs the table of operator commands. The constructor fills `entries_` with the
 * switcher and controller handlers, and every entry added here keeps the default of being refused
 * on a slave. `run` takes a command through three steps: the slave gate, then the clip grid's own
 * shortcut handling when the project is in that mode, and finally the table lookup. The switcher
 * handlers look up `switcher()` each time they run, so `useSwitcher` can change their target after
 * they are installed.
 */
#include "SarvondelStudio/main/OperatorCommands.h"

#include "DorvCore/model/ProjectMode.h"
#include "DorvCore/model/ShortcutCommands.h"
#include "SarvondelStudio/audio/AudioController.h"
#include "SarvondelStudio/cards/TimerViewModel.h"
#include "SarvondelStudio/encoding/EncodingViewModel.h"
#include "SarvondelStudio/grid/CompositionViewModel.h"
#include "SarvondelStudio/main/MainViewModel.h"
#include "SarvondelStudio/medialist/InputsController.h"
#include "SarvondelStudio/outputs/OutputsController.h"
#include "SarvondelStudio/project/ProjectController.h"
#include "SarvondelStudio/remote/RemoteController.h"
#include "SarvondelStudio/remote/VmixFunctions.h"
#include "SarvondelStudio/switcher/SwitcherViewModel.h"

namespace dorv {

namespace C = ShortcutCommands;

OperatorCommands::OperatorCommands(MainViewModel &vm) : vm_(vm) {
    installSwitcher();
    installController();
}

void OperatorCommands::installSwitcher() {
    // Each reaches the switcher in use when it runs, so a test's switcher takes the place of the real one.
    auto with = [this](void (*operation)(SwitcherControl &, const OperatorCommand &)) {
        return [this, operation](const OperatorCommand &command) {
            if (SwitcherControl *control = switcher())
                operation(*control, command);
        };
    };
    add(C::take, with([](SwitcherControl &s, const OperatorCommand &c) { s.take(c.kind, c.cause, c.fadeMs); }));
    add(C::cut, with([](SwitcherControl &s, const OperatorCommand &c) { s.take(TransitionKind::cut, c.cause); }));
    add(C::stop, with([](SwitcherControl &s, const OperatorCommand &c) { s.stop(c.cause); }));
    add(C::pause, with([](SwitcherControl &s, const OperatorCommand &c) { s.togglePause(c.cause); }));
    add(C::fadeToBlack, with([](SwitcherControl &s, const OperatorCommand &c) { s.toggleFadeToBlack(c.cause); }));
    add(C::loop, with([](SwitcherControl &s, const OperatorCommand &c) { s.toggleLoop(c.cause); }));
}

void OperatorCommands::installController() {
    MainViewModel &vm = vm_;
    add(C::toggleOutput, [&vm](const OperatorCommand &) { vm.outputs().toggleOutput(); });
    add(C::selectPrevious, [&vm](const OperatorCommand &) { vm.inputs().selectPrevious(); });
    add(C::selectNext, [&vm](const OperatorCommand &) { vm.inputs().selectNext(); });
    add(C::remove, [&vm](const OperatorCommand &) { vm.inputs().removeSelected(); });
    add(C::gridView, [&vm](const OperatorCommand &) { vm.document().show.toggleGridView(); });
    // The recording and streaming commands do nothing when there is no encoding view model.
    add(C::record, [&vm](const OperatorCommand &) {
        if (vm.encoding)
            vm.encoding->toggleRecord();
    });
    add(C::stream, [&vm](const OperatorCommand &) {
        if (vm.encoding)
            vm.encoding->toggleStream();
    });
    // The timer chosen on the Timer page; without one the command does nothing but is still taken.
    auto timer = [&vm](void (cards::TimerViewModel::*operation)()) {
        return [&vm, operation](const OperatorCommand &) {
            // When there is no active timer, or it is not a TimerViewModel, the cast yields null,
            // so the command counts as run but changes nothing.
            if (auto chosen = std::dynamic_pointer_cast<cards::TimerViewModel>(vm.inputs().activeTimer()))
                ((*chosen).*operation)();
        };
    };
    add(C::timerToggle, timer(&cards::TimerViewModel::toggle));
    add(C::timerReset, timer(&cards::TimerViewModel::reset));
    add(C::timerVisible, timer(&cards::TimerViewModel::toggleVisible));
    add(C::undo, [&vm](const OperatorCommand &) { vm.document().stepHistory(true); });
    add(C::redo, [&vm](const OperatorCommand &) { vm.document().stepHistory(false); });
    // Flips the current mute value.
    add(C::mute, [&vm](const OperatorCommand &) { vm.audio().mute.set(!vm.audio().mute()); });
    add(C::testTone, [&vm](const OperatorCommand &) { vm.audio().playTestTone(); });
    add(C::openProject, [&vm](const OperatorCommand &) { vm.document().openProject(); });
    add(C::saveAs, [&vm](const OperatorCommand &) { vm.document().saveProjectAs(); });
    // With a known project path the project is saved in place; without one the Save As flow opens.
    add(C::save, [&vm](const OperatorCommand &) {
        if (vm.projectPath())
            vm.document().save(*vm.projectPath(), false);
        else
            vm.document().saveProjectAs();
    });
}

void OperatorCommands::add(std::string_view id, Handler handler, bool allowedOnSlave) {
    // Assigning through operator[] replaces any entry of the same id, including its slave
    // permission.
    entries_[std::string(id)] = Entry{std::move(handler), allowedOnSlave};
}

bool OperatorCommands::contains(std::string_view id) const {
    // The map's transparent comparator lets a string_view be looked up without building a
    // std::string.
    return entries_.find(id) != entries_.end();
}

bool OperatorCommands::slaveLocked() const {
    if (vm_.isSlaveLocked())
        return true;
    const auto &sync = vm_.remote().remoteSync;
    // The sync link's check counts only when the link exists and its function is set; otherwise
    // the controller's own gate alone decides.
    return sync && sync->isSlaveLocked && sync->isSlaveLocked();
}

bool OperatorCommands::admits(std::string_view id) const {
    if (!slaveLocked())
        return true;
    auto found = entries_.find(id);
    // On a locked slave an unknown id is refused too, because it has no entry that allows it.
    return found != entries_.end() && found->second.allowedOnSlave;
}

bool OperatorCommands::gridRunning() const {
    // The clip-grid mode is the project's; its engine runs the grid while such a project is open.
    const auto &project = vm_.project();
    // A missing project or missing settings counts as not being in clip-grid mode.
    return project && project->settings && ProjectMode::of(*project->settings) == ProjectMode::glimora;
}

bool OperatorCommands::run(const OperatorCommand &command) {
    if (!admits(command.id)) {
        vm_.statusText.set(vm_.slaveRefusal());
        // A refusal returns true, so the command counts as handled and callers do not try it
        // elsewhere.
        return true;
    }
    // An empty answer from `runShortcut` means the grid does not know the id. A present answer,
    // true or false, is returned as the outcome without consulting the table.
    if (gridRunning() && vm_.compositionVM) {
        // The grid takes its commands first; the rest keep their switcher meaning.
        if (auto taken = vm_.compositionVM->runShortcut(command.id))
            return *taken;
    }
    auto found = entries_.find(command.id);
    // An unknown id returns false so the caller can report it.
    if (found == entries_.end())
        return false;
    // A copy: a handler may replace entries of the table.
    Handler handler = found->second.handler;
    handler(command);
    return true;
}

SwitcherControl *OperatorCommands::switcher() const {
    // A set override wins; null falls back to the controller's own switcher.
    return switcher_ ? switcher_ : vm_.switcher.get();
}

void OperatorCommands::useSwitcher(SwitcherControl *control) {
    switcher_ = control;
}

} // namespace dorv
