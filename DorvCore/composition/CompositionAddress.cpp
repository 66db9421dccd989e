/*
 * Resolves remote-control addresses for layers, columns and tabs, and maps ids back to the 1-based
 * numbers the API shows. Each address is tried as a 1-based number, then as a UUID, then as a name
 * compared with ApiParse::sameName, and the first step that matches wins. Layers and columns share
 * one lookup template over their entry vectors. Tabs go through CompositionTabs for their count,
 * ids and titles. The reverse lookups scan linearly and give 0 for an id they cannot find.
 */
#include "DorvCore/composition/CompositionAddress.h"

#include "DorvCore/composition/CompositionTabs.h"
#include "DorvCore/composition/CompositionText.h"
#include "DorvCore/wire/ApiParse.h"

namespace dorv::CompositionAddress {

namespace {

// The steps shared by layers and columns: a number in range, an id, then a name.
template <typename Entry, typename NameOf>
int lookup(const std::vector<std::shared_ptr<Entry>> &entries, std::optional<std::string_view> address, NameOf nameOf) {
    // A missing or blank address gives -1 before any entry is scanned.
    if (!address)
        return -1;
    std::string text = ApiParse::trim(*address);
    if (text.empty())
        return -1;
    // A number in range wins over ids and names. For example, "3" with five layers gives index 2
    // even if another layer is named "3", while "0" or "9" falls through to the id and name steps.
    if (auto n = ApiParse::int32(text); n && *n >= 1 && std::size_t(*n) <= entries.size())
        return *n - 1;
    // A well-formed id that names no entry falls through to the name step. The first entry holding
    // the id wins.
    if (auto id = ApiParse::guid(text))
        for (std::size_t i = 0; i < entries.size(); ++i)
            if (entries[i]->id == *id)
                return int(i);
    // Names are compared with the addressing title, so an unnamed second layer still matches its
    // default title, which is built from the number i+1.
    for (std::size_t i = 0; i < entries.size(); ++i)
        if (ApiParse::sameName(nameOf(*entries[i], int(i) + 1), text))
            return int(i);
    return -1;
}

} // namespace

int layerIndex(const CompositionSettings &grid, std::optional<std::string_view> address) {
    return lookup(grid.layers, address, layerName);
}

int columnIndex(const CompositionSettings &grid, std::optional<std::string_view> address) {
    return lookup(grid.columns, address, columnName);
}

std::optional<Uuid> layer(const CompositionSettings &grid, std::optional<std::string_view> address) {
    int i = layerIndex(grid, address);
    // A non-negative index here always came from the same vector, so indexing it stays in range.
    return i < 0 ? std::nullopt : std::optional<Uuid>(grid.layers[std::size_t(i)]->id);
}

std::optional<Uuid> column(const CompositionSettings &grid, std::optional<std::string_view> address) {
    int i = columnIndex(grid, address);
    return i < 0 ? std::nullopt : std::optional<Uuid>(grid.columns[std::size_t(i)]->id);
}

std::optional<Uuid> tab(const CompositionSettings &grid, std::optional<std::string_view> address) {
    if (!address)
        return std::nullopt;
    std::string text = ApiParse::trim(*address);
    if (text.empty())
        return std::nullopt;
    int count = CompositionTabs::count(grid);
    // Numbers are checked against CompositionTabs::count rather than a list size, so the range
    // covers whatever tabs that helper counts.
    if (auto n = ApiParse::int32(text); n && *n >= 1 && *n <= count)
        return CompositionTabs::idAt(grid, *n - 1);
    // A parsed id is accepted only if CompositionTabs::index finds it. Otherwise the text is still
    // tried as a tab title.
    if (auto id = ApiParse::guid(text); id && CompositionTabs::index(grid, *id) >= 0)
        return *id;
    for (int i = 0; i < count; ++i) {
        Uuid id = CompositionTabs::idAt(grid, i);
        if (ApiParse::sameName(CompositionTabs::title(grid, id), text))
            return id;
    }
    return std::nullopt;
}

std::string layerName(const CompositionLayer &layer, int number) {
    return CompositionText::layerTitle(layer.name, number);
}

std::string columnName(const CompositionColumn &column, int number) {
    return CompositionText::columnTitle(column.name, number);
}

// The first layer with the id gives its number.
int layerNumber(const CompositionSettings &grid, const Uuid &layerId) {
    for (std::size_t i = 0; i < grid.layers.size(); ++i)
        if (grid.layers[i]->id == layerId)
            return int(i) + 1;
    return 0;
}

int columnNumber(const CompositionSettings &grid, const Uuid &columnId) {
    for (std::size_t i = 0; i < grid.columns.size(); ++i)
        if (grid.columns[i]->id == columnId)
            return int(i) + 1;
    return 0;
}

int tabNumber(const CompositionSettings &grid, const Uuid &tabId) {
    // This adds 1 to the index, so an index of -1 yields the 0 the other reverse lookups use for
    // an absent id.
    return CompositionTabs::index(grid, tabId) + 1;
}

} // namespace dorv::CompositionAddress
