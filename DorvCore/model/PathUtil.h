#pragma once
// Path operations for paths from either edition: a project written on Windows holds backslashes, one
// written here POSIX paths. Pure text functions: nothing touches the disk.
//
// To standardise a path is to make it absolute (relative to the current folder) and to remove "." and
// ".." components, without resolving symbolic links.
#include <optional>
#include <string>
#include <string_view>

namespace dorv::PathUtil {

// The last component, backslashes taken as slashes; a trailing slash is ignored.
std::string fileName(std::string_view path);
// The same without its extension (the text from the last dot on).
std::string fileNameWithoutExtension(std::string_view path);
// The folder that holds the standardised path (backslashes are not converted here).
std::string directory(std::string_view path);
// A leading "~" expanded to the home folder, then standardised.
std::string fullPath(std::string_view path);
// `name` (backslashes taken as slashes) inside `folder`, standardised; an absolute name stands alone.
std::string combine(std::string_view folder, std::string_view name);
// `path` written relative to `folder` ("media/a.mov", "../Clips/b.mov", "."), or absent when `path` begins
// with neither "/" nor "~".
std::optional<std::string> relative(std::string_view folder, std::string_view path);

// The standardised form of a path, as described above.
std::string standardize(std::string_view path);
// The user's home folder ($HOME, else the password database).
std::string homeFolder();

} // namespace dorv::PathUtil
