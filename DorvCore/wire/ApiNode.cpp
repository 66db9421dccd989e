/*
 * Writes an ApiNode tree through XmlOut depth first, and strips from text the characters that XML
 * 1.0 forbids.
 */
#include "DorvCore/wire/ApiNode.h"

#include "DorvCore/wire/Utf8Scan.h"
#include "DorvCore/wire/XmlOut.h"

namespace dorv {

void ApiNode::write(XmlOut &out) const {
    // Attributes are written while start's tag is still open, before any child starts; end
    // self-closes the tag when no child was written.
    out.start(name);
    for (const auto &[key, value] : attrs)
        out.attr(key, value);
    for (const auto &child : children)
        child.write(out);
    out.end();
}

bool ApiNode::isXmlChar(char32_t scalar) {
    return scalar == 0x9 || scalar == 0xA || scalar == 0xD || (scalar >= 0x20 && scalar <= 0xD7FF) ||
           (scalar >= 0xE000 && scalar <= 0xFFFD) || (scalar >= 0x10000 && scalar <= 0x10FFFF);
}

std::string ApiNode::xmlChars(std::string text) {
    // Scan first: the common case has nothing to remove and hands the text back without a copy.
    bool clean = Utf8Scan::isValid(text);
    for (std::size_t index = 0; clean && index < text.size();)
        clean = isXmlChar(Utf8Scan::next(text, index));
    if (clean)
        return text;
    // Repairing first turns invalid bytes and encoded surrogates into U+FFFD, which isXmlChar
    // keeps, so the filter drops only well-formed but forbidden scalars such as control
    // characters, U+FFFE and U+FFFF.
    const std::string valid = Utf8Scan::repaired(text);
    std::string out;
    out.reserve(valid.size());
    for (std::size_t index = 0; index < valid.size();) {
        const char32_t scalar = Utf8Scan::next(valid, index);
        if (isXmlChar(scalar))
            Utf8Scan::append(out, scalar);
    }
    return out;
}

} // namespace dorv
