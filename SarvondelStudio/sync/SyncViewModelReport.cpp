// The sync controller's reports to the operator and the master: the input badges and the toolbar line,
// the sync log, the pre-event checklists and the slave's report (the 1 s timer).
#include "DorvCore/model/Project.h"
#include "DorvCore/sync/SyncChecklist.h"
#include "DorvCore/sync/SyncEngine.h"
#include "DorvCore/util/Clock.h"
#include "SarvondelStudio/audio/AudioController.h"
#include "SarvondelStudio/encoding/EncodingViewModel.h"
#include "SarvondelStudio/foundation/AppPaths.h"
#include "SarvondelStudio/grid/CompositionEngine.h"
#include "SarvondelStudio/medialist/InputsController.h"
#include "SarvondelStudio/medialist/MediaItemViewModel.h"
#include "SarvondelStudio/outputs/OutputsController.h"
#include "SarvondelStudio/render/CompositeRenderer.h"
#include "SarvondelStudio/switcher/PlayerSlot.h"
#include "SarvondelStudio/switcher/SwitcherViewModel.h"
#include "SarvondelStudio/sync/SyncAppHost.h"
#include "SarvondelStudio/sync/SyncApplier.h"
#include "SarvondelStudio/sync/SyncBadges.h"
#include "SarvondelStudio/sync/SyncReport.h"
#include "SarvondelStudio/sync/SyncViewModel.h"

#include <QDesktopServices>
#include <QFileInfo>
#include <QUrl>

namespace dorv {

namespace {

// The inputs' models in list order, for the composition file counts.
std::vector<std::shared_ptr<MediaItem>> models(InputsController &inputs) {
    std::vector<std::shared_ptr<MediaItem>> out;
    for (const auto &row : inputs.items())
        out.push_back(row->model);
    return out;
}

} // namespace

bool SyncViewModel::canTakeOver() const {
    return SyncReport::canTakeOver(status());
}

bool SyncViewModel::checklistReady() const {
    return SyncReport::checklistReady(linkChecklist(), localChecklist());
}

std::optional<std::string> SyncViewModel::badgeText() const {
    // The badge text depends on recording and on the `recordWithMaster` setting as well as on the
    // status.
    return SyncBadges::toolbarText(status(), partnerName(), host_.encoding().isRecording(),
                                   settings()->recordWithMaster);
}

SyncBadgeStyle SyncViewModel::badgeStyle() const {
    // Computes the badge text again to choose the style.
    return SyncBadges::toolbarStyle(badgeText(), status().phase);
}

void SyncViewModel::refreshBadges() {
    SyncBadges::refresh(host_.inputs().items(), status());
}

std::string SyncViewModel::deviceLabel(const std::string &url) {
    return SyncBadges::deviceLabel(url);
}

void SyncViewModel::openLog() {
    QString logs = QString::fromStdString(AppPaths::dataDir() + "/logs");
    QString today = logs + "/" + QString::fromStdString(SyncFileLog::fileName());
    // Falls back to the logs folder when today's file does not exist (yet).
    QDesktopServices::openUrl(QUrl::fromLocalFile(QFileInfo(today).isFile() ? today : logs));
}

void SyncViewModel::refreshChecklist() {
    ChecklistLocal facts;
    facts.role = status().role;
    OutputsController &outputs = host_.outputs();
    facts.outputActive = outputs.isOutputActive();
    facts.canvasWidth = std::int64_t(host_.canvasWidth());
    facts.canvasHeight = std::int64_t(host_.canvasHeight());
    // Monitor size stays at its defaults when no monitor is selected.
    if (const auto &monitor = outputs.selectedMonitor()) {
        facts.monitorWidth = monitor->width;
        facts.monitorHeight = monitor->height;
    }
    facts.audioDevice = host_.audio().selectedAudioDevice();
    EncodingViewModel &encoding = host_.encoding();
    // The free-space check uses the folder chosen by role, from the sync setting's record folder
    // or the encoding's.
    facts.freeDiskBytes = SyncReport::freeSpace(
        SyncReport::recordFolder(status().role, settings()->recordFolder, encoding.recordFolder()));
    auto project = host_.project();
    // Encoding facts are filled only when the project has settings with an encoding section.
    if (project && project->settings && project->settings->encoding)
        SyncReport::fillEncoding(facts, *project->settings->encoding, encoding.streams().size());
    facts.recordWithMaster = settings()->recordWithMaster;
    SyncReport::fillLed(facts, outputs.ledLayout, outputs.ledNdi());
    facts.outputs = outputs.checklistOutputs();

    std::vector<ChecklistItem> local = SyncChecklist::local(facts);
    // Scaled-monitor items come after the generic local items.
    for (ChecklistItem &item : outputs.scaledMonitorItems())
        local.push_back(std::move(item));
    localChecklist.set(std::move(local));
    const CompositionSettings *grid = project && project->settings ? project->settings->composition.get() : nullptr;
    // Pending grid files are counted only on a slave; master and standalone pass 0 to the link
    // checklist.
    std::optional<std::int64_t> pending = status().role == SyncRole::slave
                                              ? SyncReport::compositionFilesPending(grid, models(host_.inputs()))
                                              : std::nullopt;
    linkChecklist.set(SyncChecklist::link(status(), AppPaths::appVersion(), pending.value_or(0)));
}

void SyncViewModel::refreshLocalResources() {
    gatherResources();
}

void SyncViewModel::reportSlaveState() {
    // Checklists refresh on every tick while linked, as master or slave. The report itself is sent
    // only by a slave that has an engine.
    if (status().role != SyncRole::standalone)
        refreshChecklist();
    if (status().role != SyncRole::slave || !engine_)
        return;
    SlaveReport report;
    EncodingViewModel &encoding = host_.encoding();
    report.recording = encoding.isRecording();
    report.recordError = encoding.recordError();
    report.checklist = localChecklist();

    // The program timing error needs a last live state with a non-idle program, a program slot and
    // a composite renderer with timing; otherwise it stays unset.
    const std::optional<LiveState> &live = applier_->lastLive();
    if (live && !live->program.idle)
        if (PlayerSlot *program = host_.switcher().program())
            if (const auto &renderer = program->composite(); renderer && renderer->timing())
                report.programErrorMs =
                    SyncReport::programErrorMs(live->program, engine_->masterNow(), renderer->livePositionMs());

    std::vector<std::string> warnings;
    // A canvas mismatch is reported only while the output is active.
    if (host_.outputs().canvasMismatch() && host_.outputs().isOutputActive())
        warnings.push_back("monitor do LED com outra resolução (imagem encaixada)");
    if (!host_.audio().selectedAudioDevice())
        warnings.push_back("sem saída de áudio");
    if (host_.composition().isEnabled() && live && live->composition) {
        InputsController &inputs = host_.inputs();
        // Linear search over the inputs; null when no input has that id.
        auto find = [&inputs](const Uuid &id) -> std::shared_ptr<MediaItem> {
            for (const auto &row : inputs.items())
                if (row->model->id == id)
                    return row->model;
            return nullptr;
        };
        for (std::string &warning : SyncReport::copyingLayerWarnings(*live->composition, find))
            warnings.push_back(std::move(warning));
        // The drift warning is checked only while the applier follows the master's grid. It uses
        // the current wall time in milliseconds.
        if (applier_->following())
            if (auto drift = SyncReport::compositionDriftWarning(
                    applier_->compositionOffSince(), Clock::seconds() * 1000, applier_->follower().maxAbsErrorMs()))
                warnings.push_back(std::move(*drift));
    }
    // With no warnings, the field is left unset rather than set to an empty list.
    if (!warnings.empty())
        report.warnings = std::move(warnings);
    if (applier_->following())
        report.compositionErrorMs = applier_->follower().maxAbsErrorMs();
    auto project = host_.project();
    const CompositionSettings *grid = project && project->settings ? project->settings->composition.get() : nullptr;
    report.compositionFilesPending = SyncReport::compositionFilesPending(grid, models(host_.inputs()));
    // Hands the report to the engine; the local report object is moved from and not used
    // afterwards.
    engine_->reportSlaveState(std::move(report));
}

} // namespace dorv
