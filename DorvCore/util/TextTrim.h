#pragma once
// Trimming and comparing operator texts (UTF-8) the way the model's records need it.
#include <string>
#include <string_view>

namespace dorv::TextTrim {

// `text` without the Unicode space separators and tabs at either end; line breaks stay.
std::string_view spacesAndTabs(std::string_view text);

// `text` without Unicode white space (blanks and line breaks) at either end.
std::string_view whitespace(std::string_view text);

// True when the two texts are the same ignoring letter case, by full case folding and canonical
// equivalence (an "ç" typed as one or as two code points matches).
bool sameIgnoringCase(std::string_view a, std::string_view b);

// The lower-case form of `text` (root locale); invalid UTF-8 bytes become U+FFFD.
std::string lowercased(std::string_view text);

// The ASCII sets that protocols, command lines and typed fields are trimmed by.
inline constexpr std::string_view asciiBlanks = " \t";              // space and tab
inline constexpr std::string_view asciiBlanksAndBreaks = " \t\r\n"; // and the line breaks
inline constexpr std::string_view asciiWhitespace = " \t\n\v\f\r";  // C's isspace

// `text` without the ASCII `characters` at either end; every other byte (UTF-8 included) stays.
std::string_view ascii(std::string_view text, std::string_view characters);

// `text` with A to Z lowered; every other byte stays as it is.
std::string asciiLowercased(std::string_view text);

} // namespace dorv::TextTrim
