/*
 * Plays a composite MediaItem with one capture layer and one NDI layer through CompositeRenderer,
 * using the factories installProviders registers. Capture frames come from an in-memory backend,
 * and the NDI source is announced to the fake NDI library through its exported function. The test
 * checks that each layer receives a frame and reports its source size and rate. It then checks
 * that retiring the renderer closes the capture stream. The test undoes its global setup at the
 * end.
 */
#include "DorvCore/model/CompositeLayer.h"
#include "DorvCore/model/MediaItem.h"
#include "SarvondelStudio/render/CompositeRenderer.h"
#include "SarvondelStudio/render/FrameSlot.h"
#include "SarvondelStudio/render/LayerRegistry.h"
#include "SarvondelStudio/render/LayerRuntime.h"
#include "SarvondelStudio/render/LayerVideoSource.h"
#include "SarvondelStudio/sources/InMemoryCaptureBackend.h"
#include "SarvondelStudio/sources/LiveSourceProviders.h"
#include "SarvondelStudio/sources/NdiTypes.h"
#include "tests/SarvondelStudio/sources/SourcesTestSupport.h"

#include <gtest/gtest.h>

namespace dorv::sources {
namespace {

using AddSource = void (*)(const char *, const char *, int, int, std::uint32_t, int, int, int, int);
using RemoveSource = void (*)(const char *);

// A CompositeLayer of the given kind and source text, set through the constructor's LayerData
// callback.
std::shared_ptr<CompositeLayer> layer(LayerSourceKind kind, const std::string &source) {
    return std::make_shared<CompositeLayer>([&](LayerData &d) {
        d.kind = kind;
        d.source = source;
    });
}

// Live sources as the program plays them: layers of a composite input built by the renderer with the
// factories this part registers.
TEST(LiveLayers, CaptureAndNdiLayersPlayThroughTheRegisteredSources) {
    auto backend = std::make_shared<InMemoryCaptureBackend>();
    DeviceInfo device{"usb-hdmi", "USB Capture HDMI", "/dev/video4", {}, std::nullopt};
    device.formats = {{v4l2Code("YUYV"), 64, 32, {{Rate{30, 1}, Rate{30, 1}}}}};
    device.active = device.formats[0];
    backend->plug(device);
    CaptureBackend::install(backend);
    auto registry = std::make_shared<LayerRegistry>();
    installProviders(*registry);
    // fakeNdi returns the fake library's function of that name as the given pointer type. This
    // call announces "STAGE (Cam)" at an address with UYVY frames of 64x32 at 25/1.
    test::fakeNdi<AddSource>("fakendi_add_source")("STAGE (Cam)", "10.3.0.1:5961", 0, 1, ndi::fourCC("UYVY"), 64, 32,
                                                   25, 1);

    auto item = MediaItem::fromComposite("Show");
    // The capture layer names its device in dshow form, so the device is found by the name "USB
    // Capture HDMI" rather than by its id "usb-hdmi".
    item->layers = {layer(LayerSourceKind::capture, "fmt://dshow?video=USB Capture HDMI:audio=Mic"),
                    layer(LayerSourceKind::ndi, "STAGE (Cam)")};
    auto renderer = CompositeRenderer::make(item, registry);
    renderer->start();
    auto &layers = renderer->layers();
    ASSERT_EQ(layers.size(), 2u);
    // The stream opens after start() without blocking it, so the test waits for exactly one open
    // stream before delivering a frame.
    ASSERT_TRUE(test::waitUntil([&] { return backend->openStreams(device.uniqueId) == 1; }));
    // YUYV takes two bytes per pixel, so a 64x32 frame is 4096 bytes.
    std::vector<std::uint8_t> yuyv(64 * 32 * 2, 0x80);
    backend->deliver(device.uniqueId, {v4l2Code("YUYV"), 64, 32, yuyv.data(), yuyv.size(), 0});
    ASSERT_TRUE(layers[0]->decoder());
    EXPECT_TRUE(layers[0]->decoder()->frame()->hasFrame());
    // The size and the 30 fps from the device's active range are polled, not read once.
    EXPECT_TRUE(test::waitUntil([&] { return layers[0]->sourceWidth() == 64 && layers[0]->sourceFps() == 30; }));

    ASSERT_TRUE(layers[1]->ndi());
    EXPECT_TRUE(test::waitUntil([&] { return layers[1]->sourceWidth() == 64 && !layers[1]->error(); }));
    EXPECT_EQ(layers[1]->sourceFps(), 25);
    EXPECT_TRUE(layers[1]->ndi()->frame()->hasFrame());
    EXPECT_TRUE(layers[1]->ndi()->audio()); // the renderer asks for sound

    // retire() returns a disposer; the backend shows no open stream only after it has run.
    auto dispose = renderer->retire();
    dispose();
    EXPECT_EQ(backend->openStreams(device.uniqueId), 0);
    // Removing the fake source and clearing the backend keeps them from reaching other tests.
    test::fakeNdi<RemoveSource>("fakendi_remove_source")("STAGE (Cam)");
    CaptureBackend::install(nullptr);
}

} // namespace
} // namespace dorv::sources
