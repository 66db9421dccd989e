#pragma once
// Small text rules shared by the JSON conventions: locale-free number texts, UTF-8 decoding with
// replacement, trimming of blanks and tabs, and letter-case-blind comparison.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace dorv::DotNetText {

// The next code point of `bytes` from `index`, advancing `index` past it. An ill-formed sequence
// gives U+FFFD and advances past its maximal well-formed prefix (at least one byte), so every
// invalid sequence is replaced once. Precondition: index < bytes.size().
char32_t nextCodePoint(std::string_view bytes, std::size_t &index);

// Appends `cp` as UTF-8.
void appendUtf8(char32_t cp, std::string &output);

// True for a tab or a Unicode space separator (blank, no-break space, the typographic spaces...).
// Line breaks are not blanks here.
bool isBlank(char32_t cp);

// `text` without blanks and tabs (isBlank) at either end.
std::string_view trimBlanks(std::string_view text);

// A whole text read as a floating-point number the C library way in the C locale (exponents,
// hexadecimal floating point and the infinity/NaN spellings included). Nothing when the text is
// empty, starts with a blank or control character (NUL, tab, LF, VT, FF, CR, space) or has
// characters left over.
std::optional<double> parseDouble(std::string_view text);

// An optional "+" or "-" then one or more ASCII digits and nothing else, within 64 signed bits.
std::optional<std::int64_t> parseInt(std::string_view text);

// True when the two UTF-8 texts are equal ignoring letter case (full Unicode case folding).
bool equalsIgnoringCase(std::string_view a, std::string_view b);

} // namespace dorv::DotNetText
