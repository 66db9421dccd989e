/*
 * Takes the two computers' views of themselves and decides who is master. An explicit linkAsSlave
 * intent decides first. Next comes the current master role. When both sides are master,
 * bothMasters keeps one only if both show the same unchanged document and on-air item; otherwise
 * the result is dualMaster. When neither side is master, the last role in this partnership
 * decides.
 */
#include "DorvCore/sync/RoleResolver.h"

#include "DorvCore/util/TextTrim.h"

namespace dorv::RoleResolver {

namespace {

// Both masters: one is kept only when both provably show the same thing.
RoleOutcome bothMasters(const RoleView &local, const RoleView &remote) {
    if (!local.docId || local.docId != remote.docId)
        return RoleOutcome::dualMaster;
    if (local.changed || remote.changed)
        return RoleOutcome::dualMaster;
    // On-air names are compared after lowercasing, so a difference in case alone does not split
    // them.
    if (!local.onAir || !remote.onAir || TextTrim::lowercased(*local.onAir) != TextTrim::lowercased(*remote.onAir))
        return RoleOutcome::dualMaster;
    // A side that promoted itself yields to one that did not.
    if (local.promoted != remote.promoted)
        return local.promoted ? RoleOutcome::remoteMaster : RoleOutcome::localMaster;
    if (local.term != remote.term)
        return local.term > remote.term ? RoleOutcome::localMaster : RoleOutcome::remoteMaster;
    // Last tie-break: the smaller node id in text form wins, so both sides pick the same computer.
    return local.nodeId.toString() < remote.nodeId.toString() ? RoleOutcome::localMaster : RoleOutcome::remoteMaster;
}

} // namespace

RoleOutcome resolve(const RoleView &local, const RoleView &remote) {
    if (remote.intent == HelloIntent::linkAsSlave)
        return RoleOutcome::localMaster;
    if (local.intent == HelloIntent::linkAsSlave)
        return RoleOutcome::remoteMaster;
    bool localMaster = local.role == SyncRole::master;
    bool remoteMaster = remote.role == SyncRole::master;
    if (localMaster && remoteMaster)
        return bothMasters(local, remote);
    if (localMaster)
        return RoleOutcome::localMaster;
    if (remoteMaster)
        return RoleOutcome::remoteMaster;
    bool localWas = local.lastRole == SyncRole::master;
    bool remoteWas = remote.lastRole == SyncRole::master;
    // Only one side was master last time, so it takes the role back. If both or neither were, no
    // master is chosen.
    if (localWas != remoteWas)
        return localWas ? RoleOutcome::localMaster : RoleOutcome::remoteMaster;
    return RoleOutcome::noMaster;
}

} // namespace dorv::RoleResolver
