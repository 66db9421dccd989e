#pragma once
// Turning the files and folders an operator hands over into the media files that become inputs, in the
// order a file browser shows them. Pure file-system reading; any thread.
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace dorv::InputPaths {

// The order of a file browser: letters without regard to case, runs of digits by their numeric value
// ("clip2" before "clip10"); names that compare equal so fall back to plain byte order, so the order is
// total.
bool naturalLess(std::string_view a, std::string_view b);

// The media files named by `paths`, in order. A folder stands for its entries whose names `accepted`
// takes, sorted by `naturalLess` and expanded in turn (an accepted entry that is itself a folder is
// walked too). Inside a walk a symbolic link to a folder is never entered, and no folder is entered
// twice, so a link loop ends. A path that is a regular file (a link to one included) is kept when
// `accepted` takes it; anything else (missing, unreadable, a device or pipe) is skipped silently.
std::vector<std::string> expand(const std::vector<std::string> &paths,
                                const std::function<bool(const std::string &path)> &accepted);

} // namespace dorv::InputPaths
