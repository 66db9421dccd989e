#pragma once
// Code-point helpers for device names: white space and decimal digits by their Unicode properties, so a
// no-break space or an Arabic-Indic digit counts as the regular-expression classes \s and \d do. Every
// helper is a single pass (no backtracking), whatever the text.
#include <string>
#include <string_view>

namespace dorv::DeviceText {

std::u32string decode(std::string_view utf8); // invalid bytes become U+FFFD
std::string encode(std::u32string_view text);

bool isSpace(char32_t c); // \s: Unicode white space
bool isDigit(char32_t c); // \d: decimal digit numbers

// `text` without a trailing "\s*\(\d+x\d+(@[\d.,]+)?\)\s*" group.
std::u32string withoutSizeSuffix(std::u32string_view text);

} // namespace dorv::DeviceText
