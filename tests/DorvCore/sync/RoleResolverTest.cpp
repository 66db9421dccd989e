/*
 * Tests RoleResolver::resolve, which weighs the local and remote views and names the master:
 * local, remote, both claiming it (dualMaster) or neither (noMaster). Most cases run from both
 * sides, with mirror swapping the two master outcomes.
 */
#include "DorvCore/sync/RoleResolver.h"

#include <gtest/gtest.h>

using namespace dorv;

namespace {

// low counts as the lower id, which settles the equal-term case.
const Uuid low = *Uuid::parse("10000000-0000-4000-8000-000000000000");
const Uuid high = *Uuid::parse("A0000000-0000-4000-8000-000000000000");
const Uuid doc = *Uuid::parse("d0c00000-0000-4000-8000-000000000000");

// A master view of the shared document on key Input-7; each case changes one field from here.
RoleView master(const Uuid &id, std::int64_t term) {
    RoleView view;
    view.nodeId = id;
    view.role = SyncRole::master;
    view.term = term;
    view.docId = doc;
    view.onAir = "Input-7";
    return view;
}

// Sets only a random id and the current and last roles.
RoleView plain(SyncRole role, SyncRole lastRole) {
    RoleView view;
    view.nodeId = Uuid::random();
    view.role = role;
    view.lastRole = lastRole;
    return view;
}

// dualMaster and noMaster read the same from either side, so only the two master outcomes swap.
RoleOutcome mirror(RoleOutcome outcome) {
    switch (outcome) {
    case RoleOutcome::localMaster:
        return RoleOutcome::remoteMaster;
    case RoleOutcome::remoteMaster:
        return RoleOutcome::localMaster;
    default:
        return outcome;
    }
}

} // namespace

TEST(RoleResolver, DecidesAndMirrorsFromBothSides) {
    struct Case {
        const char *name;
        RoleView local;
        RoleView remote;
        RoleOutcome expected;
    };
    auto lowMaster = master(low, 3), highMaster = master(high, 5);
    auto sameTermHigh = master(high, 3);
    // Differs from Input-7 only in letter case, yet that case still resolves to remoteMaster, so
    // the keys count as equal.
    auto upperOnAir = master(high, 5);
    upperOnAir.onAir = "INPUT-7";
    auto noOnAir = master(high, 5);
    noOnAir.onAir.reset();
    auto noDoc = master(low, 3);
    noDoc.docId.reset();
    auto otherDoc = master(high, 5);
    otherDoc.docId = Uuid::random();
    auto changed = master(high, 5);
    changed.changed = true;
    auto promotedHigh = master(high, 9);
    // Term 9 would beat 3, but the promoted flag makes this side yield.
    promotedHigh.promoted = true;

    const std::vector<Case> cases{
        {"higher term wins", lowMaster, upperOnAir, RoleOutcome::remoteMaster},
        {"equal terms: lower id wins", lowMaster, sameTermHigh, RoleOutcome::localMaster},
        {"one without an on-air key", lowMaster, noOnAir, RoleOutcome::dualMaster},
        {"different documents", lowMaster, otherDoc, RoleOutcome::dualMaster},
        {"changed since the split", lowMaster, changed, RoleOutcome::dualMaster},
        {"the promoted one yields whatever the terms", lowMaster, promotedHigh, RoleOutcome::localMaster},
        {"master against standalone", lowMaster, plain(SyncRole::standalone, SyncRole::master),
         RoleOutcome::localMaster},
        {"standalone that was master against slave", plain(SyncRole::standalone, SyncRole::master),
         plain(SyncRole::slave, SyncRole::slave), RoleOutcome::localMaster},
        {"neither was master", plain(SyncRole::standalone, SyncRole::standalone),
         plain(SyncRole::standalone, SyncRole::standalone), RoleOutcome::noMaster},
        {"both were master", plain(SyncRole::standalone, SyncRole::master), plain(SyncRole::slave, SyncRole::master),
         RoleOutcome::noMaster},
    };
    for (const auto &c : cases) {
        EXPECT_EQ(RoleResolver::resolve(c.local, c.remote), c.expected) << c.name;
        EXPECT_EQ(RoleResolver::resolve(c.remote, c.local), mirror(c.expected)) << c.name << " (other side)";
    }
}

TEST(RoleResolver, AbsentLocalDocumentIsDualEvenWhenBothLackOne) {
    auto a = master(low, 3), b = master(high, 3);
    a.docId.reset();
    b.docId.reset();
    // With both documents absent, the views still count as mismatched rather than equal.
    EXPECT_EQ(RoleResolver::resolve(a, b), RoleOutcome::dualMaster);
}

TEST(RoleResolver, AskingToBeSlaveComesFirst) {
    auto remote = master(high, 9);
    remote.intent = HelloIntent::linkAsSlave;
    // The remote asks to be slave, so its term of 9 does not matter.
    EXPECT_EQ(RoleResolver::resolve(master(low, 1), remote), RoleOutcome::localMaster);
    auto local = master(low, 1);
    local.intent = HelloIntent::linkAsSlave;
    EXPECT_EQ(RoleResolver::resolve(local, master(high, 1)), RoleOutcome::remoteMaster);
    // Both sides ask to be slave, so the rule that tests the remote first decides.
    EXPECT_EQ(RoleResolver::resolve(local, remote), RoleOutcome::localMaster); // both ask: remote tested first
}
