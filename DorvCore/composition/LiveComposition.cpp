/*
 * Converts the live sync records to and from JSON: one on-air layer's state, the whole live
 * composition with its layer list, and composition events with the layer starts they carry. Each
 * reader falls back to a default for a missing key, so a partial record still loads. The writers
 * use the same keys the readers read, writing optional identifiers only when present.
 */
#include "DorvCore/composition/LiveComposition.h"

#include "DorvCore/json/DotNetJson.h"

namespace dorv {

namespace {

// Absent optionals are never written in sync records, whatever the writer's null option says.
void writeId(JsonWriter &out, std::string_view key, const std::optional<Uuid> &id) {
    out.encodeUUID(key, id, true);
}

// A list whose elements are read one by one; an element that is no object is skipped.
template <typename T> std::vector<T> readList(const JsonReader &in, std::string_view key) {
    // A missing or unreadable list reads as empty.
    return in.list<T>(key).value_or(std::vector<T>{});
}

template <typename T> void writeList(JsonWriter &out, std::string_view key, const std::vector<T> &items) {
    // The key is given a fresh array, replacing whatever it held. Each element gets its own writer
    // with nulls skipped.
    Json &slot = out.slot(key);
    slot = Json::array();
    for (const auto &item : items) {
        Json element = Json::object();
        JsonWriter writer(element, true);
        item.toJson(writer);
        slot.push_back(std::move(element));
    }
}

} // namespace

LiveLayer LiveLayer::fromJson(const Json &value) {
    JsonReader in(value);
    // The layer's own id is required by the constructor; a missing or unreadable one falls back to
    // a default-constructed `Uuid`.
    LiveLayer layer(in.uuid("LayerId").value_or(Uuid{}));
    layer.columnId = in.uuid("ColumnId");
    layer.itemId = in.uuid("ItemId");
    layer.playing = in.readBool("Playing", false);
    layer.ended = in.readBool("Ended", false);
    layer.positionMs = in.readDouble("PositionMs", 0);
    layer.sampledAt = in.readDouble("SampledAt", 0);
    layer.startedAt = in.readDouble("StartedAt", 0);
    layer.loops = in.readInt("Loops", 0);
    // Opacity and volume default to 1.0, unlike the other numbers, which default to 0.
    layer.opacity = in.readDouble("Opacity", 1.0);
    layer.volume = in.readDouble("Volume", 1.0);
    layer.bypass = in.readBool("Bypass", false);
    layer.solo = in.readBool("Solo", false);
    layer.fromItemId = in.uuid("FromItemId");
    // Kept optional so that absent differs from 0. The writer omits them when absent, matching
    // this reader.
    layer.transitionAt = in.optional<double>("TransitionAt");
    layer.transitionMs = in.optional<std::int64_t>("TransitionMs");
    layer.nextColumnId = in.uuid("NextColumnId");
    return layer;
}

void LiveLayer::toJson(JsonWriter &out) const {
    // The layer's own id is not optional, so it is written directly rather than through `writeId`.
    out.encodeUUID("LayerId", layerId, false);
    writeId(out, "ColumnId", columnId);
    writeId(out, "ItemId", itemId);
    out.encode("Playing", playing);
    out.encode("Ended", ended);
    out.encodeDouble("PositionMs", positionMs);
    out.encodeDouble("SampledAt", sampledAt);
    out.encodeDouble("StartedAt", startedAt);
    out.encode("Loops", loops);
    out.encodeDouble("Opacity", opacity);
    out.encodeDouble("Volume", volume);
    out.encode("Bypass", bypass);
    out.encode("Solo", solo);
    writeId(out, "FromItemId", fromItemId);
    if (transitionAt)
        out.encodeDouble("TransitionAt", *transitionAt);
    if (transitionMs)
        out.encode("TransitionMs", *transitionMs);
    writeId(out, "NextColumnId", nextColumnId);
}

LiveComposition LiveComposition::fromJson(const Json &value) {
    JsonReader in(value);
    LiveComposition live;
    live.seq = in.readInt64("Seq", 0);
    // Like a layer's opacity, the master level defaults to 1.0.
    live.master = in.readDouble("Master", 1.0);
    live.columnId = in.uuid("ColumnId");
    live.selectedLayerId = in.uuid("SelectedLayerId");
    live.selectedColumnId = in.uuid("SelectedColumnId");
    live.layers = readList<LiveLayer>(in, "Layers");
    live.tabId = in.uuid("TabId");
    return live;
}

void LiveComposition::toJson(JsonWriter &out) const {
    out.encode("Seq", seq);
    out.encodeDouble("Master", master);
    writeId(out, "ColumnId", columnId);
    writeId(out, "SelectedLayerId", selectedLayerId);
    writeId(out, "SelectedColumnId", selectedColumnId);
    writeList(out, "Layers", layers);
    writeId(out, "TabId", tabId);
}

CompositionStart CompositionStart::fromJson(const Json &value) {
    JsonReader in(value);
    // Read like a layer record: the layer id feeds the constructor, falling back to a default
    // `Uuid`.
    CompositionStart start(in.uuid("LayerId").value_or(Uuid{}));
    start.columnId = in.uuid("ColumnId");
    start.itemId = in.uuid("ItemId");
    start.startPositionMs = in.readDouble("StartPositionMs", 0);
    start.transitionMs = in.readInt("TransitionMs", 0);
    return start;
}

void CompositionStart::toJson(JsonWriter &out) const {
    out.encodeUUID("LayerId", layerId, false);
    writeId(out, "ColumnId", columnId);
    writeId(out, "ItemId", itemId);
    out.encodeDouble("StartPositionMs", startPositionMs);
    out.encode("TransitionMs", transitionMs);
}

CompositionEventBody CompositionEventBody::fromJson(const Json &value) {
    JsonReader in(value);
    CompositionEventBody event;
    event.seq = in.readInt64("Seq", 0);
    event.at = in.readDouble("At", 0);
    // A missing or unreadable cause reads as an operator action.
    event.cause = in.value("Cause", SyncEventCause::operator_);
    event.action = in.readString("Action");
    event.columnId = in.uuid("ColumnId");
    event.starts = readList<CompositionStart>(in, "Starts");
    return event;
}

void CompositionEventBody::toJson(JsonWriter &out) const {
    out.encode("Seq", seq);
    out.encodeDouble("At", at);
    out.encodeValue("Cause", cause);
    out.encode("Action", action);
    writeId(out, "ColumnId", columnId);
    // The starts are written through the same per-element writer as the live layers.
    writeList(out, "Starts", starts);
}

} // namespace dorv
