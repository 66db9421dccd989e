// Applying one changed input and a set of settings sections of a planned state to the running
// application: shared by undo and by a sync slave following its master.
#include "SarvondelStudio/project/ProjectController.h"

#include "DorvCore/composition/CompositionSettings.h"
#include "DorvCore/model/CompositeCanvas.h"
#include "DorvCore/model/EncodingSettings.h"
#include "DorvCore/model/OutputSettings.h"
#include "DorvCore/model/Project.h"
#include "DorvCore/syncdoc/DocApplyPlanner.h"
#include "DorvCore/syncdoc/SyncSlate.h"
#include "SarvondelStudio/audio/AudioMixerViewModel.h"
#include "SarvondelStudio/grid/CompositionEngine.h"
#include "SarvondelStudio/medialist/InputsController.h"
#include "SarvondelStudio/medialist/LiveThumbnails.h"
#include "SarvondelStudio/medialist/MediaItemViewModel.h"
#include "SarvondelStudio/project/ProjectHost.h"
#include "SarvondelStudio/render/CompositeRenderer.h"
#include "SarvondelStudio/render/LayerRuntime.h"
#include "SarvondelStudio/switcher/PlayerSlot.h"
#include "SarvondelStudio/switcher/SwitcherViewModel.h"

#include <algorithm>
#include <filesystem>

namespace dorv {

namespace {

// True when the plan's section list holds this name exactly. A linear search is enough for the few
// section names a plan carries.
bool listed(const std::vector<std::string> &sections, std::string_view name) {
    return std::find(sections.begin(), sections.end(), name) != sections.end();
}

} // namespace

// Copies the descriptive fields that a meta change covers. Kind, path, layers, geometry and the
// clip fields stay as they are, so structure changes must copy those separately.
void ProjectController::copyMeta(const MediaItem &from, MediaItem &to) {
    to.name = from.name;
    to.collapsed = from.collapsed;
    to.duration = from.duration;
    to.sizeBytes = from.sizeBytes;
    to.width = from.width;
    to.height = from.height;
    to.fps = from.fps;
    to.codec = from.codec;
}

// Copies the playback fields that a clip change covers: loop, in and out points, fades, and the
// follow-on item with its transition and delay.
void ProjectController::copyClip(const MediaItem &from, MediaItem &to) {
    to.loop = from.loop;
    to.inPoint = from.inPoint;
    to.outPoint = from.outPoint;
    to.fadeInMs = from.fadeInMs;
    to.fadeOutMs = from.fadeOutMs;
    to.nextId = from.nextId;
    to.nextTransition = from.nextTransition;
    to.nextAfterSeconds = from.nextAfterSeconds;
}

// A file-backed input that is not a sync slate is probed when its thumbnail is missing or its
// duration is still zero. The error_code overload keeps a failing filesystem check from throwing.
// Such a failure returns false from exists, so it counts as a missing thumbnail and leads to a
// probe.
bool ProjectController::needsProbe(const MediaItem &item) {
    if (!item.isFileBacked() || SyncSlate::isSlate(item.path))
        return false;
    std::error_code error;
    if (!item.thumbnailPath || !std::filesystem::exists(*item.thumbnailPath, error))
        return true;
    return item.duration == 0;
}

// A structure change replaces the whole item and rebuilds its runtime, then returns. Otherwise
// each flagged part (layer properties, geometry, clip, meta) is copied and applied on its own. An
// update with none of these flags only refreshes the row.
void ProjectController::syncUpdate(const std::shared_ptr<MediaItemViewModel> &target, const ItemUpdate &update,
                                   std::optional<std::int64_t> programPositionMs) {
    // A copy: the caller may pass an element of the list this changes.
    std::shared_ptr<MediaItemViewModel> row = target;
    MediaItem &local = *row->model;
    const MediaItem &remote = *update.item;
    // The plan can hand over the very object the row already holds. Then there is nothing to copy
    // and the row only re-reads it. A structure change still goes through the rebuild below.
    if (&local == &remote && !update.change.contains(ItemChange::structure())) {
        row->refreshFromModel();
        return;
    }

    if (update.change.contains(ItemChange::structure())) {
        local.kind = remote.kind;
        local.path = remote.path;
        local.layers = remote.layers;
        copyMeta(remote, local);
        copyClip(remote, local);
        local.geometry = remote.geometry;
        row->refreshFromModel();
        row->setLoop(local.loop);
        row->setIsCollapsed(local.collapsed);

        // The switcher's state is read before the runtime is rebuilt. This lets the reload below
        // resume at the program's position and play state. A position passed by the caller wins
        // over the composite's live position.
        bool onProgram = false, programPlaying = false, onPreview = false;
        std::optional<std::int64_t> position = programPositionMs;
        if (switcher) {
            PlayerSlot *program = switcher->program();
            onProgram = program->item() == row && !switcher->isProgramIdle();
            programPlaying = program->isPlaying();
            onPreview = switcher->preview()->item() == row;
            if (!position && program->composite())
                position = program->composite()->livePositionMs();
        }
        host_.rebuildRuntime(row, row->isOverlay());
        if (switcher) {
            // PROGRAM takes PREVIEW along when both show the input.
            if (onProgram)
                switcher->reloadProgramSource(position, programPlaying);
            else if (onPreview)
                switcher->loadPreview(row);
        }
        // After a structure change the input may point at a new file without a thumbnail or
        // duration, so it is probed again.
        if (needsProbe(local))
            host_.probeInput(row);
        host_.refreshOverlays();
        if (thumbnails)
            thumbnails->update(host_.rows());
        return;
    }

    if (update.change.contains(ItemChange::layerProps())) {
        // Only layers at the same index in both lists are compared. Null entries and layers
        // already shared by pointer are skipped. Afterwards every runtime layer is invalidated,
        // not just the changed ones.
        std::size_t common = std::min(local.layers.size(), remote.layers.size());
        for (std::size_t i = 0; i < common; ++i) {
            if (!local.layers[i] || !remote.layers[i] || local.layers[i] == remote.layers[i])
                continue;
            // The remote layer's data is snapshotted first, then written through the local layer's
            // own update call as one assignment.
            LayerData data = remote.layers[i]->snapshot();
            local.layers[i]->update([&](LayerData &target) { target = data; });
        }
        if (auto runtime = row->runtime())
            for (const auto &layer : runtime->layers())
                runtime->invalidate(layer);
    }
    if (update.change.contains(ItemChange::geometry())) {
        local.geometry = remote.geometry;
        // New geometry only takes effect once the host places the row's layers again.
        host_.placeLayers(*row);
    }
    if (update.change.contains(ItemChange::clip())) {
        copyClip(remote, local);
        row->setLoop(local.loop);
        host_.applyClip(*row);
    }
    if (update.change.contains(ItemChange::meta())) {
        copyMeta(remote, local);
        row->setIsCollapsed(local.collapsed);
    }
    // Every path that reaches here refreshes the row once, after all flagged parts were copied.
    row->refreshFromModel();
}

// Merges incoming settings with this computer's own, installs them and applies them to the
// engines. It returns a canvas size only when the output canvas differs from before or from the
// controller's current canvas. Example: before 1920×1080, the plan brings 3840×2160, so the result
// is (3840, 2160). If the size is unchanged and both canvas dimensions match, the result is
// nullopt.
std::optional<std::pair<int, int>>
ProjectController::applySharedSettings(const std::shared_ptr<ProjectSettings> &settings,
                                       const std::vector<std::string> &sections) {
    auto &current = *project()->settings;
    // Every section the plan does not name stays this computer's own object.
    if (!listed(sections, "Output"))
        settings->output = current.output;
    if (!listed(sections, "Aux"))
        settings->aux = current.aux;
    if (!listed(sections, "ExtraAux"))
        settings->extraAux = current.extraAux;
    if (!listed(sections, "Encoding"))
        settings->encoding = current.encoding;
    if (!listed(sections, "Audio"))
        settings->audio = current.audio;
    if (!listed(sections, "Transition"))
        settings->transition = current.transition;
    if (!listed(sections, "Mixer"))
        settings->mixer = current.mixer;
    if (!listed(sections, "Composition"))
        settings->composition = current.composition;
    if (!listed(sections, "Led3D"))
        settings->led3D = current.led3D;

    // The old canvas size must be read before the assignment below replaces the settings object.
    auto before = current.output->canvasSize();
    project()->settings = settings;
    // The grid engine takes the grid; a grid that came with the update starts without live values.
    composition->bind(settings->composition, !listed(sections, "Composition"));
    // Only a composition section that came with the plan re-applies the runtime policy to every
    // input.
    if (listed(sections, "Composition"))
        host_.applyRuntimePolicyToAll();

    const auto &output = *settings->output;
    host_.assignShowSettings(*settings);

    if (switcher) {
        switcher->setTransition(settings->transition);
        switcher->setAudio(settings->audio);
        switcher->applyAudio();
    }
    // A shared mixer section is bound; the master bus keeps this computer's own device.
    if (mixer && listed(sections, "Mixer")) {
        mixer->load(settings->mixer);
        mixer->setMasterDevice(host_.selectedAudioDevice());
    }
    // Only an encoding section taken from the plan is normalized here. This computer's own
    // encoding section is left as it stood.
    if (listed(sections, "Encoding"))
        settings->encoding->normalize();
    // The output layouts are rebuilt whether or not the output section changed.
    host_.outputs().rebuildOutputLayouts();

    auto now = output.canvasSize();
    // Returning a size when only the controller's canvas disagrees lets the caller re-apply a
    // canvas that the settings did not change.
    if (now == before && now.width == std::int64_t(canvasWidth()) && now.height == std::int64_t(canvasHeight()))
        return std::nullopt;
    return std::pair<int, int>(int(now.width), int(now.height));
}

} // namespace dorv
