/*
 * Tests how InputRuntimes turns a media item into a composite renderer. A plain input is wrapped
 * as a new composite with one layer. A stored placement switches that layer's auto-fit off, and
 * applyGeometry switches it back on. A composite input plays its own layer objects. Each renderer
 * is retired, and its disposal is run at the end of the test.
 */
#include "SarvondelStudio/render/CompositeRenderer.h"

#include "DorvCore/model/CompositeCanvas.h"
#include "DorvCore/model/MediaItem.h"
#include "SarvondelStudio/render/LayerRuntime.h"

#include <gtest/gtest.h>

namespace dorv {
namespace {

// Each media kind maps to a layer kind and a default audio setting. A composite input is wrapped
// as a file layer.
TEST(InputRuntimesTest, WrapsAPlainInputAsOneLayerOfItsKind) {
    struct Case {
        MediaKind kind;
        LayerSourceKind layerKind;
        bool audioOn;
    };
    const Case cases[] = {
        {MediaKind::file, LayerSourceKind::file, true},   {MediaKind::capture, LayerSourceKind::capture, false},
        {MediaKind::ndi, LayerSourceKind::ndi, true},     {MediaKind::image, LayerSourceKind::image, false},
        {MediaKind::audio, LayerSourceKind::audio, true}, {MediaKind::composite, LayerSourceKind::file, true},
    };
    for (const auto &c : cases) {
        MediaItem input;
        input.kind = c.kind;
        input.name = "Abertura";
        input.path = "/media/abertura.mov";
        // The input loops, but the layer made from it does not (see the check of layer.loop
        // below).
        input.loop = true;
        auto wrapper = InputRuntimes::wrap(input);
        EXPECT_TRUE(wrapper->isComposite());
        EXPECT_EQ(wrapper->name, "Abertura");
        EXPECT_TRUE(wrapper->path.starts_with("composite:"));
        // The wrapper gets a fresh id and a "composite:" path, while its one layer carries the
        // input's own path and name.
        EXPECT_NE(wrapper->id, input.id);
        ASSERT_EQ(wrapper->layers.size(), 1u);
        LayerData layer = wrapper->layers[0]->snapshot();
        EXPECT_EQ(layer.kind, c.layerKind);
        EXPECT_EQ(layer.isAudioSource, c.audioOn);
        EXPECT_EQ(layer.source, input.path);
        EXPECT_EQ(layer.name, input.name);
        EXPECT_FALSE(layer.loop);
        EXPECT_EQ(layer.width, CompositeCanvas::width());
    }
}

TEST(InputRuntimesTest, StoredPlacementGoesToTheLayerAndTurnsAutoFitOff) {
    // The file does not exist, yet the renderer and its layer are still made.
    auto input = MediaItem::fromFile("/media/nao-existe.png");
    input->geometry = InputGeometry(100, 50, 640, 360, 0.1, 0, 0, 0.2);
    auto renderer = InputRuntimes::create(input);
    auto layer = renderer->layers().at(0);
    EXPECT_FALSE(layer->autoFitFlag());
    EXPECT_EQ(InputGeometry::from(layer->definition->snapshot()), *input->geometry);

    // With no stored geometry, the layer fits itself again and spans the whole canvas.
    input->geometry.reset();
    InputRuntimes::applyGeometry(*renderer, *input);
    EXPECT_TRUE(layer->autoFitFlag());
    LayerData data = layer->definition->snapshot();
    EXPECT_EQ(InputGeometry::from(data), InputGeometry(0, 0, CompositeCanvas::width(), CompositeCanvas::height()));

    input->geometry = InputGeometry(10, 20, 300, 200);
    InputRuntimes::applyGeometry(*renderer, *input);
    EXPECT_FALSE(layer->autoFitFlag());
    EXPECT_EQ(InputGeometry::from(layer->definition->snapshot()), *input->geometry);
    // retire() returns the disposal, which is called at once so nothing outlives the test.
    renderer->retire()();
}

TEST(InputRuntimesTest, CompositeInputsPlayTheirOwnLayers) {
    auto input = MediaItem::fromComposite("Mosaico");
    input->inPoint = 3;
    input->loop = true;
    input->layers.push_back(std::make_shared<CompositeLayer>([](LayerData &d) {
        d.kind = LayerSourceKind::color;
        d.source = "red";
    }));
    auto renderer = InputRuntimes::create(input);
    EXPECT_EQ(renderer->item, input);
    // The renderer uses the input's layer object itself rather than a copy of it.
    EXPECT_EQ(renderer->layers()[0]->definition, input->layers[0]);
    EXPECT_FALSE(renderer->layers()[0]->autoFitFlag());
    // The in point of 3 is not applied as a trim start.
    EXPECT_EQ(renderer->trimStartMs, 0);
    EXPECT_TRUE(renderer->loop());
    EXPECT_TRUE(renderer->started());
    EXPECT_FALSE(renderer->isPlaying());
    renderer->retire()();
}

} // namespace
} // namespace dorv
