#include "DorvCore/model/TestCard.h"

#include "DorvCore/model/CompositeLayer.h"

namespace dorv {

bool TestCard::isCard(const LayerData &layer) {
    return layer.kind == LayerSourceKind::pattern && layer.source == source;
}

bool TestCard::isCard(const CompositeLayer &layer) {
    return layer.get(&LayerData::kind) == LayerSourceKind::pattern && layer.get(&LayerData::source) == source;
}

} // namespace dorv
