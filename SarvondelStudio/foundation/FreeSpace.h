#pragma once
// The room left for this user on the volume of a folder. Any thread; one statvfs call plus the
// existence checks of the walk.
#include <cstdint>
#include <optional>
#include <string>

namespace dorv::FreeSpace {

// The bytes available to an unprivileged user on the volume that holds `folder`. A folder that does not
// exist yet is measured on its nearest existing parent; the walk ends at "/". Nothing for a relative or
// empty path (there is no parent to walk to) and when the volume cannot be read.
std::optional<std::int64_t> available(const std::string &folder);

} // namespace dorv::FreeSpace
