/*
 * Answers the remote control by handing back references and shared pointers straight from the main
 * controller, its inputs, outputs, audio and document, so the remote reads and sets the same
 * observables the operator's screens use. Commands go through the operator command table, with
 * `admits` asked apart from `run`, and deferred work is posted to the controller's event loop.
 */
#include "SarvondelStudio/main/MainRemoteShow.h"

#include "SarvondelStudio/audio/AudioController.h"
#include "SarvondelStudio/main/MainViewModel.h"
#include "SarvondelStudio/main/OperatorCommands.h"
#include "SarvondelStudio/medialist/InputsController.h"
#include "SarvondelStudio/outputs/OutputsController.h"
#include "SarvondelStudio/project/ProjectController.h"

#include <QPointer>
#include <QTimer>

namespace dorv {

std::shared_ptr<Project> MainRemoteShow::project() const {
    return main_.project();
}

std::optional<std::string> MainRemoteShow::projectPath() const {
    return main_.projectPath();
}

const std::vector<std::shared_ptr<MediaItemViewModel>> &MainRemoteShow::items() const {
    return main_.inputs().items();
}

// Dereferenced without a check: the switcher and the command table are created in the controller's
// constructor before the remote control is started.
SwitcherViewModel &MainRemoteShow::switcher() const {
    return *main_.switcher;
}

SwitcherControl &MainRemoteShow::switcherControl() const {
    return *main_.commands->switcher();
}

CompositionEngine *MainRemoteShow::composition() const {
    return main_.composition.get();
}

std::shared_ptr<EncodingViewModel> MainRemoteShow::encoding() const {
    return main_.encoding;
}

std::shared_ptr<AuxOutputViewModel> MainRemoteShow::aux() const {
    return main_.outputs().aux;
}

std::vector<std::shared_ptr<AuxOutputViewModel>> MainRemoteShow::auxOutputs() const {
    return main_.outputs().auxOutputs();
}

std::shared_ptr<TimerViewModel> MainRemoteShow::activeTimer() const {
    return main_.inputs().activeTimer();
}

float MainRemoteShow::programPeak() const {
    return main_.audio().programPeak();
}

Observable<int> &MainRemoteShow::fadeMs() const {
    return main_.document().show.fadeMs;
}

Observable<int> &MainRemoteShow::volume() const {
    return main_.audio().volume;
}

Observable<bool> &MainRemoteShow::mute() const {
    return main_.audio().mute;
}

Observable<bool> &MainRemoteShow::isOutputActive() const {
    return main_.outputs().isOutputActive;
}

void MainRemoteShow::setStatus(const std::string &text) {
    main_.statusText.set(text);
}

void MainRemoteShow::renameItem(const std::shared_ptr<MediaItemViewModel> &row, const std::string &name) {
    main_.inputs().renameItem(row, name);
}

std::optional<std::string> MainRemoteShow::saveUnasked(const std::string &path) {
    return main_.document().saveUnasked(path);
}

bool MainRemoteShow::admits(std::string_view id) const {
    return main_.commands->admits(id);
}

void MainRemoteShow::runCommand(std::string_view id, SyncEventCause cause, std::optional<TransitionKind> kind,
                                std::optional<std::int64_t> fadeMs) {
    // The view is copied into a string so the command request owns its id.
    main_.commands->run({std::string(id), cause, kind, fadeMs});
}

void MainRemoteShow::later(std::function<void()> work) {
    // A zero-delay single shot runs the work after the current event is handled; Qt skips it if
    // the context object is destroyed first, and the guard also drops it once the controller is
    // gone.
    QPointer<MainViewModel> guard(&main_);
    QTimer::singleShot(0, &main_, [guard, work = std::move(work)] {
        if (guard)
            work();
    });
}

} // namespace dorv
