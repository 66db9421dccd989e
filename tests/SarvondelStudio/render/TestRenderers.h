#pragma once
// Composite renderers a test makes of its own layers, retired when the test ends.
#include "DorvCore/model/MediaItem.h"
#include "SarvondelStudio/render/CompositeRenderer.h"

#include <memory>
#include <vector>

namespace dorv::test {

struct TestRenderers {
    std::vector<std::shared_ptr<CompositeRenderer>> made;

    TestRenderers() = default;
    TestRenderers(const TestRenderers &) = delete;
    TestRenderers &operator=(const TestRenderers &) = delete;
    ~TestRenderers() {
        for (auto &renderer : made)
            renderer->retire()();
    }
    // A renderer of a composite input "Show" holding `layers`.
    std::shared_ptr<CompositeRenderer> make(std::vector<std::shared_ptr<CompositeLayer>> layers) {
        auto item = MediaItem::fromComposite("Show");
        item->layers = std::move(layers);
        made.push_back(CompositeRenderer::make(item));
        return made.back();
    }
};

} // namespace dorv::test
