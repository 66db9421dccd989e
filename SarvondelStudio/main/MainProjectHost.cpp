/*
 * Serves the project controller as its host. It reads and rebuilds the input list through the
 * inputs controller, moves show-wide settings between the project settings and the document,
 * outputs and audio parts, and passes root questions about dirty state, sync and refused features
 * to the main controller. Show settings have three paths: `loadShowSettings` sets every value,
 * `assignShowSettings` sets only values that differ, and `collectShowSettings` writes current
 * values back into settings. `create` builds the host first and then the project controller over
 * it. `dialogAsker` supplies the controller's operator questions.
 */
#include "SarvondelStudio/main/MainProjectHost.h"

#include "DorvCore/model/OutputSettings.h"
#include "SarvondelStudio/audio/AudioController.h"
#include "SarvondelStudio/audio/AudioHost.h"
#include "SarvondelStudio/foundation/widgets/Alerts.h"
#include "SarvondelStudio/foundation/widgets/ConfirmStopWindow.h"
#include "SarvondelStudio/foundation/widgets/Dialogs.h"
#include "SarvondelStudio/foundation/widgets/Theme.h"
#include "SarvondelStudio/main/MainViewModel.h"
#include "SarvondelStudio/medialist/InputsController.h"
#include "SarvondelStudio/medialist/MediaItemViewModel.h"
#include "SarvondelStudio/outputs/AuxOutputViewModel.h"
#include "SarvondelStudio/outputs/OutputsController.h"
#include "SarvondelStudio/project/ProjectController.h"
#include "SarvondelStudio/sync/SyncViewModel.h"

#include <QApplication>
#include <QWidget>

#include <algorithm>
#include <limits>

namespace dorv {

namespace {

// A stored 64-bit value as the controller's int, limited instead of wrapped.
int toInt(std::int64_t value) {
    // Out-of-range values are clamped, not truncated. For example, 5,000,000,000 becomes
    // 2,147,483,647, and -5,000,000,000 becomes the int minimum.
    return int(std::clamp<std::int64_t>(value, std::numeric_limits<int>::min(), std::numeric_limits<int>::max()));
}

// Assigns only a value that differs, so observers of unchanged settings stay quiet.
template <typename Property, typename Value> void assign(Property &property, Value value) {
    // The negated `==` means a value type needs only equality, not inequality.
    if (!(property() == value))
        property.set(std::move(value));
}

// The window an alert about the canvas is shown on, or null when the application shows none.
QWidget *alertHost() {
    // The active window is preferred. Otherwise the first visible top-level widget of plain window
    // type is used, so an alert can still appear while the application is not focused.
    if (auto *active = QApplication::activeWindow())
        return active;
    for (auto *widget : QApplication::topLevelWidgets())
        if (widget->isVisible() && widget->windowType() == Qt::Window)
            return widget;
    return nullptr;
}

QString q(const std::string &text) {
    return QString::fromStdString(text);
}

} // namespace

// ---- The input rows ----------------------------------------------------------------------------------

ProjectHost::Rows MainProjectHost::rows() const {
    return main_.inputs().items();
}

void MainProjectHost::setRows(Rows rows) {
    main_.inputs().items.set(std::move(rows));
}

std::shared_ptr<MediaItemViewModel> MainProjectHost::makeRow(std::shared_ptr<MediaItem> item) const {
    return main_.inputs().makeRow(std::move(item));
}

std::shared_ptr<MediaItemViewModel> MainProjectHost::rowOf(const Uuid &id) const {
    return main_.inputs().rowOf(id);
}

std::shared_ptr<MediaItemViewModel> MainProjectHost::selectedItem() const {
    return main_.inputs().selectedItem();
}

void MainProjectHost::select(const std::shared_ptr<MediaItemViewModel> &row) {
    main_.inputs().selectedItem.set(row);
}

void MainProjectHost::clearSelectionQuietly() {
    // The quiet flag is restored to its earlier value instead of set to false, so a caller already
    // inside a quiet section stays quiet.
    bool wasQuiet = std::exchange(main_.inputs().quietSelection, true);
    main_.inputs().selectedItem.set(nullptr);
    main_.inputs().quietSelection = wasQuiet;
}

void MainProjectHost::clearInputs() {
    // Iterating over a copy of the list keeps the loop unaffected by any change `detach` makes to
    // the items.
    for (const std::shared_ptr<MediaItemViewModel> &row : std::vector(main_.inputs().items()))
        main_.inputs().detach(row);
    // The selection is cleared before the list is emptied, so the selection never points at a row
    // that has left the list.
    clearSelectionQuietly();
    main_.inputs().items.set({});
}

std::unordered_set<Uuid> MainProjectHost::policyCellIds() const {
    return main_.inputs().policyCellIds();
}

void MainProjectHost::setPolicyGrid(std::optional<std::shared_ptr<CompositionSettings>> grid) {
    // Separates "no grid given" from "a grid given as null": an empty optional gives false and a
    // null grid, while an optional holding null gives true and a null grid.
    main_.inputs().policyGridSet = grid.has_value();
    main_.inputs().policyGrid = grid ? std::move(*grid) : nullptr;
}

void MainProjectHost::applyRuntimePolicy(MediaItemViewModel &row, const std::unordered_set<Uuid> *cells) {
    main_.inputs().applyRuntimePolicy(row, cells);
}

void MainProjectHost::applyRuntimePolicyToAll() {
    main_.inputs().applyRuntimePolicyToAll();
}

void MainProjectHost::attachTokensOnly(const std::shared_ptr<MediaItemViewModel> &row) {
    main_.inputs().attachTokensOnly(row);
}

void MainProjectHost::detach(const std::shared_ptr<MediaItemViewModel> &row) {
    main_.inputs().detach(row);
}

void MainProjectHost::probeInput(const std::shared_ptr<MediaItemViewModel> &row) {
    main_.inputs().probeInput(row);
}

void MainProjectHost::rebuildRuntime(const std::shared_ptr<MediaItemViewModel> &row, bool play) {
    main_.inputs().rebuildRuntime(row, play);
}

void MainProjectHost::removeFromComposition(const Uuid &id) {
    main_.inputs().removeFromComposition(id);
}

void MainProjectHost::itemsChanged() {
    main_.inputs().itemsChanged();
}

void MainProjectHost::syncTimers() {
    main_.inputs().syncTimers();
}

void MainProjectHost::refreshOverlays() {
    main_.inputs().refreshOverlays();
}

void MainProjectHost::placeLayers(MediaItemViewModel &row) {
    InputsController::placeLayers(row);
}

void MainProjectHost::applyClip(MediaItemViewModel &row) {
    InputsController::applyTrim(row);
    // The trim is applied first; then the deck end flags are cleared so near-end, in and out
    // events can fire again against the new clip bounds.
    main_.inputs().clearDeckEndFlags(row);
}

// ---- The show settings -------------------------------------------------------------------------------

void MainProjectHost::loadShowSettings(const ProjectSettings &s, bool local) {
    MainViewModel &m = main_;
    m.document().show.gridView.set(s.gridView);
    // `local` guards only the values tied to this machine, the output monitor and the audio
    // device. Everything else loads either way.
    if (local)
        m.outputs().selectedMonitor.set(
            OutputsController::monitorFor(m.outputs().monitors(), s.output->monitorDeviceName));
    m.outputs().outputTopmost.set(s.output->topmost);
    m.outputs().advancedOutputMode.set(s.output->advancedOutput.value_or(false));
    m.outputs().autoOpenOutput.set(s.output->autoOpen);
    // A previous LED NDI error is dropped, so it does not carry over into the loaded settings.
    m.outputs().ledNdiError.reset();
    m.outputs().waitScreenMode.set(s.output->waitScreen);
    m.outputs().waitScreenImagePath.set(s.output->waitScreenImagePath);
    // Aux outputs, including the extra ones, load only when the outputs controller has a main aux
    // output.
    if (m.outputs().aux) {
        m.outputs().aux->load(*s.aux);
        m.outputs().loadExtraAuxOutputs(s.extraAux);
    }
    if (local) {
        const std::vector<std::string> &devices = m.audio().audioDevices();
        // The stored device is used only if it appears in the current device list. For example, a
        // stored device that is now unplugged falls back to the audio host's default device, as
        // does a missing name.
        bool known =
            s.audio->deviceName && std::find(devices.begin(), devices.end(), *s.audio->deviceName) != devices.end();
        m.audio().selectedAudioDevice.set(known ? s.audio->deviceName : m.audioHost_->defaultAudioDevice());
    }
    // Stored volume and fade are 64-bit; `toInt` clamps them rather than letting them wrap.
    m.audio().volume.set(toInt(s.audio->volume));
    m.audio().mute.set(s.audio->mute);
    m.document().show.fadeMs.set(toInt(s.transition->fadeMs));
    m.document().show.defaultTransition.set(s.transition->defaultKind);
    m.document().show.doubleClickTakes.set(s.transition->doubleClickTakes);
    m.document().show.previewAutoPlay.set(s.transition->previewAutoPlay);
    m.document().show.restartOnTake.set(s.transition->restartOnTake);
}

// Unlike `loadShowSettings`, this also takes the output frame rate. It leaves the monitor,
// auto-open, aux outputs and audio device as they are. Each value goes through `assign`, so only
// changed properties notify.
void MainProjectHost::assignShowSettings(const ProjectSettings &settings) {
    MainViewModel &m = main_;
    const auto &output = *settings.output;
    assign(m.document().show.gridView, settings.gridView);
    assign(m.outputs().outputTopmost, output.topmost);
    assign(m.outputs().advancedOutputMode, output.advancedOutput.value_or(false));
    assign(m.outputs().waitScreenMode, output.waitScreen);
    assign(m.outputs().waitScreenImagePath, output.waitScreenImagePath);
    assign(m.document().show.outputFrameRate, output.frameRateChoice());
    assign(m.audio().volume, toInt(settings.audio->volume));
    assign(m.audio().mute, settings.audio->mute);
    assign(m.document().show.fadeMs, toInt(settings.transition->fadeMs));
    assign(m.document().show.defaultTransition, settings.transition->defaultKind);
    assign(m.document().show.doubleClickTakes, settings.transition->doubleClickTakes);
    assign(m.document().show.previewAutoPlay, settings.transition->previewAutoPlay);
    assign(m.document().show.restartOnTake, settings.transition->restartOnTake);
}

void MainProjectHost::collectShowSettings(ProjectSettings &s) const {
    MainViewModel &m = main_;
    s.gridView = m.document().show.gridView();
    // The aux outputs write their own part of the settings before the main output fields are
    // filled.
    m.outputs().collectAuxOutputs(s);
    OutputSettings &output = *s.output;
    // With no selected monitor the device name is stored as empty, and loading then picks a
    // monitor from that.
    output.monitorDeviceName = m.outputs().selectedMonitor()
                                   ? std::optional<std::string>(m.outputs().selectedMonitor()->deviceName)
                                   : std::nullopt;
    output.topmost = m.outputs().outputTopmost();
    output.autoOpen = m.outputs().autoOpenOutput();
    output.waitScreen = m.outputs().waitScreenMode();
    output.waitScreenImagePath = m.outputs().waitScreenImagePath();
    output.setFrameRateChoice(m.document().show.outputFrameRate());
    s.audio->deviceName = m.audio().selectedAudioDevice();
    s.audio->volume = m.audio().volume();
    s.audio->mute = m.audio().mute();
    // The fade is clamped to 0 through 10000 before storing. For example, 12000 is stored as
    // 10000, and -5 as 0.
    s.transition->fadeMs = std::clamp(m.document().show.fadeMs(), 0, 10000);
    s.transition->defaultKind = m.document().show.defaultTransition();
    s.transition->doubleClickTakes = m.document().show.doubleClickTakes();
    s.transition->previewAutoPlay = m.document().show.previewAutoPlay();
    s.transition->restartOnTake = m.document().show.restartOnTake();
}

std::optional<std::string> MainProjectHost::selectedAudioDevice() const {
    return main_.audio().selectedAudioDevice();
}

// ---- The root ----------------------------------------------------------------------------------------

void MainProjectHost::markDirty() {
    main_.markDirty();
}

bool MainProjectHost::isSlaveLocked() const {
    return main_.isSlaveLocked();
}

std::string MainProjectHost::slaveRefusal() const {
    return main_.slaveRefusal();
}

std::optional<std::string> MainProjectHost::openProjectQuestion(const ProjectSettings &settings) const {
    return main_.sync().openProjectQuestion(settings);
}

std::optional<std::string> MainProjectHost::refusePartnerFeature(std::string_view feature) const {
    return main_.outputs().refuseOutputFeature(feature);
}

// ---- Construction and the dialogs ---------------------------------------------------------------------

void MainProjectHost::create(MainViewModel &main, std::unique_ptr<ProjectHost> &host,
                             std::unique_ptr<ProjectController> &document) {
    host = std::make_unique<MainProjectHost>(main);
    // The project controller gets the main controller's fields, the audio controller's shared
    // mixer and the inputs' thumbnails as its root state.
    ProjectRoot root{main.project,
                     main.projectPath,
                     main.isDirty,
                     main.statusText,
                     main.loading,
                     main.appSettings,
                     main.switcher,
                     main.composition,
                     main.audio().sharedMixer(),
                     main.encoding,
                     main.inputs().thumbnails};
    // The host is created first because the project controller is built over `*host`, so `host`
    // must stay alive as long as `document`.
    document = std::make_unique<ProjectController>(root, *host, dialogAsker());
}

ProjectAsker MainProjectHost::dialogAsker() {
    ProjectAsker asker;
    asker.unsavedChanges = [] {
        int answer =
            Alerts::ask(Alerts::Style::informational, "O projeto tem alterações não salvas. Salvar antes de continuar?",
                        {"Salvar", "Cancelar", "Não salvar"}, 1);
        // The first button saves and the third discards. Any other answer, including the second
        // button, cancels.
        return answer == 0 ? UnsavedAnswer::save : answer == 2 ? UnsavedAnswer::discard : UnsavedAnswer::cancel;
    };
    asker.projectToOpen = []() -> std::optional<std::string> {
        std::vector<std::string> chosen = Dialogs::openFiles("Abrir projeto", {"dorv"}, false, false);
        if (chosen.empty())
            return std::nullopt;
        return chosen.front();
    };
    asker.saveLocation = [](const std::string &suggestedFileName) {
        // The suggested name is offered in the save dialog, with the project extension "dorv".
        return Dialogs::saveFile("Salvar projeto", q(suggestedFileName), "dorv");
    };
    asker.failure = [](const std::string &text) { Alerts::error(q(text)); };
    asker.takeOffAir = [](const std::string &text) {
        // Continuing is true only for the first button; every other answer keeps the show on air.
        return Alerts::ask(Alerts::Style::warning, q(text), {"Continuar", "Cancelar"}, 1) == 0;
    };
    asker.linkFeatures = [](const std::string &question) {
        return Alerts::ask(Alerts::Style::warning, q(question), {"Abrir", "Cancelar"}, 1, "Sincronia") == 0;
    };
    asker.canvasRefused = [](const std::string &refusal) {
        // The refusal is shown only when a window exists to carry it; with no window it is dropped
        // without an alert.
        if (alertHost())
            Alerts::ask(Alerts::Style::warning, q(refusal), {"OK"}, 0, "Resolução do projeto");
    };
    asker.changeCanvas = [](const CanvasQuestion &question, std::function<void(bool)> answer) {
        // The answer arrives later through `answer`, so the canvas change waits on the operator
        // instead of blocking here.
        ConfirmStopWindow::ask(q(question.title), q(question.text), q(question.note), q(question.change), "Cancelar",
                               Theme::accent2(), std::move(answer));
    };
    return asker;
}

} // namespace dorv
