#pragma once
// Small arithmetic in numeric input fields: "1920/2", "3 × 500 + 40", "(2+3)*4", with numbers written the
// Brazilian way ("1.920", "1.920,5", "1,5") or with a plain decimal point. Pure function, any thread.
#include <cstdint>
#include <optional>
#include <string_view>

namespace dorv::MathField {

// The value of the whole text taken to a whole number (halves up), or empty when the text is not such an
// expression, divides by zero, nests deeper than 32 levels, is longer than 200 UTF-16 code units or
// gives a value outside the 32-bit signed range.
std::optional<std::int32_t> tryEval(std::optional<std::string_view> text);

} // namespace dorv::MathField
