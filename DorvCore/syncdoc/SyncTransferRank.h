#pragma once
// The order in which a slave copies the master's media: what is on air first, then what is about to go
// on air, then the overlays, the grid column by column and everything else by list position. Lower
// ranks are more urgent. Reads the master's document and live state; changes nothing.
#include "DorvCore/live/LiveState.h"
#include "DorvCore/syncdoc/SyncDocument.h"
#include "DorvCore/util/Uuid.h"

#include <string>
#include <unordered_map>

namespace dorv::SyncTransferRank {

// A rank for every input of the document.
std::unordered_map<Uuid, int> build(const SyncDocument &doc, const LiveState *live);
// The most urgent rank of every media path the inputs and their composite layers use.
std::unordered_map<std::string, int> byPath(const SyncDocument &doc, const LiveState *live);

} // namespace dorv::SyncTransferRank
