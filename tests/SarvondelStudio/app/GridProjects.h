#pragma once
// Grid shows the window tests open: built in memory, loaded through the controller as a saved one would be.
#include "DorvCore/composition/CompositionLayer.h"
#include "DorvCore/composition/CompositionSettings.h"
#include "DorvCore/model/MediaItem.h"
#include "DorvCore/model/Project.h"
#include "DorvCore/model/ProjectMode.h"

#include <memory>
#include <vector>

namespace dorv::test {

// Three columns; each item in a layer of its own, the n-th item's cell in the n-th column (at most three).
inline std::shared_ptr<Project> gridProjectOf(const std::vector<std::shared_ptr<MediaItem>> &items) {
    auto project = std::make_shared<Project>();
    ProjectMode::start(*project->settings, ProjectMode::glimora);
    project->items = items;
    auto cells = std::make_shared<CompositionSettings>();
    cells->enabled = true;
    for (int column = 0; column < 3; ++column)
        cells->columns.push_back(std::make_shared<CompositionColumn>());
    for (const auto &item : items) {
        auto layer = std::make_shared<CompositionLayer>();
        layer->cells.push_back(std::make_shared<CompositionCell>(cells->columns[cells->layers.size()]->id, item->id));
        cells->layers.push_back(layer);
    }
    project->settings->composition = cells;
    return project;
}

} // namespace dorv::test
