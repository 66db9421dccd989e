/*
 * Trims and compares UTF-8 text. The trimmers return views into the caller's text and never copy
 * it. Unicode-aware work goes through ICU, and pure-ASCII input takes byte-wise shortcuts.
 */
#include "DorvCore/util/TextTrim.h"

#include "DorvCore/util/DotNetText.h"

#include <unicode/locid.h>
#include <unicode/normlzr.h>
#include <unicode/uchar.h>
#include <unicode/unistr.h>
#include <unicode/utf8.h>

#include <algorithm>
#include <cstdint>

namespace dorv::TextTrim {
namespace {

// Walks inward from each end one code point at a time. An invalid UTF-8 sequence (c below 0)
// counts as content and stops the walk, so malformed bytes are never trimmed. The backward walk is
// bounded by begin, so an all-white text gives an empty view.
std::string_view trimWhite(std::string_view text) {
    const auto *s = reinterpret_cast<const std::uint8_t *>(text.data());
    auto length = static_cast<std::int32_t>(text.size());
    std::int32_t begin = 0;
    while (begin < length) {
        std::int32_t next = begin;
        UChar32 c;
        U8_NEXT(s, next, length, c);
        if (c < 0 || !u_isUWhiteSpace(c))
            break;
        begin = next;
    }
    std::int32_t end = length;
    while (end > begin) {
        std::int32_t previous = end;
        UChar32 c;
        U8_PREV(s, begin, previous, c);
        if (c < 0 || !u_isUWhiteSpace(c))
            break;
        end = previous;
    }
    return text.substr(static_cast<std::size_t>(begin), static_cast<std::size_t>(end - begin));
}

} // namespace

std::string_view spacesAndTabs(std::string_view text) {
    return DotNetText::trimBlanks(text);
}

std::string_view whitespace(std::string_view text) {
    return trimWhite(text);
}

bool sameIgnoringCase(std::string_view a, std::string_view b) {
    // Byte-equal texts match without building any ICU strings.
    if (a == b)
        return true;
    auto left = icu::UnicodeString::fromUTF8(icu::StringPiece(a.data(), static_cast<std::int32_t>(a.size())));
    auto right = icu::UnicodeString::fromUTF8(icu::StringPiece(b.data(), static_cast<std::int32_t>(b.size())));
    UErrorCode status = U_ZERO_ERROR;
    std::int32_t order = icu::Normalizer::compare(left, right, U_COMPARE_IGNORE_CASE, status);
    // If ICU cannot normalize, this falls back to case folding alone, without canonical
    // equivalence.
    if (U_FAILURE(status))
        return left.caseCompare(right, U_FOLD_CASE_DEFAULT) == 0;
    return order == 0;
}

std::string lowercased(std::string_view text) {
    // In pure ASCII, root-locale lowering only maps A to Z, so the byte loop gives the same result
    // without ICU.
    if (std::all_of(text.begin(), text.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; }))
        return asciiLowercased(text);
    auto unicode = icu::UnicodeString::fromUTF8(icu::StringPiece(text.data(), static_cast<std::int32_t>(text.size())));
    unicode.toLower(icu::Locale::getRoot());
    std::string out;
    unicode.toUTF8String(out);
    return out;
}

std::string_view ascii(std::string_view text, std::string_view characters) {
    const auto first = text.find_first_not_of(characters);
    // Every byte lies in the set, or the text is empty, so the result is empty. For example, two
    // spaces, "ab" and a tab trimmed by asciiBlanks give first 2 and last kept byte 3, which is
    // length 2.
    if (first == std::string_view::npos)
        return {};
    return text.substr(first, text.find_last_not_of(characters) - first + 1);
}

std::string asciiLowercased(std::string_view text) {
    std::string out(text);
    for (char &c : out)
        if (c >= 'A' && c <= 'Z')
            c = char(c - 'A' + 'a');
    return out;
}

} // namespace dorv::TextTrim
