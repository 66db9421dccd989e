/*
 * Turns a received sync document into this computer's items and settings. A Projection indexes the
 * document's file list by path; each record becomes a project item whose file paths go through
 * placeFile (a local copy found by Locate, or a copying slate and a queued file) and whose capture
 * and NDI sources go through mapResource (the Resolve callback's answer, or a no-input slate).
 * project then deep-copies the settings and projects the wait-screen image and the audio inputs.
 * Item states, conflicts and pending files collect in one result, and every replacement is
 * recorded in the optional memory.
 */
#include "DorvCore/syncdoc/SyncProjector.h"

#include "DorvCore/json/DotNetJson.h"
#include "DorvCore/model/AudioMixerSettings.h"
#include "DorvCore/model/OutputSettings.h"
#include "DorvCore/syncdoc/PortablePath.h"
#include "DorvCore/syncdoc/SyncSlate.h"
#include "DorvCore/util/TextTrim.h"

#include <unordered_map>
#include <unordered_set>

namespace dorv::SyncProjector {

namespace {

// Holds references to the callbacks and pointers into the document's file list, so it lives only
// within one project call.
class Projection {
public:
    Projection(const SyncDocument &doc, const Locate &locate, const Resolve &resolve, ProjectionMemory *memory)
        : locate_(locate), resolve_(resolve), memory_(memory), result_(std::make_shared<ProjectionResult>()) {
        files_.reserve(doc.files.size());
        // With duplicate paths the last listed reference wins.
        for (const auto &file : doc.files)
            files_.insert_or_assign(file.path, &file);
    }

    std::shared_ptr<ProjectionResult> &result() { return result_; }

    // The document's reference for `path`, or one made up for it.
    SyncFileRef reference(const std::string &path) const {
        // A path the document does not list gets a reference with only path and name: size 0, not
        // missing, so it is queued for copying when Locate finds nothing.
        if (auto found = files_.find(path); found != files_.end())
            return *found->second;
        SyncFileRef made;
        made.path = path;
        made.name = PortablePath::fileName(path);
        return made;
    }

    // Without Locate nothing is found, so every file the sender has is queued.
    std::optional<std::string> find(const SyncFileRef &ref) const { return locate_ ? locate_(ref) : std::nullopt; }

    void queue(const SyncFileRef &ref) {
        // Each path is queued once: two items on the same clip both get copying slates but yield
        // one pending file.
        if (queued_.insert(ref.path).second)
            result_->pendingFiles.push_back(ref);
    }

    std::string placeFile(const Uuid &itemId, const std::optional<Uuid> &layerId, const std::string &path) {
        SyncFileRef ref = reference(path);
        std::string value;
        // The sender itself lacks the file, so the master path is kept and nothing is queued.
        if (ref.missing) {
            value = path;
        } else if (auto local = find(ref)) {
            value = *local;
        } else {
            value = SyncSlate::copying(itemId, layerId);
            ItemSyncState &state = result_->itemStates[itemId];
            state.copying = true;
            // Only the first path of an item is kept, e.g. of a composite whose several layers are
            // all copying.
            if (!state.copyingPath)
                state.copyingPath = ref.path;
            queue(ref);
        }
        // Records the master path against the value used, slates included.
        if (memory_)
            memory_->record(ProjectionMemory::itemScope(itemId, layerId), path, value);
        return value;
    }

    std::string mapResource(const ResourceRef &ref) {
        ResourceResolution resolution = resolve_ ? resolve_(ref) : ResourceResolution{};
        std::string value;
        switch (resolution.state) {
        case ResourceState::same:
            value = resolution.local.value_or(ref.remote);
            break;
        case ResourceState::mapped:
            value = resolution.local.value_or(ref.remote);
            // Only mapped sources report what they were mapped to.
            result_->itemStates[ref.itemId].mappedTo = value;
            break;
        // Both give a no-input slate and set the item's no-input flag; only unresolved also adds a
        // conflict, flagged true.
        case ResourceState::noInput:
        case ResourceState::unresolved:
            value = SyncSlate::noInput(ref.itemId, ref.layerId);
            result_->itemStates[ref.itemId].noInput = true;
            if (resolution.state == ResourceState::unresolved)
                result_->conflicts.push_back({ref.scope(), ref, true});
            break;
        case ResourceState::kept:
            value = resolution.local.value_or(ref.remote);
            // A kept source stays as it was; only for NDI does it also add a conflict, flagged
            // false.
            if (ref.kind == ResourceKind::ndi)
                result_->conflicts.push_back({ref.scope(), ref, false});
            break;
        }
        if (memory_)
            memory_->record(ProjectionMemory::itemScope(ref.itemId, ref.layerId), ref.remote, value);
        return value;
    }

    void projectItem(const SyncItem &record) {
        std::shared_ptr<MediaItem> item = record.toMediaItem();
        if (record.isFileBacked()) {
            // Empty paths and values that are already slates are left as they are.
            if (!item->path.empty() && !SyncSlate::isSlate(item->path))
                item->path = placeFile(item->id, std::nullopt, item->path);
        } else if ((item->kind == MediaKind::capture || item->kind == MediaKind::ndi) &&
                   !SyncSlate::isSlate(item->path)) {
            ResourceRef ref{ResourceRef::kindOfItem(*item),
                            item->id,
                            std::nullopt,
                            std::nullopt,
                            item->path,
                            item->name,
                            item->name};
            item->path = mapResource(ref);
        }
        // The layers here are the item's own clones, so setting a source changes nothing in the
        // document.
        for (const auto &layer : item->layers) {
            if (!layer)
                continue;
            LayerData data = layer->snapshot();
            switch (data.kind) {
            case LayerSourceKind::ndi:
            case LayerSourceKind::capture: {
                if (SyncSlate::isSlate(data.source))
                    break;
                // A layer whose name is blank, e.g. only spaces or tabs, is labelled with the
                // item's name.
                std::string label = TextTrim::spacesAndTabs(data.name).empty() ? item->name : data.name;
                ResourceRef ref{ResourceRef::kindOfLayer(*layer),
                                item->id,
                                data.id,
                                std::nullopt,
                                data.source,
                                std::move(label),
                                item->name};
                layer->set(&LayerData::source, mapResource(ref));
                break;
            }
            case LayerSourceKind::file:
            case LayerSourceKind::image:
            case LayerSourceKind::audio:
                if (!data.source.empty() && !SyncSlate::isSlate(data.source))
                    layer->set(&LayerData::source, placeFile(item->id, data.id, data.source));
                break;
            // Other layer kinds keep their source unchanged.
            default:
                break;
            }
        }
        result_->items.push_back(std::move(item));
    }

    // A missing file keeps the master path; an unlocated one is queued and the setting becomes
    // absent; only a path that is kept or found is recorded.
    void projectWaitScreen(OutputSettings &output) {
        if (!output.waitScreenImagePath || output.waitScreenImagePath->empty())
            return;
        const std::string master = *output.waitScreenImagePath;
        SyncFileRef ref = reference(master);
        std::optional<std::string> local;
        if (ref.missing) {
            local = master;
        } else {
            local = find(ref);
            if (!local)
                queue(ref);
        }
        output.waitScreenImagePath = local;
        if (local && memory_)
            memory_->record(std::string(ProjectionMemory::waitScope), master, *local);
    }

    // Program inputs and empty names are skipped. Unresolved and no-input answers leave the device
    // name empty, and an unresolved one also adds a conflict.
    void projectAudioInputs(AudioMixerSettings &mixer) {
        for (auto &input : mixer.inputs) {
            if (input.isProgram || input.deviceName.empty())
                continue;
            ResourceRef ref{ResourceKind::audioInput, Uuid(),     std::nullopt, input.id,
                            input.deviceName,         input.name, input.name};
            ResourceResolution resolution = resolve_ ? resolve_(ref) : ResourceResolution{};
            std::string local;
            switch (resolution.state) {
            case ResourceState::same:
            case ResourceState::mapped:
            case ResourceState::kept:
                local = resolution.local.value_or(input.deviceName);
                break;
            case ResourceState::unresolved:
                result_->conflicts.push_back({ref.scope(), ref, true});
                break;
            case ResourceState::noInput:
                break;
            }
            // Recorded even when the result is empty.
            if (memory_)
                memory_->record(ProjectionMemory::audioScope(input.id), input.deviceName, local);
            input.deviceName = std::move(local);
        }
    }

private:
    const Locate &locate_;
    const Resolve &resolve_;
    ProjectionMemory *memory_;
    std::shared_ptr<ProjectionResult> result_;
    std::unordered_map<std::string, const SyncFileRef *> files_;
    std::unordered_set<std::string> queued_;
};

} // namespace

// Items first, in document order, then the settings.
std::shared_ptr<ProjectionResult> project(const SyncDocument &doc, const Locate &locate, const Resolve &resolve,
                                          ProjectionMemory *memory) {
    Projection projection(doc, locate, resolve, memory);
    for (const auto &record : doc.items)
        projection.projectItem(record);
    // A deep copy through the JSON tree, as ProjectSettings::clone makes it through the text: the same
    // copy without writing and parsing the text, which is most of a projection's time on a large grid.
    std::shared_ptr<ProjectSettings> settings = std::make_shared<ProjectSettings>();
    // Without settings in the document the result carries default settings; output and mixer are
    // projected only when present.
    if (doc.settings) {
        Json tree;
        JsonCodec<ProjectSettings>::write(tree, *doc.settings, false);
        settings = std::make_shared<ProjectSettings>(ProjectSettings::fromJson(tree));
    }
    if (settings->output)
        projection.projectWaitScreen(*settings->output);
    if (settings->mixer)
        projection.projectAudioInputs(*settings->mixer);
    projection.result()->settings = std::move(settings);
    return projection.result();
}

} // namespace dorv::SyncProjector
