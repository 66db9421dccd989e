/*
 * Converts one `OutputSlice` to and from a JSON object. When reading, every missing key falls back
 * on its own default: enabled on, zero rectangle, no rotation or flips, and the four destination
 * fields absent. Writing always emits the plain fields, while the name, the identifier and the
 * destination fields follow the writer's null-skipping setting.
 */
#include "DorvCore/model/OutputSlice.h"

#include "DorvCore/json/DotNetJson.h"

namespace dorv {
namespace {

// The record's keys, in written order.
namespace OutputSliceKey {
// These are the stored key names; renaming one stops older files from reading that key.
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
} // namespace OutputSliceKey

} // namespace

OutputSlice OutputSlice::fromJson(const Json &value) {
    JsonReader in(value);
    OutputSlice slice;
    // Without a readable identifier, the slice keeps the random one from its member initialiser,
    // so reading the same identifier-less record twice yields two different identifiers.
    if (auto id = in.uuid(OutputSliceKey::id))
        slice.id = *id;
    slice.name = in.optionalString(OutputSliceKey::name);
    slice.enabled = in.readBool(OutputSliceKey::enabled, true);
    slice.inX = in.readInt(OutputSliceKey::inX, 0);
    slice.inY = in.readInt(OutputSliceKey::inY, 0);
    slice.inW = in.readInt(OutputSliceKey::inW, 0);
    slice.inH = in.readInt(OutputSliceKey::inH, 0);
    // Each destination field is read on its own, so a record with only some of them reads fine but
    // fails `hasOut` and is fitted automatically.
    slice.outX = in.optional<std::int64_t>(OutputSliceKey::outX);
    slice.outY = in.optional<std::int64_t>(OutputSliceKey::outY);
    slice.outW = in.optional<std::int64_t>(OutputSliceKey::outW);
    slice.outH = in.optional<std::int64_t>(OutputSliceKey::outH);
    // The rotation is stored as written; no rounding to a multiple of 90 happens here.
    slice.rotation = in.readInt(OutputSliceKey::rotation, 0);
    slice.flipH = in.readBool(OutputSliceKey::flipH, false);
    slice.flipV = in.readBool(OutputSliceKey::flipV, false);
    return slice;
}

void OutputSlice::toJson(JsonWriter &out) const {
    const bool skip = out.skipNulls();
    // The identifier is always present in memory, so the skip flag decides only how the writer
    // treats it.
    out.encodeUUID(OutputSliceKey::id, id, skip);
    out.encodeMaybe(OutputSliceKey::name, name, skip);
    out.encode(OutputSliceKey::enabled, enabled);
    out.encode(OutputSliceKey::inX, inX);
    out.encode(OutputSliceKey::inY, inY);
    out.encode(OutputSliceKey::inW, inW);
    out.encode(OutputSliceKey::inH, inH);
    out.encodeMaybe(OutputSliceKey::outX, outX, skip);
    out.encodeMaybe(OutputSliceKey::outY, outY, skip);
    out.encodeMaybe(OutputSliceKey::outW, outW, skip);
    out.encodeMaybe(OutputSliceKey::outH, outH, skip);
    out.encode(OutputSliceKey::rotation, rotation);
    out.encode(OutputSliceKey::flipH, flipH);
    out.encode(OutputSliceKey::flipV, flipV);
}

} // namespace dorv
