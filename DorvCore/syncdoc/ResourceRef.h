#pragma once
// The vocabulary of devices shared between two computers: device addresses ("fmt://" + a format word +
// "?key=value&..."), one use of a device in the master's project, the states such a use can end in on
// this computer, and one capture format offered here. This edition writes "fmt://v4l2?video=<stable
// id>&name=<display name>" for its captures; screens keep the "gdigrab" form both other editions read;
// "avfoundation" and "dshow" addresses of the other editions are read. Texts only: nothing here opens a
// device.
#include "DorvCore/util/Uuid.h"

#include <array>
#include <map>
#include <optional>
#include <string>
#include <string_view>

namespace dorv {

class MediaItem;
class CompositeLayer;
template <typename E> struct DotNetEnumNames;

enum class ResourceKind { capture, screen, ndi, audioInput };
template <> struct DotNetEnumNames<ResourceKind> {
    static constexpr std::array<std::string_view, 4> names{"Capture", "Screen", "Ndi", "AudioInput"};
};

enum class ResourceState { same, mapped, noInput, unresolved, kept };
template <> struct DotNetEnumNames<ResourceState> {
    static constexpr std::array<std::string_view, 5> names{"Same", "Mapped", "NoInput", "Unresolved", "Kept"};
};

// One use of a device in the master's project.
struct ResourceRef {
    ResourceKind kind = ResourceKind::capture;
    Uuid itemId;                 // the all-zero id for audio inputs
    std::optional<Uuid> layerId; // when a composite layer uses the device
    std::optional<Uuid> inputId; // the mixer input, for audio inputs
    std::string remote;          // the master's address or name
    std::string label;           // the master's display name; for a screen "Monitor <number>"
    std::string itemName;        // the name of the input (or mixer input) that uses it

    bool operator==(const ResourceRef &) const = default;

    // "<Kind>|<item>|<layer>|<input>", identifiers in lower case with hyphens, absent ones empty.
    std::string scope() const;

    static ResourceKind kindOfItem(const MediaItem &item);
    // Reads the layer under its lock.
    static ResourceKind kindOfLayer(const CompositeLayer &layer);
};

struct ResourceResolution {
    ResourceState state = ResourceState::unresolved;
    std::optional<std::string> local;

    bool operator==(const ResourceResolution &) const = default;
};

struct LocalCaptureFormat {
    std::int64_t width = 0;
    std::int64_t height = 0;
    std::int64_t fps = 0;
    std::string url; // the address that opens the device in this format

    bool operator==(const LocalCaptureFormat &) const = default;
};

struct RequestedFormat {
    std::int64_t width = 0;
    std::int64_t height = 0;
    std::int64_t fps = 0;

    bool operator==(const RequestedFormat &) const = default;
};

// A parsed device address. Parsing accepts any text: one that is no device address has an empty format
// and no options.
struct DeviceUrl {
    std::string format;                         // lower case
    std::map<std::string, std::string> options; // keys lower case, values percent-decoded

    static DeviceUrl parse(std::string_view text);
    // The option of `key` (lower-cased before the lookup).
    std::optional<std::string> get(std::string_view key) const;
    // The capture format the address asks for; 0 for what it does not ask.
    RequestedFormat requestedFormat() const;
    // The device's human name, from the address or else from `label`.
    std::optional<std::string> deviceName(std::string_view label) const;

    // `text` without a trailing size group such as " (1920x1080@29.97)", trimmed of spaces and tabs.
    static std::string stripFormatSuffix(std::string_view text);
    static std::string screenUrl(std::int64_t x, std::int64_t y, std::int64_t width, std::int64_t height,
                                 std::int64_t fps, bool cursor);
    static bool isScreen(std::string_view text);
};

} // namespace dorv
