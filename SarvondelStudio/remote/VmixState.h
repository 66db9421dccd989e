#pragma once
// The read side of the HTTP/TCP control API: the XML state document, the tally string (one digit per
// input) and the activator list whose changes are pushed to TCP clients. Built on request from the
// show's live objects; main thread only.
#include "DorvCore/composition/CompositionApiSnapshot.h"

#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace dorv {

class MediaItemViewModel;
class RemoteShow;
struct RemoteSyncState;

namespace VmixState {

using Activator = std::pair<std::string, int>;

// The grid as clients see it, or none when the project has no grid settings.
std::optional<CompositionApiSnapshot> compositionSnapshot(const RemoteShow &show);
// The 1-based position of the item in the list by identity, "0" when absent.
std::string number(const std::vector<std::shared_ptr<MediaItemViewModel>> &items, const MediaItemViewModel *item);
// `sync` gives the sync element; without it, or without a status in it, the computer reads as
// standalone.
std::string buildXml(const RemoteShow &show);
std::string buildXml(const RemoteShow &show, const RemoteSyncState &sync);
std::string tally(const RemoteShow &show, const std::optional<CompositionApiSnapshot> &snapshot);
std::vector<Activator> activators(const RemoteShow &show, const std::optional<CompositionApiSnapshot> &snapshot);

} // namespace VmixState
} // namespace dorv
