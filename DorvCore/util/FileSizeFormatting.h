#pragma once
// The text of a file size for the media list and the conversion dialog ("512 B", "1.5 KB", "2.0 GB"):
// powers of 1024, one decimal with a point whatever the process locale. Pure function.
#include <cstdint>
#include <string>

namespace dorv::FileSizeFormatting {

std::string format(std::int64_t bytes);

} // namespace dorv::FileSizeFormatting
