#pragma once
// How each device the master's project uses becomes a device of this computer, or no input at all: the
// operator's recorded decisions first (an exact one for the very use, then a general one for every use
// of the device), the automatic match second. Pure functions over what this computer offers.
#include "DorvCore/json/JsonFwd.h"
#include "DorvCore/syncdoc/ResourceRef.h"
#include "DorvCore/util/Uuid.h"

#include <array>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace dorv {

struct LocalCapture {
    std::string name; // display name
    std::string url;  // the address that opens the device in its default format
    std::vector<LocalCaptureFormat> formats;
};

struct LocalScreen {
    std::int64_t number = 0; // as shown to the operator
    std::int64_t x = 0;
    std::int64_t y = 0;
    std::int64_t width = 0;
    std::int64_t height = 0;
};

// What this computer offers; built by the application.
struct LocalResources {
    std::string platform;
    std::vector<LocalCapture> captures;
    std::vector<LocalScreen> screens;
    std::vector<std::string> ndiSources;
    bool ndiReady = false;
    std::vector<std::string> audioInputs;
};

enum class BindingChoice { map, noInput, keep };
template <> struct DotNetEnumNames<BindingChoice> {
    static constexpr std::array<std::string_view, 3> names{"Map", "NoInput", "Keep"};
};

// One decision of the operator for a device of one partner. With an item id it applies to exactly that
// use; without one, to every use of the same kind and remote device.
struct ResourceBinding {
    ResourceKind kind = ResourceKind::capture;
    std::optional<Uuid> itemId;
    std::optional<Uuid> layerId;
    std::optional<Uuid> inputId;
    std::string remote;
    std::optional<std::string> local;
    BindingChoice choice = BindingChoice::map;
    double decidedAt = 0; // seconds since 1970 UTC

    // Decided now.
    static ResourceBinding make(ResourceKind kind, std::optional<Uuid> itemId, std::optional<Uuid> layerId,
                                std::optional<Uuid> inputId, std::string remote, std::optional<std::string> local,
                                BindingChoice choice);

    bool operator==(const ResourceBinding &) const = default;

    // Key by key; a missing or unreadable "DecidedAt" is the time of reading. Throws JsonDecodeError only
    // when `value` is no object.
    static ResourceBinding fromJson(const Json &value);
    void toJson(JsonWriter &out) const;
};

// A device use that needs the operator; `blocking` holds up the slave's readiness.
struct SyncConflict {
    std::string id; // the use's scope
    ResourceRef ref;
    bool blocking = false;

    bool operator==(const SyncConflict &) const = default;
};

struct ResourceOption {
    std::string value;
    std::string label;

    bool operator==(const ResourceOption &) const = default;
};

namespace ResourceMatcher {

// The automatic local equivalent of one use.
ResourceResolution match(const ResourceRef &ref, const LocalResources &local);
// The local choices for one use, in the order of the local lists.
std::vector<ResourceOption> options(const ResourceRef &ref, const LocalResources &local);
// A device name reduced for comparison: trimmed, lower case, white-space runs as one space, a numeric
// index at the start of a parenthesised part and a trailing "#n" or "(n)" dropped.
std::string normalize(std::string_view name);
// The address of `capture` in the requested format, or its own address.
std::string urlWithFormat(const LocalCapture &capture, const RequestedFormat &format);

} // namespace ResourceMatcher

namespace ResourceResolver {

ResourceResolution resolve(const ResourceRef &ref, const std::vector<ResourceBinding> &bindings,
                           const LocalResources &local);

} // namespace ResourceResolver

} // namespace dorv
