/*
 * Decodes and encodes UTF-8 one scalar at a time. next decodes with replacement and append
 * encodes. isValid tests text with next, and repaired rebuilds invalid text by passing next's
 * results to append.
 */
#include "DorvCore/wire/Utf8Scan.h"

namespace dorv::Utf8Scan {

namespace {
constexpr char32_t replacement = 0xFFFD;

bool isContinuation(unsigned char byte) {
    return (byte & 0xC0) == 0x80;
}
} // namespace

// index must be below text.size(), because the lead byte is read without a check; every later byte
// is checked against the size.
char32_t next(std::string_view text, std::size_t &index) {
    const auto byte = [&](std::size_t at) { return static_cast<unsigned char>(text[at]); };
    const unsigned char lead = byte(index);
    if (lead < 0x80) {
        ++index;
        return lead;
    }
    std::size_t length;
    char32_t scalar;
    // Bounds of the second byte narrow the overlong and out-of-range forms (Unicode table 3-7);
    // surrogates (ED A0..BF) are let through on purpose, see the header.
    unsigned char low = 0x80, high = 0xBF;
    if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2;
        scalar = lead & 0x1F;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3;
        scalar = lead & 0x0F;
        if (lead == 0xE0)
            low = 0xA0;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4;
        scalar = lead & 0x07;
        if (lead == 0xF0)
            low = 0x90;
        if (lead == 0xF4)
            high = 0x8F;
    } else {
        ++index;
        return replacement;
    }
    std::size_t at = index + 1;
    for (std::size_t i = 1; i < length; ++i, ++at) {
        // On failure index is left on the offending byte, so only the valid prefix is consumed. E2
        // 82 followed by "A" consumes two bytes, and "A" is read next. E0 80 fails the second-byte
        // bound and consumes one byte; the 80 then gives its own U+FFFD.
        if (at >= text.size() || !isContinuation(byte(at)) || (i == 1 && (byte(at) < low || byte(at) > high))) {
            index = at;
            return replacement;
        }
        scalar = (scalar << 6) | (byte(at) & 0x3F);
    }
    index = at;
    return scalar;
}

void append(std::string &out, char32_t scalar) {
    // Values that cannot be UTF-8 scalars are written as U+FFFD.
    if ((scalar >= 0xD800 && scalar <= 0xDFFF) || scalar > 0x10FFFF)
        scalar = replacement;
    if (scalar < 0x80) {
        out.push_back(static_cast<char>(scalar));
    } else if (scalar < 0x800) {
        out.push_back(static_cast<char>(0xC0 | (scalar >> 6)));
        out.push_back(static_cast<char>(0x80 | (scalar & 0x3F)));
    } else if (scalar < 0x10000) {
        out.push_back(static_cast<char>(0xE0 | (scalar >> 12)));
        out.push_back(static_cast<char>(0x80 | ((scalar >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (scalar & 0x3F)));
    } else {
        out.push_back(static_cast<char>(0xF0 | (scalar >> 18)));
        out.push_back(static_cast<char>(0x80 | ((scalar >> 12) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | ((scalar >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (scalar & 0x3F)));
    }
}

bool isValid(std::string_view bytes) {
    std::size_t index = 0;
    while (index < bytes.size()) {
        if (static_cast<unsigned char>(bytes[index]) < 0x80) {
            ++index; // plain ASCII, the common case
            continue;
        }
        const std::size_t before = index;
        const char32_t scalar = next(bytes, index);
        // next returns encoded surrogates as their own value, so they are caught here and not by
        // the U+FFFD test below.
        if (scalar >= 0xD800 && scalar <= 0xDFFF)
            return false;
        // A genuine U+FFFD is three bytes EF BF BD; a replacement for bad input is anything else.
        if (scalar == replacement && bytes.substr(before, index - before) != "\xEF\xBF\xBD")
            return false;
    }
    return true;
}

std::string repaired(std::string_view bytes) {
    // Valid text is copied unchanged.
    if (isValid(bytes))
        return std::string(bytes);
    std::string out;
    out.reserve(bytes.size() + 8);
    std::size_t index = 0;
    while (index < bytes.size()) {
        const char32_t scalar = next(bytes, index);
        if (scalar >= 0xD800 && scalar <= 0xDFFF) {
            // ED A0..BF xx: each of the three bytes is an ill-formed part of its own.
            for (int i = 0; i < 3; ++i)
                append(out, replacement);
        } else {
            append(out, scalar);
        }
    }
    return out;
}

} // namespace dorv::Utf8Scan
