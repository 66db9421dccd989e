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

} // namespace dorv::TextTrim
