/*
 * Separates the shared part of project settings from the per-computer part. `shared` strips or
 * neutralises per-computer values in a deep copy and translates device names through the optional
 * map. `merge` copies the remote settings and puts back the local per-computer values, plus the
 * screen keys and composition when the partner is legacy. `sectionJson` gives per-section text for
 * comparison.
 */
#include "DorvCore/syncdoc/SyncFieldPolicy.h"

#include "DorvCore/json/DotNetJson.h"
#include "DorvCore/syncdoc/OutboundMap.h"

namespace dorv::SyncFieldPolicy {

namespace {

// The compact text with nulls left out that sync compares; empty when writing fails.
template <typename T> std::string compactText(const T &value) {
    // Any standard exception yields the empty text, the same text sectionJson returns for an
    // unknown section name.
    try {
        Json node;
        JsonCodec<T>::write(node, value, true);
        return DotNetJson::write(node, false);
    } catch (const std::exception &) {
        return {};
    }
}

// keepWindow restores exactly these three fields from the local side when merging.
template <typename Output> void neutraliseWindow(Output &output) {
    output.monitorDeviceName.reset();
    output.topmost = true;
    output.autoOpen = false;
}

template <typename Output> void keepWindow(Output &target, const Output &local) {
    target.monitorDeviceName = local.monitorDeviceName;
    target.topmost = local.topmost;
    target.autoOpen = local.autoOpen;
}

// All or nothing: a target that has any one of the five keys, e.g. only a screen width, keeps what
// it has and gets nothing from `local`.
template <typename Output> void keepScreens(Output &target, const Output &local) {
    if (target.slices || target.screenWidth || target.screenHeight || target.ndi || target.ndiName)
        return;
    target.slices = local.slices;
    target.screenWidth = local.screenWidth;
    target.screenHeight = local.screenHeight;
    target.ndi = local.ndi;
    target.ndiName = local.ndiName;
}

// The first element of `list` with the same aux identifier as `wanted` (two absent ones match).
const AuxOutputSettings *sameAux(const std::optional<std::vector<std::shared_ptr<AuxOutputSettings>>> &list,
                                 const AuxOutputSettings &wanted) {
    if (!list)
        return nullptr;
    for (const auto &candidate : *list)
        if (candidate && candidate->id == wanted.id)
            return candidate.get();
    return nullptr;
}

// Gives "no extra outputs" one form, matching sectionJson's "null" for both an absent and an empty
// list.
void dropEmptyExtraAux(ProjectSettings &settings) {
    if (settings.extraAux && settings.extraAux->empty())
        settings.extraAux.reset();
}

// An independent copy through the JSON form, as ProjectSettings::clone makes it, but from the written
// tree without the detour through text: undo snapshots take one after every settled change.
std::shared_ptr<ProjectSettings> deepCopy(const ProjectSettings &settings) {
    Json tree;
    JsonCodec<ProjectSettings>::write(tree, settings, false);
    return std::make_shared<ProjectSettings>(ProjectSettings::fromJson(tree));
}

} // namespace

std::shared_ptr<ProjectSettings> shared(const ProjectSettings &settings, const OutboundMap *map) {
    auto result = deepCopy(settings);
    ProjectSettings &r = *result;
    // Removed outright; merge takes both wholly from the local settings.
    r.session.reset();
    r.layout.reset();

    neutraliseWindow(*r.output);
    // An absent or empty path stays as it is; otherwise the map gives the name sent in its place.
    if (map && r.output->waitScreenImagePath && !r.output->waitScreenImagePath->empty())
        r.output->waitScreenImagePath = map->waitScreen(*r.output->waitScreenImagePath);

    neutraliseWindow(*r.aux);
    if (r.extraAux)
        for (auto &aux : *r.extraAux)
            if (aux)
                neutraliseWindow(*aux);

    r.audio->deviceName.reset();

    EncodingSettings &encoding = *r.encoding;
    // Capture method and encoder travel as auto; merge puts back the receiver's own choices.
    encoding.capture = CaptureMethod::auto_;
    encoding.encoder = VideoEncoder::auto_;
    encoding.recordFolder.clear();
    encoding.streamService.reset();
    encoding.streamUrl.reset();
    encoding.streamKey.reset();
    encoding.streamBitrateKbps.reset();
    for (auto &stream : encoding.streams) {
        stream.networkAdapter.reset();
        stream.networkAdapterName.reset();
    }
    encoding.normalize();

    r.mixer->normalize();
    dropEmptyExtraAux(r);
    for (auto &bus : r.mixer->buses)
        bus.outputDevice.reset();
    // Program inputs and inputs without a device name are never translated; the others are
    // translated by input id and device name.
    if (map)
        for (auto &input : r.mixer->inputs)
            if (!input.isProgram && !input.deviceName.empty())
                input.deviceName = map->audioInput(input.id, input.deviceName);
    return result;
}

std::string sectionJson(const ProjectSettings &settings, std::string_view name) {
    if (name == "Output")
        return compactText(settings.output);
    if (name == "Aux")
        return compactText(settings.aux);
    // An empty list gives "null" like an absent one, so adding an empty list is not reported as a
    // change.
    if (name == "ExtraAux")
        return settings.extraAux && !settings.extraAux->empty() ? compactText(*settings.extraAux) : "null";
    if (name == "Encoding")
        return compactText(settings.encoding);
    if (name == "Audio")
        return compactText(settings.audio);
    if (name == "Transition")
        return compactText(settings.transition);
    if (name == "Mixer")
        return compactText(settings.mixer);
    if (name == "GridView")
        return settings.gridView ? "true" : "false";
    if (name == "Composition")
        return settings.composition ? compactText(settings.composition) : "null";
    if (name == "Led3D")
        return settings.led3D ? compactText(settings.led3D) : "null";
    return {};
}

std::shared_ptr<ProjectSettings> merge(const ProjectSettings &local, const ProjectSettings &remote,
                                       bool remoteIsLegacy) {
    // Local is copied too, so values taken from it below share no objects with the caller's
    // settings.
    auto result = deepCopy(remote);
    auto own = deepCopy(local);
    ProjectSettings &r = *result;
    const ProjectSettings &l = *own;

    r.session = l.session;
    r.layout = l.layout;
    keepWindow(*r.output, *l.output);
    keepLocal(*r.aux, *l.aux);
    // Extra outputs are matched by id: a known one keeps the local window choices, a new one gets
    // the neutral values, e.g. not opened by itself.
    if (r.extraAux) {
        for (auto &aux : *r.extraAux) {
            if (!aux)
                continue;
            if (const AuxOutputSettings *mine = sameAux(l.extraAux, *aux))
                keepLocal(*aux, *mine);
            else
                neutraliseWindow(*aux);
        }
    }
    r.audio->deviceName = l.audio->deviceName;
    r.encoding->capture = l.encoding->capture;
    r.encoding->encoder = l.encoding->encoder;
    r.encoding->recordFolder = l.encoding->recordFolder;
    // Each bus takes the output device of the local bus with the same id; a bus new to this
    // computer gets none.
    for (auto &bus : r.mixer->buses) {
        bus.outputDevice.reset();
        for (const auto &mine : l.mixer->buses)
            if (mine.id == bus.id) {
                bus.outputDevice = mine.outputDevice;
                break;
            }
    }
    // Normalised before the adapters are copied, so the indexes below are those of the normalised
    // stream list.
    r.encoding->normalize();
    const auto &localStreams = l.encoding->streams;
    // By position: remote stream k takes local stream k's adapter, so with three remote streams
    // and two local ones the third gets none.
    for (std::size_t k = 0; k < r.encoding->streams.size(); ++k) {
        auto &stream = r.encoding->streams[k];
        stream.networkAdapter = k < localStreams.size() ? localStreams[k].networkAdapter : std::nullopt;
        stream.networkAdapterName = k < localStreams.size() ? localStreams[k].networkAdapterName : std::nullopt;
    }
    r.mixer->normalize();
    if (remoteIsLegacy)
        keepUnknownToLegacy(r, l);
    // Last, so an empty extra aux list left by either earlier step ends absent.
    dropEmptyExtraAux(r);
    return result;
}

void keepLocal(AuxOutputSettings &target, const AuxOutputSettings &local) {
    keepWindow(target, local);
}

void keepScreenKeys(AuxOutputSettings &target, const AuxOutputSettings &local) {
    keepScreens(target, local);
}

// Composition comes from local only when the target has none; extra outputs get screen keys only
// when both lists exist and an id matches.
void keepUnknownToLegacy(ProjectSettings &target, const ProjectSettings &local) {
    if (!target.composition)
        target.composition = local.composition;
    keepScreens(*target.output, *local.output);
    keepScreenKeys(*target.aux, *local.aux);
    if (target.extraAux && local.extraAux)
        for (auto &aux : *target.extraAux)
            if (aux)
                if (const AuxOutputSettings *mine = sameAux(local.extraAux, *aux))
                    keepScreenKeys(*aux, *mine);
}

} // namespace dorv::SyncFieldPolicy
