/*
 * Reads colour texts into four ARGB bytes. parse trims blanks and tabs, drops one leading '#',
 * accepts only 6 or 8 hex digits and packs them into one 32-bit word. parseAny tries parse first
 * and then a fixed table of seven names.
 */
#include "DorvCore/util/HexColor.h"

#include "DorvCore/util/HexDigit.h"
#include "DorvCore/util/TextTrim.h"

#include <array>
#include <utility>

namespace dorv::HexColor {

std::optional<ARGB> parse(std::optional<std::string_view> text) {
    if (!text)
        return std::nullopt;
    std::string_view rest = TextTrim::spacesAndTabs(*text);
    if (rest.empty())
        return std::nullopt;
    if (rest.front() == '#')
        rest.remove_prefix(1);
    if (rest.size() != 6 && rest.size() != 8)
        return std::nullopt;
    // Each digit shifts the word left by four bits, so "80FF0000" packs to 0x80FF0000 and gives
    // a=0x80, r=0xFF, g=0, b=0; eight digits exactly fill the 32 bits.
    std::uint32_t value = 0;
    for (char c : rest) {
        const int digit = hexDigitValue(c);
        if (digit < 0)
            return std::nullopt;
        value = value << 4 | std::uint32_t(digit);
    }
    // Six digits fill only the low 24 bits, so the alpha byte is forced to 0xFF: "#00FF00" becomes
    // 0xFF00FF00, opaque lime.
    if (rest.size() == 6)
        value |= 0xFF000000u;
    return ARGB{std::uint8_t(value >> 24), std::uint8_t(value >> 16), std::uint8_t(value >> 8), std::uint8_t(value)};
}

std::optional<ARGB> parseAny(std::optional<std::string_view> text) {
    if (const auto colour = parse(text))
        return colour;
    if (!text)
        return std::nullopt;
    // Names are compared with a trimmed, lowercased copy, so " Red\t" matches; transparent keeps
    // white channels with zero alpha.
    static constexpr std::array<std::pair<std::string_view, ARGB>, 7> names{{
        {"black", {255, 0, 0, 0}},
        {"white", {255, 255, 255, 255}},
        {"red", {255, 255, 0, 0}},
        {"lime", {255, 0, 255, 0}},
        {"green", {255, 0, 128, 0}},
        {"blue", {255, 0, 0, 255}},
        {"transparent", {0, 255, 255, 255}},
    }};
    const std::string lower = TextTrim::lowercased(TextTrim::spacesAndTabs(*text));
    for (const auto &[name, colour] : names)
        if (lower == name)
            return colour;
    return std::nullopt;
}

} // namespace dorv::HexColor
