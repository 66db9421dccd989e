#pragma once
// The command side of the HTTP/TCP control API: one named function with its request parameters, run
// against the show. Main thread only; no state of its own.
#include "DorvCore/sync/SyncStatus.h"
#include "DorvCore/util/Uuid.h"
#include "SarvondelStudio/remote/VmixApiHost.h"

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace dorv {

class MediaItemViewModel;
class RemoteShow;

// What the API knows of the sync link and the two sync functions it may run. The sync controller fills
// it in; a test may set it. Absent functions mean a computer without a sync link.
struct RemoteSyncState {
    std::function<bool()> isSlaveLocked;
    std::function<std::string()> partnerName;
    std::function<SyncStatus()> status;
    // Takes control from the master at once (the caller passed this operator's consent).
    std::function<void()> takeOver;
    std::function<bool()> canTakeStream;
    std::function<void()> takeStreamNow;
};

namespace VmixFunctions {

// Runs the function; none when it did its work or had nothing to do, else the answer text. A locked
// slave (the gate of the show's command table) refuses every function but the two sync ones, with
// the master's name from `sync`. The switcher's events of the function carry the cause `api`.
std::optional<std::string> execute(RemoteShow &show, std::string_view function, const ApiQuery &query,
                                   const RemoteSyncState &sync = {});

// The input a parameter names: its 1-based number, its key, or its name (letter case ignored).
std::shared_ptr<MediaItemViewModel> resolve(const RemoteShow &show, const std::optional<std::string> &value);

// The key written in the text: hyphenated, in braces or parentheses, or 32 bare hex digits.
std::optional<Uuid> parseGuid(std::string_view text);

// A decimal integer after trimming horizontal blanks (optional sign, digits only, 64-bit range).
std::optional<std::int64_t> integer(std::string_view text);

} // namespace VmixFunctions
} // namespace dorv
