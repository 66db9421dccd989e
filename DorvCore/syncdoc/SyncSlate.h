#pragma once
// Placeholder paths of inputs (or layers) that this computer cannot play yet: a file still being
// copied from the master, or a device of the master with no equivalent here. A slate travels in the
// model like a path ("slate://copying/<input>[/<layer>]", "slate://no-input/<input>[/<layer>]", the
// identifiers as 32 lower-case hexadecimal digits) until a later projection puts a real path in its
// place. Whatever opens paths asks `isSlate` first and opens nothing for a slate. Pure functions.
#include "DorvCore/util/Uuid.h"

#include <optional>
#include <string>
#include <string_view>

namespace dorv::SyncSlate {

inline constexpr std::string_view prefix = "slate://";
inline constexpr std::string_view noInputPrefix = "slate://no-input";
inline constexpr std::string_view copyingPrefix = "slate://copying";

// The slate of a device with no local equivalent, for an input or (with `layerId`) one of its layers.
std::string noInput(const Uuid &itemId, const std::optional<Uuid> &layerId = std::nullopt);
// The slate of a file still being copied, for an input or one of its layers.
std::string copying(const Uuid &itemId, const std::optional<Uuid> &layerId = std::nullopt);

// Case-sensitive prefix tests; an absent path is never a slate.
bool isSlate(std::optional<std::string_view> path);
bool isNoInput(std::optional<std::string_view> path);
bool isCopying(std::optional<std::string_view> path);

} // namespace dorv::SyncSlate
