#pragma once
// The small vocabularies of the sync protocol. Their positions and names travel in messages, beacons
// and the partner store and are shared with the other editions: a case's raw value is its position,
// it is written by its name below and read by name (any letter case) or position. Never reorder.
#include "DorvCore/json/JsonFwd.h"

#include <array>
#include <string_view>

namespace dorv {

enum class SyncRole { standalone, master, slave };
enum class SyncPhase { idle, linking, awaitingConsent, syncing, ready, swapping, waitingPartner, dualMaster };
enum class RoleChangeReason { linked, swap, failover, partnerClosed, disconnected, rejoin, forced, yield, userChoice };
enum class SyncChannel { control, files };
enum class HelloIntent { linkAsSlave, rejoin, files };
enum class RejectReason { protocolMismatch, pinMismatch, declined, busy, notPartner };

template <> struct DotNetEnumNames<SyncRole> {
    static constexpr std::array<std::string_view, 3> names{"Standalone", "Master", "Slave"};
};
template <> struct DotNetEnumNames<SyncPhase> {
    static constexpr std::array<std::string_view, 8> names{"Idle",  "Linking",  "AwaitingConsent", "Syncing",
                                                           "Ready", "Swapping", "WaitingPartner",  "DualMaster"};
};
template <> struct DotNetEnumNames<RoleChangeReason> {
    static constexpr std::array<std::string_view, 9> names{
        "Linked", "Swap", "Failover", "PartnerClosed", "Disconnected", "Rejoin", "Forced", "Yield", "UserChoice"};
};
template <> struct DotNetEnumNames<SyncChannel> {
    static constexpr std::array<std::string_view, 2> names{"Control", "Files"};
};
template <> struct DotNetEnumNames<HelloIntent> {
    static constexpr std::array<std::string_view, 3> names{"LinkAsSlave", "Rejoin", "Files"};
};
template <> struct DotNetEnumNames<RejectReason> {
    static constexpr std::array<std::string_view, 5> names{"ProtocolMismatch", "PinMismatch", "Declined", "Busy",
                                                           "NotPartner"};
};

} // namespace dorv
