#pragma once
// Layers, columns and tabs as remote control names them: a 1-based number, a UUID (36 characters, in
// braces or parentheses, or 32 hex digits) or a name, tried in that order; and back from an id to the
// 1-based number the API state shows. Column positions count in the `columns` of the grid given: pass
// the view of the tab shown to address its columns. Pure functions.
#include "DorvCore/composition/CompositionSettings.h"

#include <optional>
#include <string>
#include <string_view>

namespace dorv::CompositionAddress {

// 0-based positions, or -1.
int layerIndex(const CompositionSettings &grid, std::optional<std::string_view> address);
int columnIndex(const CompositionSettings &grid, std::optional<std::string_view> address);
std::optional<Uuid> layer(const CompositionSettings &grid, std::optional<std::string_view> address);
std::optional<Uuid> column(const CompositionSettings &grid, std::optional<std::string_view> address);
// The whole grid's tabs (the implicit tab of a grid without a list included).
std::optional<Uuid> tab(const CompositionSettings &grid, std::optional<std::string_view> address);

// The name a layer or column is addressed by: its trimmed name, else "Camada n" / "Coluna n".
std::string layerName(const CompositionLayer &layer, int number);
std::string columnName(const CompositionColumn &column, int number);

// 1-based positions, 0 when absent.
int layerNumber(const CompositionSettings &grid, const Uuid &layerId);
int columnNumber(const CompositionSettings &grid, const Uuid &columnId);
int tabNumber(const CompositionSettings &grid, const Uuid &tabId);

} // namespace dorv::CompositionAddress
