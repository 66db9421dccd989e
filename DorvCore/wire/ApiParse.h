#pragma once
// Strict, locale-free parsers for the texts that control requests carry as parameters (layer, column
// and tab addresses, option and value parameters). None throws: an unusable text gives an empty result.
// Digits are ASCII digits, the decimal separator is ".", white space is ASCII white space.
#include "DorvCore/util/Uuid.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace dorv::ApiParse {

// The text without leading and trailing U+0009...U+000D and U+0020 (other spaces are kept).
std::string trim(std::string_view text);

// An optional sign and ASCII digits only (no trimming), within the signed 32-bit range.
std::optional<std::int32_t> int32(std::string_view text);

// After trim: an optional sign, digits, optionally "." and digits; no exponent, no ".5" or "5.".
// The nearest double; a text whose value is not finite gives nothing.
std::optional<double> number(std::optional<std::string_view> text);

// An identifier as 36 hyphenated hex digits, the same in "{...}" or "(...)", or 32 bare hex digits;
// either letter case, no trimming.
std::optional<Uuid> guid(std::string_view text);

// Equal as UTF-16 code units, letter case ignored unit by unit: ASCII letters, and any other
// non-surrogate unit whose Unicode upper-case mapping is exactly one BMP scalar. No normalization.
bool sameName(std::string_view a, std::string_view b);

// The first entry of `allowed` that sameName finds equal to the trimmed text, spelled as in the list.
std::optional<std::string> option(std::optional<std::string_view> text, const std::vector<std::string> &allowed);

} // namespace dorv::ApiParse
