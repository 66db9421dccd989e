/*
 * Passes the project controller's output questions and commands to the main controller's outputs
 * controller, reading its selected monitor, LED layout and active flags on every call instead of
 * keeping copies. The fit path compares the current composite canvas with the selected monitor and
 * writes the mismatch flag and the info text the document shows. Session capture and restore carry
 * which outputs were on: capture records the LED output, the first aux output and each extra aux
 * output that has an id, and restore only switches outputs on, never off.
 */
#include "SarvondelStudio/main/MainProjectOutputs.h"

#include "DorvCore/model/CompositeCanvas.h"
#include "DorvCore/model/OutputFit.h"
#include "DorvCore/model/SessionState.h"
#include "SarvondelStudio/foundation/widgets/ConfirmStopWindow.h"
#include "SarvondelStudio/main/MainViewModel.h"
#include "SarvondelStudio/outputs/AuxOutputViewModel.h"
#include "SarvondelStudio/outputs/OutputsController.h"
#include "SarvondelStudio/project/ProjectController.h"

#include <algorithm>

namespace dorv {

std::optional<MonitorInfo> MainProjectOutputs::ledMonitor() const {
    return main_.outputs().selectedMonitor();
}

bool MainProjectOutputs::isOutputActive() const {
    return main_.outputs().isOutputActive();
}

bool MainProjectOutputs::ledHasLayout() const {
    return main_.outputs().ledLayout.has_value();
}

// An accepted fit is recorded only while the LED output is on, has a monitor and has no LED
// layout; the key is built from the given size and that monitor with no layout, and in any other
// case nothing is stored.
void MainProjectOutputs::acceptOutputFit(int width, int height) {
    const auto &monitor = main_.outputs().selectedMonitor();
    if (main_.outputs().isOutputActive() && !main_.outputs().ledLayout && monitor)
        main_.outputs().acceptedOutputFits.insert(OutputsController::fitKey(width, height, *monitor, std::nullopt));
}

void MainProjectOutputs::refreshOutputFit() {
    // The LED output over NDI describes its own picture once that output exists.
    const std::optional<MonitorInfo> &monitor = main_.outputs().selectedMonitor();
    // With no monitor, or one narrower than 1 pixel, there is no picture to compare, so the
    // mismatch flag is cleared and the info text blanked rather than leaving an earlier warning
    // up.
    if (!monitor || monitor->width < 1) {
        main_.outputs().canvasMismatch.set(false);
        main_.document().canvasInfoText.set("");
        return;
    }
    CompositeCanvas::Size size = CompositeCanvas::current();
    // The LED layout goes in by pointer only when one is set, null otherwise; the monitor's width
    // and height and the LED-monitor kind are passed either way.
    OutputFit::Description fit =
        OutputFit::describe(size.width, size.height, main_.outputs().ledLayout ? &*main_.outputs().ledLayout : nullptr,
                            monitor->width, monitor->height, OutputFit::ledMonitor);
    main_.outputs().canvasMismatch.set(fit.mismatch);
    main_.document().canvasInfoText.set(fit.text);
}

void MainProjectOutputs::collectAuxOutputs(ProjectSettings &settings) {
    main_.outputs().collectAuxOutputs(settings);
}

void MainProjectOutputs::reloadAuxScreens() {
    main_.outputs().reloadAuxScreens();
}

void MainProjectOutputs::outputSettingsChanged() {
    main_.outputs().outputSettingsChanged.emit();
}

// The layouts are rebuilt before the wait screen and status are updated, and test cards are
// cleared last.
void MainProjectOutputs::outputsFollowProject() {
    main_.outputs().rebuildOutputLayouts();
    main_.outputs().updateWaitScreen();
    main_.outputs().updateOutputStatus();
    main_.outputs().clearTestCards();
}

void MainProjectOutputs::rebuildOutputLayouts() {
    main_.outputs().rebuildOutputLayouts();
}

void MainProjectOutputs::updateWaitScreen() {
    main_.outputs().updateWaitScreen();
}

void MainProjectOutputs::captureOutputs(SessionState &session) const {
    session.outputActive = main_.outputs().isOutputActive();
    session.auxActive = main_.outputs().aux && main_.outputs().aux->isActive();
    // Only aux outputs with an id can be matched again on restore, so outputs without one are
    // skipped; when none is on, the session's field is left as it was rather than set to an empty
    // list.
    std::vector<Uuid> extraActive;
    for (const auto &output : main_.outputs().auxOutputs())
        if (output->id && output->isActive())
            extraActive.push_back(*output->id);
    if (!extraActive.empty())
        session.extraAuxActive = std::move(extraActive);
}

void MainProjectOutputs::restoreOutputs(const SessionState &session) {
    // The LED output comes back on when it was on; an output that is on stays on.
    if (session.outputActive && !main_.outputs().isOutputActive())
        main_.outputs().activateOutputChecked();
    // The first aux output is optional: it is switched on only if it exists and is off.
    if (session.auxActive && main_.outputs().aux && !main_.outputs().aux->isActive())
        main_.outputs().aux->isActive.set(true);
    // An extra aux output is switched on only if it has an id listed in the session and is off
    // now; listed ids with no matching output are ignored.
    if (session.extraAuxActive)
        for (const auto &output : main_.outputs().auxOutputs())
            if (output->id && !output->isActive() &&
                std::find(session.extraAuxActive->begin(), session.extraAuxActive->end(), *output->id) !=
                    session.extraAuxActive->end())
                output->isActive.set(true);
}

void MainProjectOutputs::autoOpenOutputs() {
    // A project that opens its output, asked about the fit first; a session already asking is not asked twice.
    if (main_.outputs().autoOpenOutput() && !main_.outputs().isOutputActive() && !ConfirmStopWindow::isShowing())
        main_.outputs().activateOutputChecked();
    // The aux outputs get their own auto-open whether or not the LED output was opened above.
    main_.outputs().autoOpenAuxOutputs();
}

} // namespace dorv
