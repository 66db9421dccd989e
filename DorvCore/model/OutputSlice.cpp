#include "DorvCore/model/OutputSlice.h"

#include "DorvCore/json/DotNetJson.h"

namespace dorv {
namespace {

// The record's keys, in written order.
namespace K {
constexpr std::string_view id = "Id";
constexpr std::string_view name = "Name";
constexpr std::string_view enabled = "Enabled";
constexpr std::string_view inX = "InX";
constexpr std::string_view inY = "InY";
constexpr std::string_view inW = "InW";
constexpr std::string_view inH = "InH";
constexpr std::string_view outX = "OutX";
constexpr std::string_view outY = "OutY";
constexpr std::string_view outW = "OutW";
constexpr std::string_view outH = "OutH";
constexpr std::string_view rotation = "Rotation";
constexpr std::string_view flipH = "FlipH";
constexpr std::string_view flipV = "FlipV";
} // namespace K

} // namespace

OutputSlice OutputSlice::fromJson(const Json &value) {
    JsonReader in(value);
    OutputSlice slice;
    if (auto id = in.uuid(K::id))
        slice.id = *id;
    slice.name = in.optionalString(K::name);
    slice.enabled = in.readBool(K::enabled, true);
    slice.inX = in.readInt(K::inX, 0);
    slice.inY = in.readInt(K::inY, 0);
    slice.inW = in.readInt(K::inW, 0);
    slice.inH = in.readInt(K::inH, 0);
    slice.outX = in.optional<std::int64_t>(K::outX);
    slice.outY = in.optional<std::int64_t>(K::outY);
    slice.outW = in.optional<std::int64_t>(K::outW);
    slice.outH = in.optional<std::int64_t>(K::outH);
    slice.rotation = in.readInt(K::rotation, 0);
    slice.flipH = in.readBool(K::flipH, false);
    slice.flipV = in.readBool(K::flipV, false);
    return slice;
}

void OutputSlice::toJson(JsonWriter &out) const {
    const bool skip = out.skipNulls();
    out.encodeUUID(K::id, id, skip);
    out.encodeMaybe(K::name, name, skip);
    out.encode(K::enabled, enabled);
    out.encode(K::inX, inX);
    out.encode(K::inY, inY);
    out.encode(K::inW, inW);
    out.encode(K::inH, inH);
    out.encodeMaybe(K::outX, outX, skip);
    out.encodeMaybe(K::outY, outY, skip);
    out.encodeMaybe(K::outW, outW, skip);
    out.encodeMaybe(K::outH, outH, skip);
    out.encode(K::rotation, rotation);
    out.encode(K::flipH, flipH);
    out.encode(K::flipV, flipV);
}

} // namespace dorv
