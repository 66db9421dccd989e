#pragma once
// What the sync side reports about one input on this computer: files still being copied, devices with no
// local equivalent, a device mapped to a local one. An input without a state has the default one.
#include <optional>
#include <string>

namespace dorv {

struct ItemSyncState {
    bool copying = false;                   // a file of the input is still being copied here
    bool noInput = false;                   // a device of the input has no equivalent here
    std::optional<std::string> mappedTo;    // the local value a binding put in place of a device
    std::optional<std::string> copyingPath; // the sender's path of the first missing file

    bool operator==(const ItemSyncState &) const = default;
};

} // namespace dorv
