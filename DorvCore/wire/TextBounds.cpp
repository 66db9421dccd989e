/*
 * Measures and cuts UTF-8 text by characters or by bytes, walking it with Utf8Scan so that each
 * invalid sequence counts as one character and no cut splits a sequence.
 */
#include "DorvCore/wire/TextBounds.h"

#include "DorvCore/wire/Utf8Scan.h"

namespace dorv::TextBounds {

namespace {
// The byte index after the first `chars` characters, or the text's size when it holds fewer.
std::size_t endOf(std::string_view text, std::size_t chars) {
    std::size_t index = 0;
    for (std::size_t n = 0; n < chars && index < text.size(); ++n)
        Utf8Scan::next(text, index);
    return index;
}
} // namespace

bool fits(std::string_view text, std::size_t chars) {
    // Each character takes at least one byte, so a text with no more bytes than chars fits without
    // walking.
    return text.size() <= chars || endOf(text, chars) == text.size();
}

std::string cut(std::string_view text, std::size_t chars) {
    return std::string(text.substr(0, endOf(text, chars)));
}

std::string cutBytes(std::string_view text, std::size_t bytes) {
    if (text.size() <= bytes)
        return std::string(text);
    std::size_t end = 0;
    for (std::size_t index = 0; index < text.size();) {
        Utf8Scan::next(text, index);
        // The walk stops at the first scalar that would end past the limit: "aé" cut to 2 bytes
        // keeps "a", since é ends at byte 3.
        if (index > bytes)
            break;
        end = index;
    }
    return std::string(text.substr(0, end));
}

} // namespace dorv::TextBounds
