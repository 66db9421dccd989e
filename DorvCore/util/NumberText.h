#pragma once
// Locale-free number texts for the operator's displays: the process locale (a Brazilian desktop's decimal
// comma, for one) never changes them. Pure functions, any thread.
#include <cstdint>
#include <string>

namespace dorv::NumberText {

// The decimal digits of `value`, with a leading "-" when negative.
std::string integer(std::int64_t value);

// `value` in decimal, zero-padded to at least `width` characters including the sign, as "%0*lld" does.
std::string padded(std::int64_t value, int width);

// `value` with exactly `decimals` digits after a decimal point, rounded as "%.*f" in the C locale.
// Not-a-number and the infinities give "nan", "inf" and "-inf".
std::string fixed(double value, int decimals);

// `value` as `fixed` writes it, then with the trailing zeros after the point dropped (a bare point too)
// and a decimal comma for the point, as the operator's texts show numbers: "2,5", "30", "29,97".
std::string commaDecimal(double value, int decimals);

// True when `value` is finite and lies in [-2^63, 2^63), so that converting it to a signed 64-bit
// integer is defined.
bool fitsInt64(double value);

} // namespace dorv::NumberText
