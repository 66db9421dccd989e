#pragma once
// The only place that interprets grid tabs: pages of columns shown one at a time, while every tab shares
// the layers. A grid without a tab list (or with an empty one) has one implicit tab whose id is the
// all-zero UUID; it becomes a real tab only when an edit needs one. Static functions over a grid record,
// changing it in place; called on the thread that owns the grid.
#include "DorvCore/composition/CompositionSettings.h"

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace dorv::CompositionTabs {

// The id of the implicit tab.
inline constexpr Uuid single{};

// Number of tabs, at least 1.
int count(const CompositionSettings &grid);
// The id of the tab at `index` (callers pass an index below `count`); the all-zero id without a list.
Uuid idAt(const CompositionSettings &grid, int index);
// The tab index of `tab`, or -1; without a list 0 for the all-zero id.
int index(const CompositionSettings &grid, const Uuid &tab);
// The tab's trimmed name, or "Aba " + its position; empty for an id that names no tab.
std::string title(const CompositionSettings &grid, const Uuid &tab);
Uuid firstId(const CompositionSettings &grid);
// `tab` when a tab has it (without a list: when it is the all-zero id), else `firstId`.
Uuid resolve(const CompositionSettings &grid, const std::optional<Uuid> &tab);
// The column's tab: its `tabId` when that names a tab, else the first tab.
Uuid of(const CompositionSettings &grid, const CompositionColumn &column);
// The tab of the column with that id; absent when no column has it.
std::optional<Uuid> ofColumn(const CompositionSettings &grid, const Uuid &columnId);
// With two or more tabs, the columns of the resolved tab in list order; otherwise every column. The
// column objects are the grid's own.
std::vector<std::shared_ptr<CompositionColumn>> columns(const CompositionSettings &grid,
                                                        const std::optional<Uuid> &tab);
// The same columns as `columns`, as their indices in `grid.columns`.
std::vector<std::size_t> columnIndices(const CompositionSettings &grid, const std::optional<Uuid> &tab);
// With two or more tabs, a shallow grid holding only that tab's columns and the grid's own layer and tab
// objects (cell edits made through it reach the grid); otherwise the grid itself.
std::shared_ptr<CompositionSettings> view(const std::shared_ptr<CompositionSettings> &grid,
                                          const std::optional<Uuid> &tab);
// The tab one place before (delta < 0) or after (delta > 0) the resolved tab, wrapping around; only the
// sign of delta counts. The all-zero id without a list.
Uuid step(const CompositionSettings &grid, const std::optional<Uuid> &tab, int delta);
// The index in `columns` at which a new column goes to stand at `position` among the tab's columns.
int insertPosition(const CompositionSettings &grid, const Uuid &tab, int position);

// A new tab with `columns` (1 to 100) new empty columns at the end; nothing when 20 tabs exist.
std::shared_ptr<CompositionTab> add(CompositionSettings &grid, int columns);
// A copy of the tab right after it, with copies of its columns and cells; nothing when the tab does not
// exist or 20 tabs exist.
std::shared_ptr<CompositionTab> duplicate(CompositionSettings &grid, const Uuid &tab);
// Removes the tab with its columns and their cells; the refusal text, or nothing when done.
std::optional<std::string> remove(CompositionSettings &grid, const Uuid &tab);
// True when the tab list changed.
bool move(CompositionSettings &grid, const Uuid &tab, int to);
// True when a stored name changed. The default title ("Aba " + position) is stored as an empty name.
bool rename(CompositionSettings &grid, const Uuid &tab, std::optional<std::string_view> name);
// Moves a column (with its cells) to the end of another tab; the refusal text, or nothing.
std::optional<std::string> moveColumn(CompositionSettings &grid, const Uuid &columnId, const Uuid &tab);
// Repairs the tab list (distinct ids, at most 20, no empty list), every column's tab reference, the
// grouping of columns by tab and at most 100 columns per tab. True when anything changed.
bool normalize(CompositionSettings &grid);

} // namespace dorv::CompositionTabs
