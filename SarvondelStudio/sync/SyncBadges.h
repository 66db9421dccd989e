#pragma once
// The short sync texts on the operator's screen: the badge of each input of a slave (its media being
// copied, queued, failed, without a local device or mapped to one) and the one-line state of the link on
// the toolbar's badge. Pure functions over the engine's status, except `refresh`, which writes the inputs'
// badges. Main thread for `refresh`; any thread for the rest.
#include "DorvCore/sync/SyncStatus.h"
#include "SarvondelStudio/medialist/MediaItemViewModel.h"

#include <ctime>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace dorv::SyncBadges {

struct Badge {
    std::optional<std::string> text; // none: no badge
    SyncBadgeStyle style = SyncBadgeStyle::info;
    bool operator==(const Badge &) const = default;
};

// The badge of one input from its sync state (none: the input has no entry) and the file transfers.
Badge forItem(const std::optional<ItemSyncState> &state, const std::vector<TransferInfo> &transfers);

// Writes every input's badge from the status, touching only the fields that change so unchanged rows do
// not redraw. Does nothing unless `status.role` is slave.
void refresh(const std::vector<std::shared_ptr<MediaItemViewModel>> &items, const SyncStatus &status);

// Removes every input's badge text (the link was left); the styles stay.
void clear(const std::vector<std::shared_ptr<MediaItemViewModel>> &items);

// The short label of a local device address an input is mapped to: "tela <size>" for a screen capture,
// else the device's name from the address, else the address itself.
std::string deviceLabel(const std::string &url);

// The toolbar's text for the link; none when there is nothing to say. `partnerName` is the partner's
// shown name ("outro computador" when it has none), `recording` whether this computer records now.
std::optional<std::string> toolbarText(const SyncStatus &status, const std::string &partnerName, bool recording,
                                       bool recordWithMaster);
// The toolbar badge's style: warnings ("⚠") are warnings, except two masters and a lost slave, which are
// errors; everything else is info.
SyncBadgeStyle toolbarStyle(const std::optional<std::string> &text, SyncPhase phase);

// A time in seconds since 1970 UTC as the local "HH:mm".
std::string localClock(double utcSeconds);

} // namespace dorv::SyncBadges
