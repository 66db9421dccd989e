#include "SarvondelStudio/main/MainProjectHost.h"

#include "DorvCore/model/CompositeCanvas.h"
#include "DorvCore/model/OutputFit.h"
#include "DorvCore/model/OutputSettings.h"
#include "DorvCore/model/SessionState.h"
#include "SarvondelStudio/foundation/widgets/Alerts.h"
#include "SarvondelStudio/foundation/widgets/ConfirmStopWindow.h"
#include "SarvondelStudio/foundation/widgets/Dialogs.h"
#include "SarvondelStudio/foundation/widgets/Theme.h"
#include "SarvondelStudio/main/MainViewModel.h"
#include "SarvondelStudio/medialist/MediaItemViewModel.h"
#include "SarvondelStudio/outputs/AuxOutputViewModel.h"
#include "SarvondelStudio/project/ProjectController.h"

#include <QApplication>
#include <QWidget>

#include <algorithm>
#include <limits>

namespace dorv {

namespace {

// A stored 64-bit value as the controller's int, limited instead of wrapped.
int toInt(std::int64_t value) {
    return int(std::clamp<std::int64_t>(value, std::numeric_limits<int>::min(), std::numeric_limits<int>::max()));
}

// Assigns only a value that differs, so observers of unchanged settings stay quiet.
template <typename Property, typename Value> void assign(Property &property, Value value) {
    if (!(property() == value))
        property.set(std::move(value));
}

// The window an alert about the canvas is shown on, or null when the application shows none.
QWidget *alertHost() {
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
    return main_.items();
}

void MainProjectHost::setRows(Rows rows) {
    main_.items.set(std::move(rows));
}

std::shared_ptr<MediaItemViewModel> MainProjectHost::rowOf(const Uuid &id) const {
    return main_.rowWithId(id);
}

std::shared_ptr<MediaItemViewModel> MainProjectHost::selectedItem() const {
    return main_.selectedItem();
}

void MainProjectHost::select(const std::shared_ptr<MediaItemViewModel> &row) {
    main_.selectedItem.set(row);
}

void MainProjectHost::clearSelectionQuietly() {
    bool wasQuiet = std::exchange(main_.quietSelection, true);
    main_.selectedItem.set(nullptr);
    main_.quietSelection = wasQuiet;
}

void MainProjectHost::clearInputs() {
    for (const std::shared_ptr<MediaItemViewModel> &row : std::vector(main_.items()))
        main_.detach(row);
    clearSelectionQuietly();
    main_.items.set({});
}

std::unordered_set<Uuid> MainProjectHost::policyCellIds() const {
    return main_.policyCellIds();
}

void MainProjectHost::setPolicyGrid(std::optional<std::shared_ptr<CompositionSettings>> grid) {
    main_.policyGridSet = grid.has_value();
    main_.policyGrid = grid ? std::move(*grid) : nullptr;
}

void MainProjectHost::applyRuntimePolicy(MediaItemViewModel &row, const std::unordered_set<Uuid> *cells) {
    main_.applyRuntimePolicy(row, cells);
}

void MainProjectHost::applyRuntimePolicyToAll() {
    main_.applyRuntimePolicyToAll();
}

void MainProjectHost::attachTokensOnly(const std::shared_ptr<MediaItemViewModel> &row) {
    main_.attachTokensOnly(row);
}

void MainProjectHost::detach(const std::shared_ptr<MediaItemViewModel> &row) {
    main_.detach(row);
}

void MainProjectHost::probeInput(const std::shared_ptr<MediaItemViewModel> &row) {
    main_.probeInput(row);
}

void MainProjectHost::rebuildRuntime(const std::shared_ptr<MediaItemViewModel> &row, bool play) {
    main_.rebuildRuntime(row, play);
}

void MainProjectHost::removeFromComposition(const Uuid &id) {
    main_.removeFromComposition(id);
}

void MainProjectHost::itemsChanged() {
    main_.itemsChanged();
}

void MainProjectHost::syncTimers() {
    main_.syncTimers();
}

void MainProjectHost::refreshOverlays() {
    main_.refreshOverlays();
}

void MainProjectHost::placeLayers(MediaItemViewModel &row) {
    MainViewModel::placeLayers(row);
}

void MainProjectHost::applyClip(MediaItemViewModel &row) {
    MainViewModel::applyTrim(row);
    main_.clearDeckEndFlags(row);
}

// ---- The outputs -------------------------------------------------------------------------------------

std::optional<MonitorInfo> MainProjectHost::ledMonitor() const {
    return main_.selectedMonitor();
}

bool MainProjectHost::isOutputActive() const {
    return main_.isOutputActive();
}

bool MainProjectHost::ledHasLayout() const {
    return main_.ledLayout.has_value();
}

void MainProjectHost::acceptOutputFit(int width, int height) {
    const auto &monitor = main_.selectedMonitor();
    if (main_.isOutputActive() && !main_.ledLayout && monitor)
        main_.acceptedOutputFits.insert(MainViewModel::fitKey(width, height, *monitor, std::nullopt));
}

void MainProjectHost::refreshOutputFit() {
    // The LED output over NDI describes its own picture once that output exists.
    const std::optional<MonitorInfo> &monitor = main_.selectedMonitor();
    if (!monitor || monitor->width < 1) {
        main_.canvasMismatch.set(false);
        main_.canvasInfoText.set("");
        return;
    }
    CompositeCanvas::Size size = CompositeCanvas::current();
    OutputFit::Description fit =
        OutputFit::describe(size.width, size.height, main_.ledLayout ? &*main_.ledLayout : nullptr, monitor->width,
                            monitor->height, OutputFit::ledMonitor);
    main_.canvasMismatch.set(fit.mismatch);
    main_.canvasInfoText.set(fit.text);
}

void MainProjectHost::collectAuxOutputs(ProjectSettings &settings) {
    main_.collectAuxOutputs(settings);
}

void MainProjectHost::reloadAuxScreens() {
    main_.reloadAuxScreens();
}

void MainProjectHost::outputSettingsChanged() {
    main_.outputSettingsChanged.emit();
}

void MainProjectHost::outputsFollowProject() {
    main_.rebuildOutputLayouts();
    main_.updateWaitScreen();
    main_.updateOutputStatus();
    main_.clearTestCards();
}

void MainProjectHost::rebuildOutputLayouts() {
    main_.rebuildOutputLayouts();
}

void MainProjectHost::updateWaitScreen() {
    main_.updateWaitScreen();
}

void MainProjectHost::captureOutputs(SessionState &session) const {
    session.outputActive = main_.isOutputActive();
    session.auxActive = main_.aux && main_.aux->isActive();
    std::vector<Uuid> extraActive;
    for (const auto &output : main_.auxOutputs())
        if (output->id && output->isActive())
            extraActive.push_back(*output->id);
    if (!extraActive.empty())
        session.extraAuxActive = std::move(extraActive);
}

void MainProjectHost::restoreOutputs(const SessionState &session) {
    // The LED output comes back on when it was on; an output that is on stays on.
    if (session.outputActive && !main_.isOutputActive())
        main_.activateOutputChecked();
    if (session.auxActive && main_.aux && !main_.aux->isActive())
        main_.aux->isActive.set(true);
    if (session.extraAuxActive)
        for (const auto &output : main_.auxOutputs())
            if (output->id && !output->isActive() &&
                std::find(session.extraAuxActive->begin(), session.extraAuxActive->end(), *output->id) !=
                    session.extraAuxActive->end())
                output->isActive.set(true);
}

void MainProjectHost::autoOpenOutputs() {
    // A project that opens its output, asked about the fit first; a session already asking is not asked twice.
    if (main_.autoOpenOutput() && !main_.isOutputActive() && !ConfirmStopWindow::isShowing())
        main_.activateOutputChecked();
    main_.autoOpenAuxOutputs();
}

// ---- The show settings -------------------------------------------------------------------------------

void MainProjectHost::loadShowSettings(const ProjectSettings &s, bool local) {
    MainViewModel &m = main_;
    m.gridView.set(s.gridView);
    if (local)
        m.selectedMonitor.set(MainViewModel::monitorFor(m.monitors(), s.output->monitorDeviceName));
    m.outputTopmost.set(s.output->topmost);
    m.advancedOutputMode.set(s.output->advancedOutput.value_or(false));
    m.autoOpenOutput.set(s.output->autoOpen);
    m.ledNdiError.reset();
    m.waitScreenMode.set(s.output->waitScreen);
    m.waitScreenImagePath.set(s.output->waitScreenImagePath);
    if (m.aux) {
        m.aux->load(*s.aux);
        m.loadExtraAuxOutputs(s.extraAux);
    }
    if (local) {
        const std::vector<std::string> &devices = m.audioDevices();
        bool known =
            s.audio->deviceName && std::find(devices.begin(), devices.end(), *s.audio->deviceName) != devices.end();
        m.selectedAudioDevice.set(known ? s.audio->deviceName : m.defaultAudioDevice());
    }
    m.volume.set(toInt(s.audio->volume));
    m.mute.set(s.audio->mute);
    m.fadeMs.set(toInt(s.transition->fadeMs));
    m.defaultTransition.set(s.transition->defaultKind);
    m.doubleClickTakes.set(s.transition->doubleClickTakes);
    m.previewAutoPlay.set(s.transition->previewAutoPlay);
    m.restartOnTake.set(s.transition->restartOnTake);
}

void MainProjectHost::assignShowSettings(const ProjectSettings &settings) {
    MainViewModel &m = main_;
    const auto &output = *settings.output;
    assign(m.gridView, settings.gridView);
    assign(m.outputTopmost, output.topmost);
    assign(m.advancedOutputMode, output.advancedOutput.value_or(false));
    assign(m.waitScreenMode, output.waitScreen);
    assign(m.waitScreenImagePath, output.waitScreenImagePath);
    assign(m.outputFrameRate, output.frameRateChoice());
    assign(m.volume, toInt(settings.audio->volume));
    assign(m.mute, settings.audio->mute);
    assign(m.fadeMs, toInt(settings.transition->fadeMs));
    assign(m.defaultTransition, settings.transition->defaultKind);
    assign(m.doubleClickTakes, settings.transition->doubleClickTakes);
    assign(m.previewAutoPlay, settings.transition->previewAutoPlay);
    assign(m.restartOnTake, settings.transition->restartOnTake);
}

void MainProjectHost::collectShowSettings(ProjectSettings &s) const {
    MainViewModel &m = main_;
    s.gridView = m.gridView();
    m.collectAuxOutputs(s);
    OutputSettings &output = *s.output;
    output.monitorDeviceName =
        m.selectedMonitor() ? std::optional<std::string>(m.selectedMonitor()->deviceName) : std::nullopt;
    output.topmost = m.outputTopmost();
    output.autoOpen = m.autoOpenOutput();
    output.waitScreen = m.waitScreenMode();
    output.waitScreenImagePath = m.waitScreenImagePath();
    output.setFrameRateChoice(m.outputFrameRate());
    s.audio->deviceName = m.selectedAudioDevice();
    s.audio->volume = m.volume();
    s.audio->mute = m.mute();
    s.transition->fadeMs = std::clamp(m.fadeMs(), 0, 10000);
    s.transition->defaultKind = m.defaultTransition();
    s.transition->doubleClickTakes = m.doubleClickTakes();
    s.transition->previewAutoPlay = m.previewAutoPlay();
    s.transition->restartOnTake = m.restartOnTake();
}

std::optional<std::string> MainProjectHost::selectedAudioDevice() const {
    return main_.selectedAudioDevice();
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

// ---- Construction and the dialogs ---------------------------------------------------------------------

void MainProjectHost::create(MainViewModel &main, std::unique_ptr<ProjectHost> &host,
                             std::unique_ptr<ProjectController> &document) {
    host = std::make_unique<MainProjectHost>(main);
    ProjectRoot root{main.project,         main.projectPath, main.isDirty,     main.statusText,
                     main.outputFrameRate, main.loading,     main.appSettings, main.switcher,
                     main.composition,     main.mixer,       main.encoding,    main.thumbnails};
    document = std::make_unique<ProjectController>(root, *host, dialogAsker());
}

ProjectAsker MainProjectHost::dialogAsker() {
    ProjectAsker asker;
    asker.unsavedChanges = [] {
        int answer =
            Alerts::ask(Alerts::Style::informational, "O projeto tem alterações não salvas. Salvar antes de continuar?",
                        {"Salvar", "Cancelar", "Não salvar"}, 1);
        return answer == 0 ? UnsavedAnswer::save : answer == 2 ? UnsavedAnswer::discard : UnsavedAnswer::cancel;
    };
    asker.projectToOpen = []() -> std::optional<std::string> {
        std::vector<std::string> chosen = Dialogs::openFiles("Abrir projeto", {"dorv"}, false, false);
        if (chosen.empty())
            return std::nullopt;
        return chosen.front();
    };
    asker.saveLocation = [](const std::string &suggestedFileName) {
        return Dialogs::saveFile("Salvar projeto", q(suggestedFileName), "dorv");
    };
    asker.failure = [](const std::string &text) { Alerts::error(q(text)); };
    asker.takeOffAir = [](const std::string &text) {
        return Alerts::ask(Alerts::Style::warning, q(text), {"Continuar", "Cancelar"}, 1) == 0;
    };
    asker.canvasRefused = [](const std::string &refusal) {
        if (alertHost())
            Alerts::ask(Alerts::Style::warning, q(refusal), {"OK"}, 0, "Resolução do projeto");
    };
    asker.changeCanvas = [](const CanvasQuestion &question, std::function<void(bool)> answer) {
        ConfirmStopWindow::ask(q(question.title), q(question.text), q(question.note), q(question.change), "Cancelar",
                               Theme::accent2(), std::move(answer));
    };
    return asker;
}

} // namespace dorv
