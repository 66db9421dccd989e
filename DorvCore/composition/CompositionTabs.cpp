/*
 * Implements the tab model over a grid record. Lookups resolve a column's `tabId` to a real tab
 * and fall back to the first tab. Edits that need a real tab first call `materialize` to turn the
 * implicit tab into a listed one. Edits that reorder tabs or move columns end with `order`, which
 * keeps `grid.columns` grouped by tab in tab order. `columns`, `columnIndices` and
 * `insertPosition` depend on that grouping. `normalize` restores the whole arrangement: distinct
 * tabs, resolved references, grouping, and the per-tab column cap. The helpers answer limits with
 * the refusal texts of CompositionText.
 */
#include "DorvCore/composition/CompositionTabs.h"

#include "DorvCore/composition/CompositionOptions.h"
#include "DorvCore/composition/CompositionText.h"

#include <algorithm>
#include <unordered_map>
#include <unordered_set>

namespace dorv::CompositionTabs {

namespace {

// An engaged but empty list counts as no list, so such a grid behaves as the implicit tab.
bool hasList(const CompositionSettings &grid) {
    return grid.tabs && !grid.tabs->empty();
}

// Tab index by id, for passes over many columns; a missing id counts as the first tab.
class TabIndex {
public:
    // Without a list the map stays empty, so `of` answers 0 for every column.
    explicit TabIndex(const CompositionSettings &grid) {
        if (hasList(grid))
            for (std::size_t i = 0; i < grid.tabs->size(); ++i)
                byId_.emplace((*grid.tabs)[i]->id, int(i)); // emplace keeps the first of a repeated id
    }
    // An unknown `tabId` also maps to 0. This agrees with `CompositionTabs::of`, which resolves
    // such a column to the first tab.
    int of(const CompositionColumn &column) const {
        if (!column.tabId)
            return 0;
        auto it = byId_.find(*column.tabId);
        return it == byId_.end() ? 0 : it->second;
    }

private:
    std::unordered_map<Uuid, int> byId_;
};

// Makes the implicit tab real: one unnamed tab with a new id, and every column assigned to it.
void materialize(CompositionSettings &grid) {
    if (hasList(grid))
        return;
    // Every column is reassigned, even one with a stale `tabId`, because without a list all
    // columns belong to the implicit tab.
    auto tab = std::make_shared<CompositionTab>();
    grid.tabs = std::vector<std::shared_ptr<CompositionTab>>{tab};
    for (auto &column : grid.columns)
        column->tabId = tab->id;
}

// Groups the columns by tab in tab order, keeping their order inside each tab. True when it moved any.
bool order(CompositionSettings &grid) {
    // Fewer than two columns can never be out of order.
    if (!hasList(grid) || grid.columns.size() < 2)
        return false;
    TabIndex tabIndex(grid);
    std::vector<std::vector<std::shared_ptr<CompositionColumn>>> buckets(grid.tabs->size());
    // Columns whose tab is unknown land in the first bucket. Example with tabs A and B and columns
    // a1, b1, a2: the buckets are [a1, a2] and [b1], the result is a1, a2, b1, and the function
    // returns true.
    for (auto &column : grid.columns)
        buckets[std::size_t(tabIndex.of(*column))].push_back(column);
    std::vector<std::shared_ptr<CompositionColumn>> ordered;
    ordered.reserve(grid.columns.size());
    for (auto &bucket : buckets)
        ordered.insert(ordered.end(), bucket.begin(), bucket.end());
    if (ordered == grid.columns) // element by element, by identity
        return false;
    grid.columns = std::move(ordered);
    return true;
}

// Counts columns through `of`, so columns with stale references are counted in the first tab.
int countIn(const CompositionSettings &grid, const Uuid &tab) {
    int n = 0;
    for (const auto &column : grid.columns)
        if (of(grid, *column) == tab)
            ++n;
    return n;
}

// Precondition: `grid.tabs` is engaged. Every caller checks `hasList` or the tab count first.
int tabPositionOf(const CompositionSettings &grid, const Uuid &tab) {
    for (std::size_t i = 0; i < grid.tabs->size(); ++i)
        if ((*grid.tabs)[i]->id == tab)
            return int(i);
    return -1;
}

} // namespace

int count(const CompositionSettings &grid) {
    return hasList(grid) ? int(grid.tabs->size()) : 1;
}

Uuid idAt(const CompositionSettings &grid, int index) {
    if (!hasList(grid))
        return single;
    // An index out of range is clamped and does not fail. For example, index 5 with three tabs
    // gives the last tab.
    index = std::clamp(index, 0, int(grid.tabs->size()) - 1);
    return (*grid.tabs)[std::size_t(index)]->id;
}

int index(const CompositionSettings &grid, const Uuid &tab) {
    if (!hasList(grid))
        return tab == single ? 0 : -1;
    return tabPositionOf(grid, tab);
}

std::string title(const CompositionSettings &grid, const Uuid &tab) {
    int position = index(grid, tab);
    if (position < 0)
        return {};
    // The implicit tab has no stored name, so it always shows the default title for position 1.
    if (!hasList(grid))
        return CompositionText::tabTitle(std::nullopt, 1);
    return CompositionText::tabTitle((*grid.tabs)[std::size_t(position)]->name, position + 1);
}

Uuid firstId(const CompositionSettings &grid) {
    return hasList(grid) ? grid.tabs->front()->id : single;
}

Uuid resolve(const CompositionSettings &grid, const std::optional<Uuid> &tab) {
    // An absent id, or one that names no tab, falls back to the first tab.
    if (tab && index(grid, *tab) >= 0)
        return *tab;
    return firstId(grid);
}

Uuid of(const CompositionSettings &grid, const CompositionColumn &column) {
    if (!hasList(grid))
        return single;
    return resolve(grid, column.tabId);
}

std::optional<Uuid> ofColumn(const CompositionSettings &grid, const Uuid &columnId) {
    for (const auto &column : grid.columns)
        if (column->id == columnId)
            return of(grid, *column);
    return std::nullopt;
}

std::vector<std::size_t> columnIndices(const CompositionSettings &grid, const std::optional<Uuid> &tab) {
    std::vector<std::size_t> found;
    // With fewer than two tabs every column is listed, including columns whose `tabId` names
    // nothing.
    if (count(grid) < 2) {
        found.resize(grid.columns.size());
        for (std::size_t i = 0; i < found.size(); ++i)
            found[i] = i;
        return found;
    }
    int wanted = index(grid, resolve(grid, tab));
    TabIndex tabIndex(grid);
    // `normalize` caps each tab at `maxColumns`, so the reserve never needs to exceed that.
    found.reserve(std::min<std::size_t>(grid.columns.size(), CompositionOptions::maxColumns));
    for (std::size_t i = 0; i < grid.columns.size(); ++i)
        if (tabIndex.of(*grid.columns[i]) == wanted)
            found.push_back(i);
    return found;
}

std::vector<std::shared_ptr<CompositionColumn>> columns(const CompositionSettings &grid,
                                                        const std::optional<Uuid> &tab) {
    if (count(grid) < 2)
        return grid.columns;
    std::vector<std::shared_ptr<CompositionColumn>> found;
    auto indices = columnIndices(grid, tab);
    found.reserve(indices.size());
    for (std::size_t i : indices)
        found.push_back(grid.columns[i]);
    return found;
}

std::shared_ptr<CompositionSettings> view(const std::shared_ptr<CompositionSettings> &grid,
                                          const std::optional<Uuid> &tab) {
    if (!grid || count(*grid) < 2)
        return grid;
    // Only the vectors are new. The columns, layers and tabs they hold are the grid's own objects.
    // Adding or removing entries through the view therefore leaves the grid unchanged, and
    // `droppedOnRead` stays 0.
    auto shown = std::make_shared<CompositionSettings>();
    shown->enabled = grid->enabled;
    shown->master = grid->master;
    shown->warnSeconds = grid->warnSeconds;
    shown->columnEmpty = grid->columnEmpty;
    shown->columns = columns(*grid, tab);
    shown->layers = grid->layers;
    shown->tabs = grid->tabs;
    return shown;
}

Uuid step(const CompositionSettings &grid, const std::optional<Uuid> &tab, int delta) {
    if (!hasList(grid))
        return single;
    int n = int(grid.tabs->size());
    int current = index(grid, resolve(grid, tab));
    // Only the sign of `delta` moves the position. The double modulo wraps negatives: with three
    // tabs and current 0, delta -5 gives -1, then ((-1 % 3) + 3) % 3 = 2, the last tab.
    int next = current + (delta > 0 ? 1 : delta < 0 ? -1 : 0);
    next = (next % n + n) % n;
    return (*grid.tabs)[std::size_t(next)]->id;
}

int insertPosition(const CompositionSettings &grid, const Uuid &tab, int position) {
    auto shown = columns(grid, tab);
    position = std::max(position, 0);
    auto globalIndex = [&](const std::shared_ptr<CompositionColumn> &column) {
        return int(std::find(grid.columns.begin(), grid.columns.end(), column) - grid.columns.begin());
    };
    // A position inside the tab puts the new column in front of the column that stands there now.
    // A position past the end puts it right after the tab's last column.
    if (position < int(shown.size()))
        return globalIndex(shown[std::size_t(position)]);
    if (!shown.empty())
        return globalIndex(shown.back()) + 1;
    // For an empty tab, the new column goes after every column of earlier tabs. Example: the tab
    // is at position 1 and tab 0 holds indices 0 to 2, so `last` is 2 and the result is 3.
    int own = index(grid, tab);
    TabIndex tabIndex(grid);
    int last = -1;
    for (std::size_t i = 0; i < grid.columns.size(); ++i)
        if (tabIndex.of(*grid.columns[i]) < own)
            last = int(i);
    return last + 1;
}

std::shared_ptr<CompositionTab> add(CompositionSettings &grid, int columnCount) {
    // The grid is made real first, so the existing columns belong to the listed first tab before
    // the new tab is appended.
    materialize(grid);
    if (int(grid.tabs->size()) >= CompositionOptions::maxTabs)
        return nullptr;
    auto tab = std::make_shared<CompositionTab>();
    grid.tabs->push_back(tab);
    int n = std::clamp(columnCount, 1, CompositionOptions::maxColumns);
    // The new tab is last and its columns go at the end, so the grouping by tab holds without
    // calling `order`.
    for (int i = 0; i < n; ++i) {
        auto column = std::make_shared<CompositionColumn>();
        column->tabId = tab->id;
        grid.columns.push_back(std::move(column));
    }
    return tab;
}

std::shared_ptr<CompositionTab> duplicate(CompositionSettings &grid, const Uuid &tab) {
    // The tab is checked before `materialize`, so the implicit id is accepted only while no list
    // exists.
    if (index(grid, tab) < 0)
        return nullptr;
    materialize(grid);
    if (int(grid.tabs->size()) >= CompositionOptions::maxTabs)
        return nullptr;
    Uuid sourceId = resolve(grid, tab); // the implicit id finds the tab just made real
    int sourcePosition = index(grid, sourceId);
    const auto &source = (*grid.tabs)[std::size_t(sourcePosition)];

    auto copy = std::make_shared<CompositionTab>();
    std::string_view name = CompositionText::trimmed(source->name);
    if (!name.empty())
        copy->name = std::string(name) + " (cópia)";
    auto sourceColumns = columns(grid, sourceId);
    grid.tabs->insert(grid.tabs->begin() + sourcePosition + 1, copy);

    if (!sourceColumns.empty()) {
        // The copied columns go right after the source's last column. The copy tab directly
        // follows the source tab, so the grouping by tab holds.
        auto insertAt =
            std::find(grid.columns.begin(), grid.columns.end(), sourceColumns.back()) - grid.columns.begin() + 1;
        std::vector<std::shared_ptr<CompositionColumn>> copies;
        for (const auto &column : sourceColumns) {
            auto made = std::make_shared<CompositionColumn>();
            made->name = column->name;
            made->tabId = copy->id;
            copies.push_back(made);
        }
        grid.columns.insert(grid.columns.begin() + insertAt, copies.begin(), copies.end());
        for (std::size_t i = 0; i < sourceColumns.size(); ++i)
            for (auto &layer : grid.layers)
                for (const auto &cell : layer->cells)
                    if (cell->columnId == sourceColumns[i]->id) {
                        auto cellCopy = cell->copy();
                        cellCopy->columnId = copies[i]->id;
                        layer->cells.push_back(std::move(cellCopy));
                        // Only the first cell of a column in each layer is copied, which keeps one
                        // cell per column. The copies are appended at the end of the layer's cell
                        // list.
                        break;
                    }
    }
    return copy;
}

std::optional<std::string> remove(CompositionSettings &grid, const Uuid &tab) {
    if (index(grid, tab) < 0)
        return std::string(CompositionText::noTab);
    if (count(grid) < 2)
        return std::string(CompositionText::minTabs);
    std::unordered_set<Uuid> gone;
    // Columns are erased while the tab is still listed, so `of` still resolves to it. A column
    // with a stale reference resolves to the first tab and goes with that tab. The tab itself is
    // erased last.
    std::erase_if(grid.columns, [&](const std::shared_ptr<CompositionColumn> &column) {
        if (of(grid, *column) != tab)
            return false;
        gone.insert(column->id);
        return true;
    });
    for (auto &layer : grid.layers)
        std::erase_if(layer->cells, [&](const auto &cell) { return gone.count(cell->columnId) > 0; });
    grid.tabs->erase(grid.tabs->begin() + index(grid, tab));
    return std::nullopt;
}

bool move(CompositionSettings &grid, const Uuid &tab, int to) {
    if (!hasList(grid) || grid.tabs->size() < 2)
        return false;
    int from = tabPositionOf(grid, tab);
    if (from < 0)
        return false;
    to = std::clamp(to, 0, int(grid.tabs->size()) - 1);
    if (to == from)
        return false;
    auto moved = (*grid.tabs)[std::size_t(from)];
    grid.tabs->erase(grid.tabs->begin() + from);
    grid.tabs->insert(grid.tabs->begin() + to, std::move(moved));
    // Columns are regrouped in the new tab order. Example: moving C to 0 in A, B, C gives C, A, B,
    // and C's columns move to the front.
    order(grid);
    return true;
}

bool rename(CompositionSettings &grid, const Uuid &tab, std::optional<std::string_view> name) {
    int position = index(grid, tab);
    if (position < 0)
        return false;
    std::string wanted = name ? std::string(CompositionText::trimmed(*name)) : std::string();
    // Entering the default title for the tab's own position stores an empty name, so the shown
    // title keeps following the tab's position after moves.
    if (wanted == CompositionText::tabTitle(std::nullopt, position + 1))
        wanted.clear();
    // Without a list, clearing the name changes nothing, so the implicit tab is not made real.
    if (!hasList(grid) && wanted.empty())
        return false;
    materialize(grid);
    // `resolve` maps the implicit id to the tab that `materialize` just created.
    auto &stored = (*grid.tabs)[std::size_t(index(grid, resolve(grid, tab)))];
    if (stored->name == wanted)
        return false;
    stored->name = std::move(wanted);
    return true;
}

std::optional<std::string> moveColumn(CompositionSettings &grid, const Uuid &columnId, const Uuid &tab) {
    auto found = std::find_if(grid.columns.begin(), grid.columns.end(),
                              [&](const auto &column) { return column->id == columnId; });
    if (found == grid.columns.end())
        return std::string(CompositionText::noColumn);
    if (index(grid, tab) < 0)
        return std::string(CompositionText::noTab);
    auto column = *found;
    Uuid current = of(grid, *column);
    // The checks run in this order: the column exists, the tab exists, the column is not already
    // there, its tab keeps at least one column, and the target tab is below the limit. Cells refer
    // to the column by id, so they follow the column without being touched.
    if (current == tab)
        return std::nullopt;
    if (countIn(grid, current) <= 1)
        return std::string(CompositionText::minColumns);
    if (countIn(grid, tab) >= CompositionOptions::maxColumns)
        return CompositionText::maxColumns();
    grid.columns.erase(found);
    column->tabId = tab;
    auto target = columns(grid, tab);
    auto insertAt = grid.columns.end();
    // The column is placed after the target's last column. An empty target puts it at the end, and
    // `order` then moves it into the right group.
    if (!target.empty() && target.back() != column) {
        auto last = std::find(grid.columns.begin(), grid.columns.end(), target.back());
        if (last != grid.columns.end())
            insertAt = last + 1;
    }
    grid.columns.insert(insertAt, column);
    order(grid);
    return std::nullopt;
}

bool normalize(CompositionSettings &grid) {
    bool changed = false;
    if (grid.tabs) {
        std::unordered_set<Uuid> seen;
        std::vector<std::shared_ptr<CompositionTab>> kept;
        for (const auto &tab : *grid.tabs) {
            // The cap counts only kept, distinct tabs, so duplicates do not use up any of the 20
            // places. When an id repeats, its first occurrence is kept.
            if (int(kept.size()) >= CompositionOptions::maxTabs)
                break;
            if (seen.insert(tab->id).second)
                kept.push_back(tab);
        }
        if (kept.size() != grid.tabs->size()) {
            *grid.tabs = std::move(kept);
            changed = true;
        }
        // An empty list is reset to absent, so the grid returns to the implicit tab.
        if (grid.tabs->empty()) {
            grid.tabs.reset();
            changed = true;
        }
    }
    bool listed = hasList(grid);
    for (auto &column : grid.columns) {
        std::optional<Uuid> wanted;
        // With a list, each reference is rewritten to its resolved tab, so a stale reference
        // becomes the first tab. Without a list, every reference is cleared.
        if (listed)
            wanted = of(grid, *column);
        if (column->tabId != wanted) {
            column->tabId = wanted;
            changed = true;
        }
    }
    if (order(grid))
        changed = true;
    std::unordered_map<Uuid, int> perTab;
    std::size_t before = grid.columns.size();
    // This runs after `order`, so the columns beyond `maxColumns` in each tab are the ones
    // furthest down in list order.
    std::erase_if(grid.columns, [&](const std::shared_ptr<CompositionColumn> &column) {
        return ++perTab[of(grid, *column)] > CompositionOptions::maxColumns;
    });
    if (grid.columns.size() != before)
        changed = true;
    return changed;
}

} // namespace dorv::CompositionTabs
