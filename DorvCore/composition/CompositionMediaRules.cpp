// The grid rules that look at the project's inputs.
#include "DorvCore/composition/CompositionRules.h"

#include "DorvCore/model/MediaItem.h"

namespace dorv::CompositionRules {

bool copiedWithOwnInput(const MediaItem &item) {
    return item.kind == MediaKind::file || item.kind == MediaKind::image || item.kind == MediaKind::audio;
}

bool isTimelineMedia(const MediaItem &item) {
    switch (item.kind) {
    case MediaKind::file:
    case MediaKind::audio:
        return true;
    case MediaKind::composite:
        for (const auto &layer : item.layers) {
            LayerSourceKind kind = layer->get(&LayerData::kind); // read under the layer's own lock
            if (kind == LayerSourceKind::file || kind == LayerSourceKind::audio)
                return true;
        }
        return false;
    default:
        return false;
    }
}

} // namespace dorv::CompositionRules
