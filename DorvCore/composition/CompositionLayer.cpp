/*
 * Reads and writes the grid's cell, layer and on-air records in their JSON form, and makes
 * independent copies by a round trip through that form with GridJson::copyOf. Reading fills each
 * missing or unreadable key with the default named in its call, so a partly bad record still
 * loads. Writing always emits every field of a layer and of an on-air record. A cell's optional
 * overrides are either left out or written as null, according to the writer's skipNulls setting.
 */
#include "DorvCore/composition/CompositionLayer.h"

#include "DorvCore/composition/GridJson.h"
#include "DorvCore/json/DotNetJson.h"

namespace dorv {

// ---- CompositionCell ----

std::shared_ptr<CompositionCell> CompositionCell::copy() const {
    // The copy goes through toJson and fromJson, so a field added to the struct must be written
    // and read below to survive a copy.
    return std::make_shared<CompositionCell>(GridJson::copyOf(*this));
}

CompositionCell CompositionCell::fromJson(const Json &value) {
    JsonReader in(value);
    CompositionCell cell;
    // ColumnId is read through GridJson::referenceId, unlike the other ids. A missing or
    // unreadable id leaves the all-zero Uuid.
    cell.columnId = GridJson::referenceId(in, "ColumnId").value_or(Uuid{});
    cell.itemId = in.uuid("ItemId").value_or(Uuid{});
    cell.name = in.optionalString("Name");
    cell.color = in.optionalString("Color");
    cell.playMode = in.optionalString("PlayMode");
    cell.trigger = in.optionalString("Trigger");
    cell.autopilot = in.optionalString("Autopilot");
    cell.autopilotWhen = in.optionalString("AutopilotWhen");
    // A whole JSON number only (3 and 3.0); no text, no fraction.
    cell.autopilotAfter = in.optional<std::int64_t>("AutopilotAfter");
    cell.geometry = in.optional<InputGeometry>("Geometry");
    // A JSON number or one of the texts of the non-finite values; any other text is no override.
    cell.volume = in.optional<double>("Volume");
    cell.mute = in.optional<bool>("Mute");
    return cell;
}

// Both ids are always written, even when all-zero. Each absent override is dropped when the writer
// skips nulls and written as null otherwise.
void CompositionCell::toJson(JsonWriter &out) const {
    bool skip = out.skipNulls();
    out.encodeUUID("ColumnId", columnId, false);
    out.encodeUUID("ItemId", itemId, false);
    out.encodeMaybe("Name", name, skip);
    out.encodeMaybe("Color", color, skip);
    out.encodeMaybe("PlayMode", playMode, skip);
    out.encodeMaybe("Trigger", trigger, skip);
    out.encodeMaybe("Autopilot", autopilot, skip);
    out.encodeMaybe("AutopilotWhen", autopilotWhen, skip);
    out.encodeMaybe("AutopilotAfter", autopilotAfter, skip);
    out.encodeMaybe("Geometry", geometry, skip);
    // Volume goes through encodeDouble instead of encodeMaybe, but keeps the same absent-or-null
    // choice as the other overrides.
    if (volume)
        out.encodeDouble("Volume", *volume);
    else if (!skip)
        out.encodeNull("Volume");
    out.encodeMaybe("Mute", mute, skip);
}

// ---- CompositionLayer ----

std::shared_ptr<CompositionLayer> CompositionLayer::copy() const {
    return std::make_shared<CompositionLayer>(GridJson::copyOf(*this));
}

CompositionLayer CompositionLayer::fromJson(const Json &value) {
    JsonReader in(value);
    CompositionLayer layer;
    // Without a readable Id the layer keeps the random id drawn by the member initializer, so the
    // same id-less record read twice gives two different ids.
    if (auto id = in.uuid("Id"))
        layer.id = *id;
    layer.name = in.readString("Name");
    // These read defaults repeat the member initializers, so a missing key reads the same as in a
    // newly made layer.
    layer.opacity = in.readDouble("Opacity", 1.0);
    layer.volume = in.readDouble("Volume", 1.0);
    layer.blend = in.readString("Blend", "Alpha");
    layer.bypass = in.readBool("Bypass", false);
    layer.solo = in.readBool("Solo", false);
    layer.locked = in.readBool("Locked", false);
    layer.ignoreColumnTrigger = in.readBool("IgnoreColumnTrigger", false);
    layer.transition = in.readString("Transition", "Fade");
    layer.transitionMs = in.readInt("TransitionMs", 500);
    layer.autopilot = in.readString("Autopilot", "Off");
    layer.autopilotWhen = in.readString("AutopilotWhen", "End");
    layer.autopilotAfter = in.readInt("AutopilotAfter", 1);
    bool present = false;
    // Unreadable elements of Cells are skipped and counted into droppedOnRead, which toJson does
    // not write back.
    layer.cells = GridJson::sharedList<CompositionCell>(in, "Cells", present, layer.droppedOnRead);
    return layer;
}

void CompositionLayer::toJson(JsonWriter &out) const {
    out.encodeUUID("Id", id, false);
    out.encode("Name", name);
    out.encodeDouble("Opacity", opacity);
    out.encodeDouble("Volume", volume);
    out.encode("Blend", blend);
    out.encode("Bypass", bypass);
    out.encode("Solo", solo);
    out.encode("Locked", locked);
    out.encode("IgnoreColumnTrigger", ignoreColumnTrigger);
    out.encode("Transition", transition);
    out.encode("TransitionMs", transitionMs);
    out.encode("Autopilot", autopilot);
    out.encode("AutopilotWhen", autopilotWhen);
    out.encode("AutopilotAfter", autopilotAfter);
    GridJson::writeSharedList(out, "Cells", cells);
}

// ---- CompositionOnAirLayer ----

CompositionOnAirLayer CompositionOnAirLayer::fromJson(const Json &value) {
    JsonReader in(value);
    CompositionOnAirLayer record;
    // A missing LayerId or ColumnId reads as the all-zero Uuid rather than failing, and a missing
    // PositionMs reads as 0.
    record.layerId = in.uuid("LayerId").value_or(Uuid{});
    record.columnId = in.uuid("ColumnId").value_or(Uuid{});
    record.positionMs = in.readDouble("PositionMs", 0);
    return record;
}

void CompositionOnAirLayer::toJson(JsonWriter &out) const {
    out.encodeUUID("LayerId", layerId, false);
    out.encodeUUID("ColumnId", columnId, false);
    out.encodeDouble("PositionMs", positionMs);
}

} // namespace dorv
