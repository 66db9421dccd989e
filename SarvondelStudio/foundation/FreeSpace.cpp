/*
 * Finds the nearest existing folder on the path and asks statvfs how many bytes on its volume an
 * unprivileged user may still use.
 */
#include "SarvondelStudio/foundation/FreeSpace.h"

#include <filesystem>
#include <limits>
#include <sys/statvfs.h>

namespace dorv::FreeSpace {

std::optional<std::int64_t> available(const std::string &folder) {
    if (folder.empty() || folder.front() != '/')
        return std::nullopt;
    std::filesystem::path path = std::filesystem::path(folder).lexically_normal();
    std::error_code ec;
    while (!std::filesystem::exists(path, ec) && path != path.root_path())
        path = path.parent_path();
    struct statvfs info {};
    if (::statvfs(path.c_str(), &info) != 0)
        return std::nullopt;
    // The 128-bit product cannot overflow. The result is clamped to the int64 maximum before the
    // narrowing cast.
    const unsigned __int128 bytes = static_cast<unsigned __int128>(info.f_bavail) * info.f_frsize;
    constexpr auto most = static_cast<unsigned __int128>(std::numeric_limits<std::int64_t>::max());
    return static_cast<std::int64_t>(bytes > most ? most : bytes);
}

} // namespace dorv::FreeSpace
