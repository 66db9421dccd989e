/*
 * Decodes and encodes UTF-8 one code point at a time, and builds blank trimming,
 * locale-independent number parsing and case-blind comparison on that. trimBlanks runs
 * nextCodePoint from both ends, and parseDouble reads through one cached C locale.
 * equalsIgnoringCase compares pure ASCII directly and hands anything else to ICU case folding.
 */
#include "DorvCore/util/DotNetText.h"

#include <unicode/uchar.h>
#include <unicode/unistr.h>

#include <charconv>
#include <clocale>
#include <cstdlib>
#include <locale.h>

namespace dorv::DotNetText {

char32_t nextCodePoint(std::string_view bytes, std::size_t &index) {
    constexpr char32_t replacement = 0xFFFD;
    const auto byteAt = [&](std::size_t i) { return static_cast<unsigned char>(bytes[i]); };
    unsigned char lead = byteAt(index);
    if (lead < 0x80) {
        ++index;
        return lead;
    }
    int length;
    char32_t cp;
    // Narrowing the second byte's range per lead rejects overlong forms, surrogates and values
    // above U+10FFFF: E0 needs A0..BF, ED needs 80..9F, F0 needs 90..BF and F4 needs 80..8F.
    unsigned char low = 0x80, high = 0xBF; // allowed range of the second byte
    // C0 and C1 are left out because they could only start overlong two-byte forms.
    if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2;
        cp = lead & 0x1F;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3;
        cp = lead & 0x0F;
        if (lead == 0xE0)
            low = 0xA0;
        else if (lead == 0xED)
            high = 0x9F; // no surrogates
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4;
        cp = lead & 0x07;
        if (lead == 0xF0)
            low = 0x90;
        else if (lead == 0xF4)
            high = 0x8F;
    } else {
        // A stray continuation byte, or a lead of C0, C1 or F5..FF, costs exactly one byte.
        ++index;
        return replacement;
    }
    std::size_t i = index + 1;
    for (int k = 1; k < length; ++k, ++i) {
        if (i >= bytes.size()) {
            // A sequence cut off by the end of the text leaves index at the end.
            index = i;
            return replacement;
        }
        unsigned char b = byteAt(i);
        // For E2 82 41, E2 asks for three bytes, 82 passes and 41 fails, so index stops at 41,
        // which is then read as 'A'.
        unsigned char lo = k == 1 ? low : 0x80, hi = k == 1 ? high : 0xBF;
        if (b < lo || b > hi) {
            index = i; // the maximal well-formed prefix is replaced; this byte starts afresh
            return replacement;
        }
        cp = (cp << 6) | (b & 0x3F);
    }
    index = i;
    return cp;
}

void appendUtf8(char32_t cp, std::string &output) {
    if (cp < 0x80) {
        output.push_back(char(cp));
    } else if (cp < 0x800) {
        // U+00E9 is below 0x800 and gives C3 A9.
        output.push_back(char(0xC0 | (cp >> 6)));
        output.push_back(char(0x80 | (cp & 0x3F)));
    } else if (cp < 0x10000) {
        output.push_back(char(0xE0 | (cp >> 12)));
        output.push_back(char(0x80 | ((cp >> 6) & 0x3F)));
        output.push_back(char(0x80 | (cp & 0x3F)));
    } else {
        output.push_back(char(0xF0 | (cp >> 18)));
        output.push_back(char(0x80 | ((cp >> 12) & 0x3F)));
        output.push_back(char(0x80 | ((cp >> 6) & 0x3F)));
        output.push_back(char(0x80 | (cp & 0x3F)));
    }
}

bool isBlank(char32_t cp) {
    switch (cp) {
    case 0x09:
    case 0x20:
    case 0xA0:
    case 0x1680:
    case 0x202F:
    case 0x205F:
    case 0x3000:
        return true;
    default:
        // U+2000..U+200A are the spaces from en quad to hair space.
        return cp >= 0x2000 && cp <= 0x200A;
    }
}

std::string_view trimBlanks(std::string_view text) {
    std::size_t begin = 0;
    while (begin < text.size()) {
        std::size_t next = begin;
        if (!isBlank(nextCodePoint(text, next)))
            break;
        begin = next;
    }
    std::size_t end = text.size();
    while (end > begin) {
        // Step back to the start of the last code point (at most four bytes back).
        std::size_t start = end - 1;
        // Stops at the first byte that is not a continuation byte, at begin, or three bytes back,
        // so the lead of a valid code point is reached.
        while (start > begin && end - start < 4 && (static_cast<unsigned char>(text[start]) & 0xC0) == 0x80)
            --start;
        std::size_t probe = start;
        char32_t cp = nextCodePoint(text, probe);
        // For 61 C2 A0, start steps back to C2, which decodes to U+00A0 and ends exactly at end,
        // so end moves to 1. An ill-formed tail decodes short of end and stops the trimming.
        if (probe != end || !isBlank(cp))
            break;
        end = start;
    }
    return text.substr(begin, end - begin);
}

namespace {
locale_t cLocale() {
    // Built once on the first call and kept for the process, so strtod_l reads '.' as the decimal
    // point whatever the process locale.
    static const locale_t locale = newlocale(LC_ALL_MASK, "C", locale_t(nullptr));
    return locale;
}
} // namespace

std::optional<double> parseDouble(std::string_view text) {
    if (text.empty())
        return std::nullopt;
    // strtod_l would skip leading whitespace, so a leading blank is refused here to make the text
    // count as a whole.
    switch (text.front()) {
    case '\0':
    case '\t':
    case '\n':
    case '\v':
    case '\f':
    case '\r':
    case ' ':
        return std::nullopt;
    default:
        break;
    }
    std::string copy(text); // strtod needs a terminated text; an inner NUL stops it early and fails
    char *end = nullptr;
    double value = strtod_l(copy.c_str(), &end, cLocale());
    // Text left unread, as in "1.5x", fails.
    if (end != copy.c_str() + copy.size())
        return std::nullopt;
    return value;
}

std::optional<std::int64_t> parseInt(std::string_view text) {
    std::size_t start = 0;
    bool negative = false;
    if (!text.empty() && (text[0] == '+' || text[0] == '-')) {
        negative = text[0] == '-';
        start = 1;
    }
    if (start == text.size())
        return std::nullopt;
    // Only digits may follow the sign, so "+-1", " 1" and "1 " fail before from_chars is reached.
    for (std::size_t i = start; i < text.size(); ++i)
        if (text[i] < '0' || text[i] > '9')
            return std::nullopt;
    // Read the magnitude as unsigned so that the most negative value is in range.
    std::uint64_t magnitude = 0;
    // A magnitude beyond 2^64 - 1 makes from_chars report out of range, which fails.
    auto [end, error] = std::from_chars(text.data() + start, text.data() + text.size(), magnitude);
    if (error != std::errc() || end != text.data() + text.size())
        return std::nullopt;
    constexpr std::uint64_t maxPositive = std::uint64_t(INT64_MAX);
    if (negative) {
        if (magnitude > maxPositive + 1)
            return std::nullopt;
        // -9223372036854775808 gives magnitude 2^63, which cannot be negated as int64, so
        // INT64_MIN is returned directly.
        return magnitude == maxPositive + 1 ? INT64_MIN : -std::int64_t(magnitude);
    }
    if (magnitude > maxPositive)
        return std::nullopt;
    return std::int64_t(magnitude);
}

bool equalsIgnoringCase(std::string_view a, std::string_view b) {
    bool ascii = true;
    for (char c : a)
        ascii = ascii && static_cast<unsigned char>(c) < 0x80;
    for (char c : b)
        ascii = ascii && static_cast<unsigned char>(c) < 0x80;
    if (ascii) {
        if (a.size() != b.size())
            return false;
        for (std::size_t i = 0; i < a.size(); ++i) {
            char x = a[i], y = b[i];
            if (x >= 'A' && x <= 'Z')
                x = char(x - 'A' + 'a');
            if (y >= 'A' && y <= 'Z')
                y = char(y - 'A' + 'a');
            if (x != y)
                return false;
        }
        return true;
    }
    // Lengths are not compared on this path, because case folding may change them.
    auto left = icu::UnicodeString::fromUTF8(icu::StringPiece(a.data(), int32_t(a.size())));
    auto right = icu::UnicodeString::fromUTF8(icu::StringPiece(b.data(), int32_t(b.size())));
    return left.caseCompare(right, U_FOLD_CASE_DEFAULT) == 0;
}

} // namespace dorv::DotNetText
