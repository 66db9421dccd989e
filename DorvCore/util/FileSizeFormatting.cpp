/*
 * Shows whole bytes below 1024, with negative counts as 0 B. Larger sizes are divided by 1024
 * until below 1024 or at TB, so 1,572,864 gives 1.5 MB.
 */
#include "DorvCore/util/FileSizeFormatting.h"

#include "DorvCore/util/NumberText.h"

#include <array>
#include <string_view>

namespace dorv::FileSizeFormatting {

std::string format(std::int64_t bytes) {
    if (bytes < 1024)
        return NumberText::integer(bytes < 0 ? 0 : bytes) + " B";
    static constexpr std::array<std::string_view, 4> units{"KB", "MB", "GB", "TB"};
    double value = double(bytes) / 1024.0;
    std::size_t unit = 0;
    while (value >= 1024.0 && unit + 1 < units.size()) {
        value /= 1024.0;
        ++unit;
    }
    return NumberText::fixed(value, 1) + " " + std::string(units[unit]);
}

} // namespace dorv::FileSizeFormatting
