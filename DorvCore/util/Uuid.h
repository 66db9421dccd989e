#pragma once
#include <array>
#include <compare>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace dorv {

// A 128-bit identifier. The all-zero value is the "nil" identifier that tolerant readers fall back to.
struct Uuid {
    std::array<std::uint8_t, 16> bytes{};

    // A new random (version 4) identifier.
    static Uuid random();
    // The 36-character 8-4-4-4-12 hexadecimal form, either letter case, nothing else around it.
    static std::optional<Uuid> parse(std::string_view text);
    // The 36-character form in lower case.
    std::string toString() const;
    // The 36-character form in upper case (the other edition writes some identifiers so).
    std::string toUpperString() const;
    bool isNil() const;

    auto operator<=>(const Uuid&) const = default;
    bool operator==(const Uuid&) const = default;
};

} // namespace dorv

template <>
struct std::hash<dorv::Uuid> {
    std::size_t operator()(const dorv::Uuid& id) const noexcept;
};
