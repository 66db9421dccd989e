/*
 * Compares two versions of an input group by group, and each group that differs adds its bit, so
 * several bits can be set at once. Example: a new path and a new name give structure together with
 * meta. Composite layers are compared by position through their snapshots.
 */
#include "DorvCore/syncdoc/ItemChange.h"

#include "DorvCore/model/MediaItem.h"

#include <cmath>
#include <vector>

namespace dorv::ItemChangeClassifier {

namespace {

// Frame rates that went through a text form on the other edition come back a few millionths apart.
constexpr double fpsTolerance = 0.0001;

// A null layer becomes a default snapshot, so two null layers at one position compare equal.
std::vector<LayerData> layerData(const MediaItem &item) {
    std::vector<LayerData> out;
    out.reserve(item.layers.size());
    for (const auto &layer : item.layers)
        out.push_back(layer ? layer->snapshot() : LayerData());
    return out;
}

ItemChange classifyLayers(const MediaItem &before, const MediaItem &after) {
    // A different count, or a different id, kind or source at any position, means a rebuild.
    // Swapping two layers therefore counts as structure. Any other snapshot difference only
    // updates layer values.
    if (before.layers.size() != after.layers.size())
        return ItemChange::structure();
    auto a = layerData(before);
    auto b = layerData(after);
    for (std::size_t i = 0; i < a.size(); ++i)
        if (a[i].id != b[i].id || a[i].kind != b[i].kind || a[i].source != b[i].source)
            return ItemChange::structure();
    return a == b ? ItemChange() : ItemChange::layerProps();
}

} // namespace

ItemChange classify(const MediaItem &before, const MediaItem &after) {
    ItemChange change;
    // Layers are compared only when both versions are composite. A change of kind already sets
    // structure on its own.
    bool bothComposite = before.isComposite() && after.isComposite();
    if (before.kind != after.kind || before.path != after.path)
        change |= ItemChange::structure();
    if (bothComposite)
        change |= classifyLayers(before, after);

    // Example: 29.97 against 29.970003 lies within the tolerance and sets no meta bit.
    if (before.name != after.name || before.collapsed != after.collapsed || before.duration != after.duration ||
        before.sizeBytes != after.sizeBytes || before.width != after.width || before.height != after.height ||
        std::fabs(before.fps - after.fps) > fpsTolerance || before.codec != after.codec)
        change |= ItemChange::meta();

    if (before.loop != after.loop || before.inPoint != after.inPoint || before.outPoint != after.outPoint ||
        before.fadeInMs != after.fadeInMs || before.fadeOutMs != after.fadeOutMs || before.nextId != after.nextId ||
        before.nextTransition != after.nextTransition || before.nextAfterSeconds != after.nextAfterSeconds)
        change |= ItemChange::clip();

    // Geometry is compared as a whole value, with no tolerance.
    if (before.geometry != after.geometry)
        change |= ItemChange::geometry();
    return change;
}

} // namespace dorv::ItemChangeClassifier
