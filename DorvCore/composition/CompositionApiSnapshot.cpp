/*
 * Reads a grid snapshot back from JSON one key at a time through JsonReader. Each missing key
 * falls back to the same default the struct declares, so a sparse object still gives a complete
 * value. The snapshot reader hands its column and layer lists to readList, and the layer reader
 * reads its cells the same way, so the nesting follows the structs.
 */
#include "DorvCore/composition/CompositionApiSnapshot.h"

#include "DorvCore/json/DotNetJson.h"

namespace dorv {

namespace {

// Whenever list yields no value, for example because the key is absent, the result is an empty
// vector. Callers therefore cannot tell an absent list from an empty one; the snapshot reads
// "Tabs" with list directly for that reason.
template <typename T> std::vector<T> readList(const JsonReader &in, std::string_view key) {
    return in.list<T>(key).value_or(std::vector<T>{});
}

} // namespace

CompositionApiTab CompositionApiTab::fromJson(const Json &value) {
    JsonReader in(value);
    CompositionApiTab tab;
    tab.number = in.readInt("Number", 0);
    tab.key = in.readString("Key");
    tab.name = in.readString("Name");
    tab.onAir = in.readBool("OnAir", false);
    return tab;
}

CompositionApiColumn CompositionApiColumn::fromJson(const Json &value) {
    JsonReader in(value);
    CompositionApiColumn column;
    column.number = in.readInt("Number", 0);
    column.key = in.readString("Key");
    column.name = in.readString("Name");
    return column;
}

CompositionApiCell CompositionApiCell::fromJson(const Json &value) {
    JsonReader in(value);
    CompositionApiCell cell;
    cell.column = in.readInt("Column", 0);
    cell.input = in.readInt("Input", 0);
    cell.key = in.readString("Key");
    cell.name = in.readString("Name");
    // These defaults match the member initialisers, so a cell read from an object without
    // "PlayMode" or "Trigger" compares equal to a default-constructed one.
    cell.playMode = in.readString("PlayMode", "Loop");
    cell.trigger = in.readString("Trigger", "Normal");
    // Unlike the plain strings, an absent "Color" stays absent rather than becoming a string
    // value. xml later writes no color attribute when it is absent or empty.
    cell.color = in.optionalString("Color");
    cell.connected = in.readBool("Connected", false);
    cell.selected = in.readBool("Selected", false);
    return cell;
}

CompositionApiLayer CompositionApiLayer::fromJson(const Json &value) {
    JsonReader in(value);
    CompositionApiLayer layer;
    layer.number = in.readInt("Number", 0);
    layer.key = in.readString("Key");
    layer.name = in.readString("Name");
    layer.opacity = in.readInt("Opacity", 100);
    layer.volume = in.readInt("Volume", 100);
    layer.blend = in.readString("Blend", "Alpha");
    layer.bypass = in.readBool("Bypass", false);
    layer.solo = in.readBool("Solo", false);
    layer.locked = in.readBool("Locked", false);
    layer.ignoreColumnTrigger = in.readBool("IgnoreColumnTrigger", false);
    layer.transition = in.readString("Transition", "Fade");
    layer.transitionMs = in.readInt("TransitionMs", 0);
    layer.autopilot = in.readString("Autopilot", "Off");
    layer.visible = in.readBool("Visible", false);
    layer.clip = in.readInt("Clip", 0);
    layer.input = in.readInt("Input", 0);
    layer.outgoingInput = in.readInt("OutgoingInput", 0);
    layer.state = in.readString("State", "Empty");
    layer.positionMs = in.readInt("PositionMs", 0);
    layer.durationMs = in.readInt("DurationMs", 0);
    layer.remainingMs = in.readInt("RemainingMs", 0);
    layer.warning = in.readBool("Warning", false);
    // Cells are read with the same readList helper, so a layer without a "Cells" key gets an empty
    // row.
    layer.cells = readList<CompositionApiCell>(in, "Cells");
    return layer;
}

CompositionApiSnapshot CompositionApiSnapshot::fromJson(const Json &value) {
    JsonReader in(value);
    CompositionApiSnapshot snapshot;
    snapshot.enabled = in.readBool("Enabled", false);
    snapshot.master = in.readInt("Master", 100);
    snapshot.column = in.readInt("Column", 0);
    snapshot.selectedLayer = in.readInt("SelectedLayer", 0);
    snapshot.selectedColumn = in.readInt("SelectedColumn", 0);
    snapshot.columns = readList<CompositionApiColumn>(in, "Columns");
    snapshot.layers = readList<CompositionApiLayer>(in, "Layers");
    snapshot.tab = in.readInt("Tab", 1);
    // An absent "Tabs" key stays nullopt. xml and layerActivators take that as a one-tab grid:
    // they write no tab attribute, no tab children and no Tab activators, even though `tab` keeps
    // its default of 1.
    snapshot.tabs = in.list<CompositionApiTab>("Tabs");
    return snapshot;
}

} // namespace dorv
