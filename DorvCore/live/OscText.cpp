/*
 * Renders OSC values and messages as one line of text. line() joins the address, the tag string
 * and each non-empty value(), and value() picks the form by kind. Floats and doubles go through
 * millionths(), which falls back to the raw bits from hexBits() when a fixed-point reading cannot
 * hold the number.
 */
#include "DorvCore/live/OscText.h"

#include <bit>
#include <charconv>
#include <cmath>
#include <cstdint>

namespace dorv::OscText {

namespace {

template <typename Int> std::string decimal(Int value) {
    // 24 characters hold any 64-bit integer in decimal, the longest being the 20 of the most
    // negative value, so to_chars cannot run out of room.
    char buffer[24];
    auto result = std::to_chars(buffer, buffer + sizeof buffer, value);
    return std::string(buffer, result.ptr);
}

std::string hexBits(std::uint64_t bits, int digits) {
    static constexpr char hex[] = "0123456789ABCDEF";
    std::string text = "0x";
    for (int shift = (digits - 1) * 4; shift >= 0; shift -= 4)
        text.push_back(hex[(bits >> shift) & 15]);
    return text;
}

// `wide` is the value widened to double; the raw bits are those of the value as held.
std::string millionths(double wide, std::uint64_t bits, int hexDigits) {
    // The 1e9 bound keeps wide * 1e6 below 1e15, well inside int64, so the cast below is defined.
    if (!std::isfinite(wide) || std::fabs(wide) >= 1e9)
        return hexBits(bits, hexDigits);
    // Adding 0.5 before floor rounds halves upward. -0.25 gives -250000 and prints "-0.250000",
    // while -0.0000001 gives floor(0.4) = 0 and prints "0.000000" without a sign.
    const auto r = static_cast<std::int64_t>(std::floor(wide * 1000000.0 + 0.5));
    const std::uint64_t magnitude = r < 0 ? std::uint64_t(-r) : std::uint64_t(r);
    std::string text = r < 0 ? "-" : "";
    text += decimal(magnitude / 1000000);
    text += '.';
    const std::string fraction = decimal(magnitude % 1000000);
    // Left-pads the fraction to six digits: 0.05 is 50000 millionths and prints "0.050000".
    text.append(6 - fraction.size(), '0');
    text += fraction;
    return text;
}

} // namespace

std::string number(float value) {
    return millionths(double(value), std::bit_cast<std::uint32_t>(value), 8);
}

std::string number(double value) {
    return millionths(value, std::bit_cast<std::uint64_t>(value), 16);
}

std::string value(const OscValue &value) {
    const auto &payload = value.payload();
    switch (value.kind()) {
    case OscValue::Kind::Int:
        return decimal(std::get<0>(payload));
    case OscValue::Kind::Int64:
        return decimal(std::get<5>(payload));
    case OscValue::Kind::Float:
        return number(std::get<1>(payload));
    case OscValue::Kind::Double:
        return number(std::get<6>(payload));
    case OscValue::Kind::String: {
        std::string text = "\"";
        for (char c : std::get<2>(payload)) {
            // Only backslash and the double quote are escaped; every other byte, control
            // characters included, goes out as held.
            if (c == '\\' || c == '"')
                text.push_back('\\');
            text.push_back(c);
        }
        text.push_back('"');
        return text;
    }
    case OscValue::Kind::Blob: {
        static constexpr char hex[] = "0123456789ABCDEF";
        std::string text = "0x";
        for (std::uint8_t byte : std::get<3>(payload)) {
            text.push_back(hex[byte >> 4]);
            text.push_back(hex[byte & 15]);
        }
        return text;
    }
    case OscValue::Kind::Bool:
    case OscValue::Kind::Null:
        break;
    }
    return {};
}

std::string line(const OscMessage &message) {
    std::string text = message.address;
    text += ' ';
    text += message.tags();
    for (const auto &arg : message.args) {
        std::string part = value(arg);
        // Bools and nulls add nothing after the tags: Bool true then Int 3 at "/x" gives "/x ,Ti
        // 3".
        if (!part.empty()) {
            text += ' ';
            text += part;
        }
    }
    return text;
}

} // namespace dorv::OscText
