/*
 * Reads and writes the grid records (a column, a tab, the whole grid) through JsonReader and
 * JsonWriter, and makes a deep copy of a grid by a round trip through GridJson. Ids are read as
 * references. A column or tab whose Id cannot be read keeps the random id its member initialiser
 * gave it. Reading a grid adds every skipped list element to `droppedOnRead`, including the cells
 * that each layer dropped.
 */
#include "DorvCore/composition/CompositionSettings.h"

#include "DorvCore/composition/GridJson.h"
#include "DorvCore/json/DotNetJson.h"

namespace dorv {

// When no Id can be read, the column keeps the fresh random id from its initialiser rather than a
// shared empty one. An unreadable or missing TabId stays absent, which later counts as the first
// tab.
CompositionColumn CompositionColumn::fromJson(const Json &value) {
    JsonReader in(value);
    CompositionColumn column;
    if (auto id = GridJson::referenceId(in, "Id"))
        column.id = *id;
    column.name = in.readString("Name");
    column.tabId = GridJson::referenceId(in, "TabId");
    return column;
}

void CompositionColumn::toJson(JsonWriter &out) const {
    out.encodeUUID("Id", id, false);
    out.encode("Name", name);
    out.encodeUUID("TabId", tabId, out.skipNulls());
}

CompositionTab CompositionTab::fromJson(const Json &value) {
    JsonReader in(value);
    CompositionTab tab;
    if (auto id = GridJson::referenceId(in, "Id"))
        tab.id = *id;
    tab.name = in.readString("Name");
    return tab;
}

void CompositionTab::toJson(JsonWriter &out) const {
    out.encodeUUID("Id", id, false);
    out.encode("Name", name);
}

std::shared_ptr<CompositionSettings> CompositionSettings::deepCopy() const {
    return std::make_shared<CompositionSettings>(GridJson::copyOf(*this));
}

CompositionSettings CompositionSettings::fromJson(const Json &value) {
    JsonReader in(value);
    CompositionSettings grid;
    grid.enabled = in.readBool("Enabled", false);
    // These defaults match the member initialisers, so a missing key reads as it would on a new
    // grid.
    grid.master = in.readDouble("Master", 1.0);
    grid.warnSeconds = in.readInt("WarnSeconds", 10);
    grid.columnEmpty = in.optionalString("ColumnEmpty");
    // One `present` flag is passed to all three list reads. Only its value after the Tabs read is
    // tested, so a missing Tabs key leaves `tabs` absent and the grid keeps its one implicit tab.
    bool present = false;
    grid.columns = GridJson::sharedList<CompositionColumn>(in, "Columns", present, grid.droppedOnRead);
    grid.layers = GridJson::sharedList<CompositionLayer>(in, "Layers", present, grid.droppedOnRead);
    // Each layer counts the cells it dropped while it was read. Adding them here makes the grid's
    // count cover cells too.
    for (const auto &layer : grid.layers)
        grid.droppedOnRead += layer->droppedOnRead;
    auto tabs = GridJson::sharedList<CompositionTab>(in, "Tabs", present, grid.droppedOnRead);
    if (present)
        grid.tabs = std::move(tabs);
    return grid;
}

void CompositionSettings::toJson(JsonWriter &out) const {
    out.encode("Enabled", enabled);
    out.encodeDouble("Master", master);
    out.encode("WarnSeconds", warnSeconds);
    out.encodeMaybe("ColumnEmpty", columnEmpty, out.skipNulls());
    GridJson::writeSharedList(out, "Columns", columns);
    GridJson::writeSharedList(out, "Layers", layers);
    // Absent tabs are written as null, or left out, and never as an empty list.
    if (tabs)
        GridJson::writeSharedList(out, "Tabs", *tabs);
    else if (!out.skipNulls())
        out.encodeNull("Tabs");
}

} // namespace dorv
