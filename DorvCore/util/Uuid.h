#pragma once
#include <array>
#include <compare>
#include <cstddef>
#include <cstdint>
#include <cstring>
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

    auto operator<=>(const Uuid &) const = default;
    bool operator==(const Uuid &) const = default;
};

} // namespace dorv

// Grid passes hash tens of thousands of identifiers per call, so the hash works on the two 64-bit halves
// at once: the second half is multiplied into the first and the sum goes through a 64-bit finaliser, so
// ids that differ in either half (or only in the order of the halves) spread over every bit.
template <> struct std::hash<dorv::Uuid> {
    std::size_t operator()(const dorv::Uuid &id) const noexcept {
        std::uint64_t high, low;
        std::memcpy(&high, id.bytes.data(), 8);
        std::memcpy(&low, id.bytes.data() + 8, 8);
        std::uint64_t h = high + low * 0x9e3779b97f4a7c15ull;
        h ^= h >> 33;
        h *= 0xff51afd7ed558ccdull;
        h ^= h >> 33;
        h *= 0xc4ceb9fe1a85ec53ull;
        h ^= h >> 33;
        return std::size_t(h);
    }
};
