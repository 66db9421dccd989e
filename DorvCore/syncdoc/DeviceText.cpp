/*
 * Converts between UTF-8 and code points through ICU's UTF-16 strings and classifies code points
 * by ICU's Unicode properties. Size suffixes are stripped by one backward scan from the end of the
 * text. The scan returns the text unchanged as soon as any part of the pattern fails to match.
 */
#include "DorvCore/syncdoc/DeviceText.h"

#include <unicode/uchar.h>
#include <unicode/unistr.h>

namespace dorv::DeviceText {

std::u32string decode(std::string_view utf8) {
    icu::UnicodeString units = icu::UnicodeString::fromUTF8(icu::StringPiece(utf8.data(), int32_t(utf8.size())));
    std::u32string out;
    out.reserve(std::size_t(units.length()));
    // char32At gives the whole code point at a lead surrogate, and U16_LENGTH steps one or two
    // units, so a surrogate pair becomes a single entry.
    for (int32_t i = 0; i < units.length();) {
        UChar32 c = units.char32At(i);
        out.push_back(char32_t(c));
        i += U16_LENGTH(c);
    }
    return out;
}

std::string encode(std::u32string_view text) {
    icu::UnicodeString units;
    for (char32_t c : text)
        units.append(UChar32(c));
    std::string out;
    units.toUTF8String(out);
    return out;
}

bool isSpace(char32_t c) {
    return u_isUWhiteSpace(UChar32(c));
}

bool isDigit(char32_t c) {
    return u_isdigit(UChar32(c));
}

std::u32string withoutSizeSuffix(std::u32string_view text) {
    std::size_t end = text.size();
    while (end > 0 && isSpace(text[end - 1]))
        --end;
    if (end == 0 || text[end - 1] != U')')
        return std::u32string(text);
    std::size_t p = end - 1;
    // The rate run ([\d.,]+) after an at sign, or else the height's digits.
    std::size_t runEnd = p;
    // This collects "59.94" in the example, stopping at the at sign.
    while (p > 0 && (isDigit(text[p - 1]) || text[p - 1] == U'.' || text[p - 1] == U','))
        --p;
    if (p == runEnd)
        return std::u32string(text);
    if (p > 0 && text[p - 1] == U'@') {
        --p; // the at sign; the height's digits come before it
        runEnd = p;
        while (p > 0 && isDigit(text[p - 1]))
            --p;
        if (p == runEnd)
            return std::u32string(text);
    } else {
        // Without an at sign the run must hold only digits, so "(1920x10.80)" stays as it is.
        for (std::size_t i = p; i < runEnd; ++i)
            if (!isDigit(text[i]))
                return std::u32string(text);
    }
    if (p == 0 || text[p - 1] != U'x')
        return std::u32string(text);
    --p;
    std::size_t widthEnd = p;
    while (p > 0 && isDigit(text[p - 1]))
        --p;
    if (p == widthEnd || p == 0 || text[p - 1] != U'(')
        return std::u32string(text);
    --p;
    while (p > 0 && isSpace(text[p - 1]))
        --p;
    // The spaces before the opening parenthesis go too, so the example yields "Cam".
    return std::u32string(text.substr(0, p));
}

} // namespace dorv::DeviceText
