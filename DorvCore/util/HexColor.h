#pragma once
// Colours as the project stores them: texts "#AARRGGBB" (alpha first, also read by the other edition) or
// "#RRGGBB", read into four bytes for the painters, the compositor and the views. Only reads; the texts
// are kept as written. Pure functions.
#include <cstdint>
#include <optional>
#include <string_view>

namespace dorv::HexColor {

// Not premultiplied.
struct ARGB {
    std::uint8_t a = 0;
    std::uint8_t r = 0;
    std::uint8_t g = 0;
    std::uint8_t b = 0;
    bool operator==(const ARGB &) const = default;
};

// Blanks and tabs at either end are ignored (line breaks are not), then one optional "#", then exactly 8
// (AARRGGBB) or 6 (RRGGBB, opaque) hexadecimal digits.
std::optional<ARGB> parse(std::optional<std::string_view> text);
// `parse`, else one of the names black, white, red, lime, green, blue and transparent in any letter case.
std::optional<ARGB> parseAny(std::optional<std::string_view> text);

} // namespace dorv::HexColor
