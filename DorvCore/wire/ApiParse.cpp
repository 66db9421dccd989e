/*
 * Parses control-request parameters without locale or exceptions. Numbers are checked against a
 * strict grammar by hand before conversion. Identifiers are reshaped into the hyphenated form that
 * Uuid::parse accepts. Names are matched case-insensitively one unit at a time, and option uses
 * that match to map free text onto an allowed spelling. sameName converts both sides with utf16
 * and compares differing units through fold, which asks ICU for a one-unit upper case.
 */
#include "DorvCore/wire/ApiParse.h"

#include "DorvCore/util/TextTrim.h"
#include "DorvCore/wire/Utf8Scan.h"

#include <unicode/uchar.h>
#include <unicode/ustring.h>

#include <charconv>
#include <cmath>

namespace dorv::ApiParse {

namespace {

bool isDigit(char c) {
    return c >= '0' && c <= '9';
}
bool isHex(char c) {
    return isDigit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}

// The text as UTF-16 code units; invalid UTF-8 is repaired first, as a platform string would hold it.
std::u16string utf16(std::string_view text) {
    const std::string valid = Utf8Scan::repaired(text);
    std::u16string units;
    units.reserve(valid.size());
    for (std::size_t index = 0; index < valid.size();) {
        const char32_t scalar = Utf8Scan::next(valid, index);
        // A scalar above the BMP becomes a surrogate pair: U+1F600 gives v = 0xF600, so the units
        // are 0xD83D and then 0xDE00.
        if (scalar >= 0x10000) {
            const char32_t v = scalar - 0x10000;
            units.push_back(static_cast<char16_t>(0xD800 + (v >> 10)));
            units.push_back(static_cast<char16_t>(0xDC00 + (v & 0x3FF)));
        } else {
            units.push_back(static_cast<char16_t>(scalar));
        }
    }
    return units;
}

// One unit folded to upper case by the rule of sameName.
char16_t fold(char16_t unit) {
    if (unit >= u'a' && unit <= u'z')
        return static_cast<char16_t>(unit - u'a' + u'A');
    // Other ASCII units and surrogate halves stay as they are, so only non-ASCII BMP units reach
    // ICU.
    if (unit < 0x80 || (unit >= 0xD800 && unit <= 0xDFFF))
        return unit;
    // The full mapping (root locale): "ß" maps to "SS" and so stays as it is.
    UChar source[1] = {static_cast<UChar>(unit)};
    UChar upper[8];
    UErrorCode status = U_ZERO_ERROR;
    const int32_t length = u_strToUpper(upper, 8, source, 1, "", &status);
    // A failure, a result of more than one unit, or a surrogate result leaves the unit unchanged,
    // so such characters compare only by exact equality.
    if (U_FAILURE(status) || length != 1 || U16_IS_SURROGATE(upper[0]))
        return unit;
    return static_cast<char16_t>(upper[0]);
}

} // namespace

std::string trim(std::string_view text) {
    return std::string(TextTrim::ascii(text, TextTrim::asciiWhitespace));
}

std::optional<std::int32_t> int32(std::string_view text) {
    if (text.empty())
        return std::nullopt;
    bool negative = false;
    std::size_t index = 0;
    if (text[0] == '+' || text[0] == '-') {
        negative = text[0] == '-';
        index = 1;
    }
    if (index == text.size())
        return std::nullopt;
    // A negative value may reach 2147483648 so that "-2147483648" parses. Checking after every
    // digit keeps the value small however long the text is, and it rejects "2147483648".
    const std::int64_t limit = negative ? 2147483648LL : 2147483647LL;
    std::int64_t value = 0;
    for (; index < text.size(); ++index) {
        if (!isDigit(text[index]))
            return std::nullopt;
        value = value * 10 + (text[index] - '0');
        if (value > limit)
            return std::nullopt;
    }
    return static_cast<std::int32_t>(negative ? -value : value);
}

std::optional<double> number(std::optional<std::string_view> text) {
    if (!text)
        return std::nullopt;
    const std::string trimmed = trim(*text);
    std::string_view s = trimmed;
    bool negative = false;
    if (!s.empty() && (s[0] == '+' || s[0] == '-')) {
        negative = s[0] == '-';
        s.remove_prefix(1);
    }
    std::size_t index = 0;
    while (index < s.size() && isDigit(s[index]))
        ++index;
    const std::size_t integerDigits = index;
    // At least one integer digit is required, which refuses "", "-" and ".5".
    if (integerDigits == 0)
        return std::nullopt;
    // An integer part made only of zeros means the value is below 1, so an out-of-range result
    // from from_chars can then only be an underflow.
    bool allZero = s.substr(0, integerDigits).find_first_not_of('0') == std::string_view::npos;
    if (index < s.size()) {
        if (s[index] != '.')
            return std::nullopt;
        const std::size_t fractionStart = ++index;
        while (index < s.size() && isDigit(s[index]))
            ++index;
        // A point needs digits after it and must end the text, which refuses "5." and "5.2x".
        if (index == fractionStart || index != s.size())
            return std::nullopt;
    }
    double value = 0;
    // The sign has already been removed, so from_chars sees only digits and at most one point; the
    // sign is applied at the end.
    const auto [end, error] = std::from_chars(s.data(), s.data() + s.size(), value, std::chars_format::fixed);
    if (error == std::errc::result_out_of_range) {
        // Too small to represent rounds to zero; too large is not finite and refused.
        if (!allZero)
            return std::nullopt;
        value = 0;
    } else if (error != std::errc() || end != s.data() + s.size() || !std::isfinite(value)) {
        return std::nullopt;
    }
    return negative ? -value : value;
}

std::optional<Uuid> guid(std::string_view text) {
    switch (text.size()) {
    case 38: {
        const char open = text.front(), close = text.back();
        // The brackets must pair up, so "{...)" is refused; Uuid::parse still checks the hyphens
        // of the 36 characters inside.
        if (!((open == '(' && close == ')') || (open == '{' && close == '}')))
            return std::nullopt;
        return Uuid::parse(text.substr(1, 36));
    }
    case 36:
        return Uuid::parse(text);
    case 32: {
        std::string hyphenated;
        hyphenated.reserve(36);
        for (std::size_t i = 0; i < 32; ++i) {
            if (!isHex(text[i]))
                return std::nullopt;
            // Hyphens are inserted before digits 8, 12, 16 and 20, giving the 8-4-4-4-12 layout
            // that Uuid::parse requires.
            if (i == 8 || i == 12 || i == 16 || i == 20)
                hyphenated.push_back('-');
            hyphenated.push_back(text[i]);
        }
        return Uuid::parse(hyphenated);
    }
    default:
        return std::nullopt;
    }
}

bool sameName(std::string_view a, std::string_view b) {
    // Byte-equal texts match without any conversion.
    if (a == b)
        return true;
    const std::u16string left = utf16(a), right = utf16(b);
    // fold maps one unit to one unit, so texts of different UTF-16 length can never match.
    if (left.size() != right.size())
        return false;
    for (std::size_t i = 0; i < left.size(); ++i) {
        // Example: "é" and "É" are one unit each and fold to the same unit, so they match.
        if (left[i] != right[i] && fold(left[i]) != fold(right[i]))
            return false;
    }
    return true;
}

std::optional<std::string> option(std::optional<std::string_view> text, const std::vector<std::string> &allowed) {
    if (!text)
        return std::nullopt;
    const std::string trimmed = trim(*text);
    for (const auto &entry : allowed) {
        // The first matching entry wins and is returned as spelled in the list, so " cut " against
        // {"Cut"} gives "Cut".
        if (sameName(trimmed, entry))
            return entry;
    }
    return std::nullopt;
}

} // namespace dorv::ApiParse
