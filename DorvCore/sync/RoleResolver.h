#pragma once
// Who is master when two computers link or re-link: both sides evaluate the same rules with the
// arguments swapped and reach mirrored answers.
#include "DorvCore/sync/SyncVocabulary.h"
#include "DorvCore/util/Uuid.h"

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace dorv {

struct RoleView {
    Uuid nodeId;
    SyncRole role = SyncRole::standalone;
    std::int64_t term = 0;
    bool promoted = false;                    // became master by promoting itself after losing its master
    SyncRole lastRole = SyncRole::standalone; // with this partner in the last link
    std::optional<Uuid> docId;                // filled only while master
    bool changed = false;                     // show changed or acted on since the split
    std::optional<std::string> onAir;         // filled only while master
    HelloIntent intent = HelloIntent::rejoin;
};

enum class RoleOutcome { localMaster, remoteMaster, dualMaster, noMaster };
template <> struct DotNetEnumNames<RoleOutcome> {
    static constexpr std::array<std::string_view, 4> names{"LocalMaster", "RemoteMaster", "DualMaster", "NoMaster"};
};

namespace RoleResolver {
// `local` is this computer's view, `remote` the partner's; localMaster means this computer is master.
RoleOutcome resolve(const RoleView &local, const RoleView &remote);
} // namespace RoleResolver

} // namespace dorv
