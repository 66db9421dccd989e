/*
 * Turns one published switcher state into the layer inputs and groups each compositor draws:
 * decks, the wait screen, overlays and grid layers. Every builder appends to the caller's lists,
 * so a group's start and count are indices into that list as it grows. The program paths return
 * the black level through blackAt, and the dissolve path returns the incoming mix. Renderers are
 * read only through snapshot().
 */
#include "SarvondelStudio/switcher/SwitcherLayers.h"

#include "DorvCore/util/FadeMath.h"
#include "SarvondelStudio/render/CompositeRenderer.h"
#include "SarvondelStudio/render/LayerRuntime.h"
#include "SarvondelStudio/render/LayerStatus.h"
#include "SarvondelStudio/render/LayerVideoSource.h"

#include <algorithm>

namespace dorv::SwitcherLayers {

namespace {

// Audio-kind layers never show a picture; a layer without a decoder counts as showing one, and a
// layer with a decoder shows one only when it has a video stream.
bool showsVideo(const LayerRuntime &runtime, const LayerData &data) {
    if (data.kind == LayerSourceKind::audio)
        return false;
    auto source = runtime.decoder();
    return !source || source->hasVideoStream();
}

// Copies the layer data with the runtime's current compositor frame and auto-fit flag; blend, gain
// and geometry are left for the caller to set.
LayerInput plain(const LayerRuntime &runtime, LayerData data) {
    LayerInput input;
    input.layer = std::move(data);
    input.frame = runtime.compositorFrame();
    input.autoFit = runtime.autoFitFlag();
    return input;
}

void addWaitScreen(const SwitcherFrameState &state, std::vector<LayerInput> &layers) {
    if (state.waitScreen)
        layers.push_back(*state.waitScreen);
}

} // namespace

void addComposite(const SwitcherFrameState &state, const CompositeRenderer &renderer, std::vector<LayerInput> &layers) {
    auto runtimes = renderer.snapshot();
    std::vector<std::pair<const LayerRuntime *, LayerData>> shown;
    shown.reserve(runtimes.size());
    for (const auto &runtime : runtimes) {
        LayerData data = runtime->definition->snapshot();
        if (showsVideo(*runtime, data))
            shown.emplace_back(runtime.get(), std::move(data));
    }
    // Filtering comes first so the wait screen goes under the list only when no layer of the
    // renderer shows a picture, e.g. an audio-only input on air still shows the wait screen.
    if (shown.empty())
        addWaitScreen(state, layers);
    for (auto &[runtime, data] : shown)
        layers.push_back(plain(*runtime, std::move(data)));
}

void addOverlays(const SwitcherFrameState &state, std::vector<LayerInput> &layers) {
    if (!state.overlays)
        return;
    for (const auto &overlay : *state.overlays) {
        if (!overlay || !overlay->renderer)
            continue;
        double opacity = overlay->opacityValue.wrapped();
        // The negated test also skips a NaN opacity, not only 0 and negatives.
        if (!(opacity > 0))
            continue;
        // Overlay layers are not filtered by showsVideo as deck layers are; each carries the
        // overlay's opacity as its gain.
        for (const auto &runtime : overlay->renderer->snapshot()) {
            LayerInput input = plain(*runtime, runtime->definition->snapshot());
            input.gain = opacity;
            layers.push_back(std::move(input));
        }
    }
}

void addRuntime(const CompositeRenderer &renderer, BlendMode blend, const std::optional<InputGeometry> &geometry,
                std::vector<LayerInput> &layers) {
    for (const auto &runtime : renderer.snapshot()) {
        LayerData data = runtime->definition->snapshot();
        if (!showsVideo(*runtime, data))
            continue;
        LayerInput input = plain(*runtime, std::move(data));
        // A given placement replaces the layer's own geometry and turns auto-fit off.
        if (geometry) {
            geometry->apply(input.layer);
            input.autoFit = false;
        }
        input.blend = blend;
        layers.push_back(std::move(input));
    }
}

double programLayers(const SwitcherFrameState &state, std::vector<LayerInput> &layers, double nowMs) {
    // During a dissolve the main list is the outgoing side: the old program, or the wait screen
    // when it was idle or is gone; the new program goes into the incoming list.
    if (state.dissolving) {
        if (state.outgoingIdle || !state.outgoing)
            addWaitScreen(state, layers);
        else
            addComposite(state, *state.outgoing, layers);
    } else if (!state.program || state.programIdle) {
        addWaitScreen(state, layers);
    } else {
        addComposite(state, *state.program, layers);
    }
    // Overlays go on top of whichever source was chosen above.
    addOverlays(state, layers);
    return state.blackAt(nowMs);
}

double incomingLayers(const SwitcherFrameState &state, std::vector<LayerInput> &layers, double nowMs) {
    if (!state.dissolving)
        return 0;
    // A dissolve to idle (a stop) fades into the wait screen; otherwise the new program's layers
    // are the incoming side.
    if (!state.dissolveToIdle && state.program)
        addComposite(state, *state.program, layers);
    else
        addWaitScreen(state, layers);
    addOverlays(state, layers);
    // Only a dissolve curve drives the mix; a fade-to-black curve gives 0, which the clamp lifts
    // to 0.001 like the first tick of a dissolve.
    double mix = state.curve && state.curve->dissolve ? state.curve->eased(nowMs) : 0.0;
    return std::clamp(mix, 0.001, 1.0);
}

std::optional<double> programGroups(const SwitcherFrameState &state, std::vector<LayerInput> &layers,
                                    std::vector<LayerGroup> &groups, double nowMs) {
    if (!state.composition)
        return std::nullopt;
    const CompositionFrame &frame = *state.composition;
    for (const auto &layer : frame.layers) {
        if (!(layer.gain > 0))
            continue;
        // A layer with fadeMs under 1 counts as fully faded in (h is 1); otherwise h is the eased
        // progress since its own fade start.
        double h = layer.fadeMs < 1 ? 1.0 : FadeMath::eased(nowMs - layer.fadeStartMs, layer.fadeMs);
        int c0 = int(layers.size());
        // The outgoing renderer is drawn only while the fade is unfinished; c0, c1 and c2 mark
        // where the outgoing and current layers begin and end in the shared list.
        if (h < 1 && layer.outgoing)
            addRuntime(*layer.outgoing, layer.blend, layer.outgoingGeometry, layers);
        int c1 = int(layers.size());
        if (layer.current)
            addRuntime(*layer.current, layer.blend, layer.currentGeometry, layers);
        int c2 = int(layers.size());
        // A grid layer that added no picture layers gets no group.
        if (c2 == c0)
            continue;
        LayerGroup group;
        group.kind = LayerGroupKind::layers;
        group.opacity = layer.gain;
        group.blend = layer.blend;
        // While fading, the group holds outgoing layers in start/count and current ones in
        // inStart/inCount, mixed by h; e.g. 2 outgoing and 3 current appended at index 4 give
        // start 4, count 2, inStart 6, inCount 3.
        if (layer.fadeMs > 0 && h < 1) {
            group.start = c0;
            group.count = c1 - c0;
            group.inStart = c1;
            group.inCount = c2 - c1;
            group.mix = h;
        } else {
            // This branch means h is 1, so no outgoing layers were added and c1 equals c0.
            group.start = c1;
            group.count = c2 - c1;
        }
        groups.push_back(group);
    }
    // A master below 1 adds one dim group with no layers, after every layer group; master 0.3
    // gives opacity 0.7, and a negative master counts as 0, giving opacity 1.
    if (frame.master < 1) {
        LayerGroup dim;
        dim.kind = LayerGroupKind::dim;
        dim.opacity = 1.0 - std::max(frame.master, 0.0);
        groups.push_back(dim);
    }
    int c = int(layers.size());
    addOverlays(state, layers);
    // Overlays get their own group, listed after the dim group; none is added when no overlay
    // contributed a layer.
    if (int(layers.size()) > c) {
        LayerGroup overlays;
        overlays.start = c;
        overlays.count = int(layers.size()) - c;
        groups.push_back(overlays);
    }
    return state.blackAt(nowMs);
}

double previewLayers(const SwitcherFrameState &state, std::vector<LayerInput> &layers) {
    // With the grid on air PREVIEW shows only the cued grid renderer, alpha-blended, and never the
    // deck on PREVIEW.
    if (state.composition) {
        if (state.cue)
            addRuntime(*state.cue, BlendMode::alpha, state.cueGeometry, layers);
        return 0;
    }
    if (!state.preview)
        return 0;
    // The PREVIEW deck's layers go in unfiltered: no showsVideo check, no wait screen and no
    // overlays.
    for (const auto &runtime : state.preview->snapshot())
        layers.push_back(plain(*runtime, runtime->definition->snapshot()));
    return 0;
}

std::optional<double> previewGroups(const SwitcherFrameState &state, std::vector<LayerInput> &layers,
                                    std::vector<LayerGroup> &groups) {
    if (!state.composition || !state.wholeColumn)
        return std::nullopt;
    for (const auto &layer : *state.wholeColumn) {
        // Column layers have no outgoing side here: only the current renderer, and only when its
        // gain is above 0.
        if (!(layer.gain > 0) || !layer.current)
            continue;
        int c = int(layers.size());
        addRuntime(*layer.current, layer.blend, layer.currentGeometry, layers);
        if (int(layers.size()) == c)
            continue;
        LayerGroup group;
        group.start = c;
        group.count = int(layers.size()) - c;
        group.opacity = layer.gain;
        group.blend = layer.blend;
        groups.push_back(group);
    }
    // The returned level is always 0, as in previewLayers.
    return 0.0;
}

} // namespace dorv::SwitcherLayers
