/*
 * Formats numbers through std::to_chars, which does not consult the locale; padded, fixed and
 * commaDecimal all build on integer and fixed.
 */
#include "DorvCore/util/NumberText.h"

#include <charconv>
#include <cmath>
#include <cstdlib>

namespace dorv::NumberText {

std::string integer(std::int64_t value) {
    // 24 characters hold any int64 with its sign, which needs at most 20.
    char buffer[24];
    const auto result = std::to_chars(buffer, buffer + sizeof buffer, value);
    return std::string(buffer, result.ptr);
}

std::string padded(std::int64_t value, int width) {
    std::string digits = integer(value);
    const bool negative = value < 0;
    if (int(digits.size()) < width)
        digits.insert(negative ? 1 : 0, std::size_t(width) - digits.size(), '0');
    return digits;
}

std::string fixed(double value, int decimals) {
    if (std::isnan(value))
        return std::signbit(value) ? "-nan" : "nan";
    if (std::isinf(value))
        return value < 0 ? "-inf" : "inf";
    char buffer[400]; // room for the largest double in fixed notation
    const auto result = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::fixed, decimals);
    return std::string(buffer, result.ptr);
}

std::string commaDecimal(double value, int decimals) {
    std::string text = fixed(value, decimals);
    // Zeros are stripped only when there is a point, so fixed(30, 0) keeps "30" while 29.970
    // becomes "29,97"; "nan" and "inf" pass through unchanged.
    if (text.find('.') != std::string::npos) {
        while (text.back() == '0')
            text.pop_back();
        if (text.back() == '.')
            text.pop_back();
    }
    for (char &c : text)
        if (c == '.')
            c = ',';
    return text;
}

bool fitsInt64(double value) {
    // The upper bound is exclusive because 2^63 is one past the largest int64.
    return std::isfinite(value) && value >= -0x1p63 && value < 0x1p63;
}

} // namespace dorv::NumberText
