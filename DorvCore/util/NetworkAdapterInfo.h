#pragma once
// A network adapter that a stream destination can be bound to, as the application's enumeration describes
// it, and the test that an address text can be handed to ffmpeg as an IPv4 address.
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace dorv {

struct NetworkAdapterInfo {
    std::string id;      // system interface name ("eth0"), unique within one enumeration
    std::string name;    // display name (the interface name when there is none)
    std::string address; // IPv4 address, dotted decimal
    bool hasGateway = false;

    // "name · address", followed by " · sem gateway" when no router is configured.
    std::string label() const;

    // Four dot-separated pieces of 1 to 3 ASCII digits, each at most 255 (leading zeros allowed).
    static bool isIPv4(std::optional<std::string_view> text);

    bool operator==(const NetworkAdapterInfo &) const = default;
};

} // namespace dorv

template <> struct std::hash<dorv::NetworkAdapterInfo> {
    std::size_t operator()(const dorv::NetworkAdapterInfo &info) const noexcept {
        std::size_t h = std::hash<std::string>()(info.id);
        h = h * 31 + std::hash<std::string>()(info.name);
        h = h * 31 + std::hash<std::string>()(info.address);
        return h * 31 + (info.hasGateway ? 1 : 0);
    }
};
