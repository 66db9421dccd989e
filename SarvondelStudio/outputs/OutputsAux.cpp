// The aux outputs: the fixed "Saída 2" and up to three extra outputs, their creation, removal and
// numbering, the free monitor a new one takes, and their records in the project ("Aux", "ExtraAux").
#include "DorvCore/model/AuxOutputSettings.h"
#include "DorvCore/model/OutputScreenKeys.h"
#include "DorvCore/model/Project.h"
#include "DorvCore/model/ProjectSettings.h"
#include "DorvCore/sync/SyncFeatures.h"
#include "SarvondelStudio/outputs/AuxOutputViewModel.h"
#include "SarvondelStudio/outputs/NdiOutputScreen.h"
#include "SarvondelStudio/outputs/OutputsController.h"
#include "SarvondelStudio/outputs/OutputsHost.h"

#include <algorithm>
#include <unordered_set>

namespace dorv {

namespace {

// What an aux output reaches of the outputs controller and, through it, of the application.
class OutputsAuxHost final : public AuxOutputHost {
public:
    // Holds references only; the controller owns this host through auxHost_, so both must outlive
    // it.
    OutputsAuxHost(OutputsController &outputs, OutputsHost &host) : outputs_(outputs), host_(host) {}

    void auxOutputChanged() override {
        // The project's aux records are rewritten from every aux output before the runtime policy
        // is reapplied and the project marked dirty.
        outputs_.collectAuxOutputs(*host_.project()->settings);
        host_.applyRuntimePolicyToAll();
        host_.markDirty();
        outputs_.outputsChanged.emit();
    }
    void emitOutputsChanged() override { outputs_.outputsChanged.emit(); }
    void outputScreensChanged() override { outputs_.outputScreensChanged(); }
    void setStatusText(const std::string &text) override { host_.setStatusText(text); }
    std::vector<MonitorInfo> monitors() override { return outputs_.monitors(); }
    std::optional<MonitorInfo> freeMonitor(const AuxOutputViewModel &output) override {
        return outputs_.freeMonitor(output);
    }
    std::vector<std::shared_ptr<MediaItemViewModel>> items() override { return host_.items(); }
    bool isSlaveLocked() override { return host_.isSlaveLocked(); }
    std::string slaveScreenRefusal() override {
        const auto &link = outputs_.syncLink;
        // Falls back to "outro computador" when there is no link or the partner has no name.
        const std::string partner = link && !link->partnerName.empty() ? link->partnerName : "outro computador";
        return "SLAVE: as saídas acompanham o master (" + partner + ").";
    }
    std::optional<std::string> refuseOutputFeature(const std::string &feature) override {
        return outputs_.refuseOutputFeature(feature);
    }
    std::optional<std::string> ndiSendProblem() override { return OutputsController::ndiSendProblem(); }
    double outputFrameRate() override { return host_.outputFrameRate().fps(); }

private:
    OutputsController &outputs_;
    OutputsHost &host_;
};

} // namespace

void OutputsController::createAuxOutputs() {
    // The host must exist before any aux view model is made, because each one is built from it.
    auxHost_ = std::make_unique<OutputsAuxHost>(*this, host_);
    // The fixed "Saída 2" has no id and loads from the project's Aux record; the extras follow
    // from ExtraAux.
    aux = newAuxOutput(std::nullopt);
    const auto &settings = *project()->settings;
    aux->load(*settings.aux);
    loadExtraAuxOutputs(settings.extraAux);
}

std::shared_ptr<AuxOutputViewModel> OutputsController::newAuxOutput(std::optional<Uuid> id) {
    auto output = std::make_shared<AuxOutputViewModel>(*auxHost_, switcher(), id);
    // Numbering starts at 2 and follows list position: with two outputs listed, the new one is
    // number 4.
    output->number.set(std::int64_t(auxOutputs().size()) + 2);
    auto list = auxOutputs();
    list.push_back(output);
    auxOutputs.set(std::move(list));
    return output;
}

void OutputsController::addAuxOutput() {
    // Allows at most four aux outputs, the fixed one plus three extras; a fifth request does
    // nothing.
    if (auxOutputs().size() > 3)
        return;
    auto output = newAuxOutput(Uuid::random());
    output->load(AuxOutputSettings());
    auxOutputsChanged.emit();
    // Collecting writes the new output's defaults into ExtraAux, so the project holds a record for
    // it.
    collectAuxOutputs(*project()->settings);
    host_.applyRuntimePolicyToAll();
    markDirty();
    outputsChanged.emit();
    setStatus(output->title() + " criada: escolha o monitor e o que ela mostra, e ligue.");
}

void OutputsController::removeAuxOutput(const std::shared_ptr<AuxOutputViewModel> &output) {
    // The fixed output has no id and cannot be removed, and an output not in the list is ignored.
    if (!output || !output->id)
        return;
    const auto &list = auxOutputs();
    if (std::find(list.begin(), list.end(), output) == list.end())
        return;
    // Read before removal so the status names the output as it was.
    const std::string title = output->title();
    removeAuxOutputNow(output);
    const auto remaining = auxOutputs();
    // Numbers close up by position: 2, 3, 4, 5 with 3 removed become 2, 3, 4. Only numbers that
    // changed are set.
    for (std::size_t i = 0; i < remaining.size(); ++i)
        if (remaining[i]->number() != std::int64_t(i) + 2)
            remaining[i]->number.set(std::int64_t(i) + 2);
    auxOutputsChanged.emit();
    collectAuxOutputs(*project()->settings);
    host_.applyRuntimePolicyToAll();
    markDirty();
    outputsChanged.emit();
    setStatus(title + " removida.");
}

void OutputsController::removeAuxOutputNow(const std::shared_ptr<AuxOutputViewModel> &output) {
    // The output is switched off and shut down before it leaves the list.
    output->isActive.set(false);
    output->shutdown();
    auto list = auxOutputs();
    list.erase(std::remove(list.begin(), list.end(), output), list.end());
    auxOutputs.set(std::move(list));
}

// Picks, in order: a non-primary monitor no other output uses; else a non-primary one that is not
// the LED's; else any non-primary one; else the first monitor. The LED counts only when it is not
// on NDI, and aux outputs on NDI hold no monitor. With primary A, the LED on B and Saída 2 on C, a
// new output gets C, shared with Saída 2.
std::optional<MonitorInfo> OutputsController::freeMonitor(const AuxOutputViewModel &output) const {
    const auto &list = monitors();
    if (list.empty())
        return std::nullopt;
    std::optional<std::string> ledName;
    if (!ledNdi() && selectedMonitor())
        ledName = selectedMonitor()->deviceName;
    std::unordered_set<std::string> used;
    if (ledName)
        used.insert(*ledName);
    for (const auto &other : auxOutputs())
        if (other.get() != &output && !other->screen.isNdi() && other->selectedMonitor())
            used.insert(other->selectedMonitor()->deviceName);
    for (const auto &monitor : list)
        if (!monitor.isPrimary && !used.contains(monitor.deviceName))
            return monitor;
    for (const auto &monitor : list)
        if (!monitor.isPrimary && (!ledName || monitor.deviceName != *ledName))
            return monitor;
    for (const auto &monitor : list)
        if (!monitor.isPrimary)
            return monitor;
    return list.front();
}

void OutputsController::loadExtraAuxOutputs(
    const std::optional<std::vector<std::shared_ptr<AuxOutputSettings>>> &list) {
    // Records without an id get one written into them; at most three, each id once.
    std::vector<std::shared_ptr<AuxOutputSettings>> kept;
    std::unordered_set<Uuid> ids;
    if (list)
        for (const auto &record : *list) {
            // Null records are skipped. A record past the third still gets its id written before
            // it is dropped.
            if (!record)
                continue;
            if (!record->id)
                record->id = Uuid::random();
            // A repeated id keeps only the first record with it.
            if (kept.size() >= 3 || ids.contains(*record->id))
                continue;
            ids.insert(*record->id);
            kept.push_back(record);
        }
    const auto before = auxOutputs();
    // Extra outputs whose ids are no longer kept are switched off and shut down; the fixed one has
    // no id, so it stays.
    for (const auto &output : before)
        if (output->id && !ids.contains(*output->id))
            removeAuxOutputNow(output);
    // The fixed output stays first. Existing view models are reused by id, and a new one is made
    // only for an id not yet listed.
    std::vector<std::shared_ptr<AuxOutputViewModel>> next{aux};
    for (const auto &record : kept) {
        std::shared_ptr<AuxOutputViewModel> found;
        for (const auto &output : auxOutputs())
            if (output->id == record->id)
                found = output;
        next.push_back(found ? found : std::make_shared<AuxOutputViewModel>(*auxHost_, switcher(), record->id));
    }
    auxOutputs.set(next);
    // Numbers are reassigned by position before loading, so a reused output may change number.
    for (std::size_t i = 0; i < next.size(); ++i)
        if (next[i]->number() != std::int64_t(i) + 2)
            next[i]->number.set(std::int64_t(i) + 2);
    // next[0] is the fixed output, so record i loads into next[i + 1].
    for (std::size_t i = 0; i < kept.size(); ++i)
        next[i + 1]->load(*kept[i]);
    // Compares the shared pointers, so the signal fires only when outputs were added, removed or
    // reordered.
    if (next != before)
        auxOutputsChanged.emit();
}

void OutputsController::collectAuxOutputs(ProjectSettings &settings) {
    if (!aux)
        return;
    aux->collect(*settings.aux);
    std::vector<std::shared_ptr<AuxOutputSettings>> records;
    for (const auto &output : auxOutputs()) {
        if (!output->id)
            continue;
        std::shared_ptr<AuxOutputSettings> record;
        // An existing record with the same id is reused and filled in place; a new record is made
        // only for an output not yet in the project.
        if (settings.extraAux)
            for (const auto &old : *settings.extraAux)
                if (old && old->id == output->id)
                    record = old;
        if (!record)
            record = std::make_shared<AuxOutputSettings>();
        output->collect(*record);
        records.push_back(record);
    }
    // With no extras, ExtraAux is left absent rather than holding an empty list.
    settings.extraAux = records.empty() ? std::nullopt : std::optional(std::move(records));
}

void OutputsController::reloadAuxScreens() {
    const auto &settings = *project()->settings;
    for (const auto &output : auxOutputs()) {
        const AuxOutputSettings *record = nullptr;
        // The fixed output reads the Aux record and the others their ExtraAux record by id. An
        // output with no record keeps its current screen.
        if (!output->id)
            record = settings.aux.get();
        else if (settings.extraAux)
            for (const auto &candidate : *settings.extraAux)
                if (candidate && candidate->id == output->id)
                    record = candidate.get();
        if (!record)
            continue;
        // The screen keys are re-read and the revision bumped before the window, NDI and layout
        // are updated from them.
        output->screen = OutputScreenKeys::of(*record);
        output->screenRevision.set(output->screenRevision() + 1);
        output->applyWindowState();
        output->updateNdi();
        output->rebuildLayout();
    }
}

void OutputsController::autoOpenAuxOutputs() {
    // Only outputs set to open by themselves that are still off are switched on.
    for (const auto &output : auxOutputs())
        if (output->autoOpen() && !output->isActive())
            output->isActive.set(true);
}

void OutputsController::shutdownAuxOutputs() {
    for (const auto &output : auxOutputs()) {
        output->isActive.set(false);
        output->shutdown();
    }
}

// No refusal without a connected partner, or when the partner reports the feature. Otherwise the
// text names the partner, or "outro computador" when it has no name.
std::optional<std::string> OutputsController::refuseOutputFeature(std::string_view feature) const {
    if (!syncLink || !syncLink->connected)
        return std::nullopt;
    const auto missing = SyncFeatures::missing(SyncFeatures::Names{std::string(feature)}, syncLink->partnerFeatures);
    if (missing.empty())
        return std::nullopt;
    const std::string partner = syncLink->partnerName.empty() ? "outro computador" : syncLink->partnerName;
    return SyncFeatures::partnerLacksText(partner, syncLink->partnerApp, missing);
}

} // namespace dorv
