// Any grid text, as a project file or a sync partner may carry it: reading fails only with the reader's
// error; a grid repaired against its own inputs, written and read back needs no further repair and
// writes the same text; the rules run on it without fault.
#include "DorvCore/composition/CompositionAddress.h"
#include "DorvCore/composition/CompositionNavigation.h"
#include "DorvCore/composition/CompositionRules.h"
#include "DorvCore/composition/CompositionTabs.h"
#include "DorvCore/json/DotNetJson.h"

#include <cstdlib>
#include <random>

using namespace dorv;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
    auto grid = std::make_shared<CompositionSettings>();
    try {
        *grid =
            DotNetJson::decodeRecord<CompositionSettings>(std::string_view(reinterpret_cast<const char *>(data), size));
    } catch (const JsonDecodeError &) {
        return 0;
    }
    // Every other input of the project is gone.
    std::unordered_set<Uuid> items;
    bool keep = true;
    for (const auto &layer : grid->layers)
        for (const auto &cell : layer->cells) {
            if (keep)
                items.insert(cell->itemId);
            keep = !keep;
        }
    CompositionRules::normalize(*grid, items);
    const std::string text = DotNetJson::encodeRecord(*grid, false, true);
    auto again = DotNetJson::decodeRecord<CompositionSettings>(text);
    if (CompositionRules::normalize(again, items))
        std::abort();
    if (DotNetJson::encodeRecord(again, false, true) != text)
        std::abort();

    const ItemPredicate usable = [&](const Uuid &id) { return items.count(id) > 0; };
    std::mt19937_64 rng(size);
    for (int t = 0; t < CompositionTabs::count(*grid); ++t) {
        auto view = CompositionTabs::view(grid, CompositionTabs::idAt(*grid, t));
        auto next = CompositionRules::nextColumn(*view, std::nullopt);
        if (next)
            (void)CompositionRules::resolveColumn(*view, *next, usable);
        for (const auto &layer : view->layers) {
            (void)CompositionRules::layerNeighbour(*view, *layer, next, 1, usable);
            (void)CompositionRules::autopilotTarget(*view, *layer, next, "Random", rng, usable);
        }
        (void)CompositionNavigation::move(*view, std::nullopt, next, 1, 1);
        (void)CompositionAddress::columnIndex(*view, "Coluna 1");
    }
    return 0;
}
