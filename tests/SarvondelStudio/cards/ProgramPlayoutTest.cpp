// Card, text and timer layers played through the composite renderer and composed by the program
// compositor on the GPU, read back as the program picture.
#include "DorvCore/model/CompositeCanvas.h"
#include "DorvCore/model/CompositeLayer.h"
#include "DorvCore/model/MediaItem.h"
#include "SarvondelStudio/cards/TestCardFrames.h"
#include "SarvondelStudio/cards/TextLayerPainter.h"
#include "SarvondelStudio/cards/TimerViewModel.h"
#include "SarvondelStudio/render/CompositeRenderer.h"
#include "SarvondelStudio/render/FrameSlot.h"
#include "SarvondelStudio/render/LayerRuntime.h"
#include "SarvondelStudio/render/ProgramCompositor.h"
#include "studio/ProgramLayers.h"
#include "tests/SarvondelStudio/render/RenderTestSupport.h"

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

namespace dorv {
namespace {

using namespace std::chrono_literals;
using test::Bgra;
using test::CanvasGuard;
using test::pixelAt;

// The newest picture the program delivered.
struct Latest {
    // The subscriber writes picture and count under this lock from the compositor's side and wakes
    // waiters through `changed`.
    std::mutex lock;
    std::condition_variable changed;
    PixelBufferRef picture;
    std::size_t count = 0;
    // Waits up to 20 s for more than `after` pictures to have arrived; it returns the newest one,
    // or null on a timeout.
    PixelBufferRef waitForNew(std::size_t after) {
        std::unique_lock guard(lock);
        changed.wait_for(guard, 20s, [&] { return count > after; });
        return count > after ? picture : nullptr;
    }
};

// Wraps a single layer in a composite item, the form CompositeRenderer::make takes.
std::shared_ptr<MediaItem> composite(std::shared_ptr<CompositeLayer> layer) {
    auto item = std::make_shared<MediaItem>();
    item->kind = MediaKind::composite;
    item->name = "Show";
    item->layers = {std::move(layer)};
    return item;
}

TEST(ProgramPlayoutTest, TextLayerPlateAndGlyphsLandWhereTheLayerIs) {
    CanvasGuard canvas;
    ASSERT_TRUE(CompositeCanvas::set(640, 360));
    auto layers = test::programLayers();
    // A full-width text layer 120 rows high, with a plate drawn behind the glyphs.
    auto layer = std::make_shared<CompositeLayer>([](LayerData &d) {
        d.kind = LayerSourceKind::text;
        d.source = "Olá";
        d.width = 640;
        d.height = 120;
        d.color = "#FFFFFFFF";
        d.showBackground = true;
        d.backgroundColor = "#FF2040C0";
    });
    auto renderer = CompositeRenderer::make(composite(layer), layers);
    ASSERT_FALSE(renderer->layers().empty());
    auto runtime = renderer->layers()[0];

    Latest latest;
    auto program = std::make_shared<ProgramCompositor>([](int w, int h) { return std::pair{w, h}; }, 25);
    // Each call offers one layer: a snapshot moved to the top-left corner, so the layer covers
    // rows 0 to 119, carrying the runtime's current compositor frame.
    program->source = [runtime, layer](std::vector<LayerInput> &layers) {
        LayerInput input;
        input.layer = layer->snapshot();
        input.layer.x = 0;
        input.layer.y = 0;
        input.frame = runtime->compositorFrame();
        layers.push_back(input);
        return 0.0;
    };
    auto token = program->subscribe([&](const PixelBufferRef &picture, std::int64_t) {
        std::lock_guard guard(latest.lock);
        latest.picture = picture;
        ++latest.count;
        latest.changed.notify_all();
    });
    program->start();
    // Only the first picture is examined. Stopping comes before the null check so that the
    // compositor is halted even on a timeout.
    auto picture = latest.waitForNew(0);
    program->stop();
    ASSERT_TRUE(program->waitUntilStopped(10));
    ASSERT_TRUE(picture);
    ASSERT_EQ(picture->width(), 640);

    // Find the plate on the middle row of the layer: plate colour, flanked by the program's black.
    const Bgra plate{0xC0, 0x40, 0x20, 255};
    // Row 60 is the layer's middle row. first and last bound the plate colour, within a tolerance
    // of 3 per channel.
    int first = -1, last = -1;
    for (int x = 0; x < 640; ++x)
        if (test::near(pixelAt(*picture, x, 60), plate, 3)) {
            if (first < 0)
                first = x;
            last = x;
        }
    ASSERT_GE(first, 0) << "no plate colour on the layer's middle row";
    // Black near both edges shows the plate is narrower than the layer and does not fill it.
    EXPECT_TRUE(test::near(pixelAt(*picture, 2, 60), Bgra{0, 0, 0, 255}, 2));
    EXPECT_TRUE(test::near(pixelAt(*picture, 637, 60), Bgra{0, 0, 0, 255}, 2));
    // A centred plate has its midpoint near 320; for example, a plate from x 200 to 440 gives (200
    // + 440) / 2 = 320.
    EXPECT_NEAR((first + last) / 2.0, 320, 8) << "centred plate";
    // Below the layer, nothing but the program's black.
    EXPECT_TRUE(test::near(pixelAt(*picture, 320, 200), Bgra{0, 0, 0, 255}, 2));
    // Glyph coverage (bright pixels) lies inside the plate.
    bool glyphs = false;
    // Any pixel in the layer's rows with all three channels above 200 counts as glyph coverage and
    // must lie strictly inside the plate's columns.
    for (int y = 0; y < 120; ++y)
        for (int x = 0; x < 640; ++x) {
            Bgra p = pixelAt(*picture, x, y);
            if (p.r > 200 && p.g > 200 && p.b > 200) {
                glyphs = true;
                EXPECT_GT(x, first);
                EXPECT_LT(x, last);
            }
        }
    EXPECT_TRUE(glyphs);
    // retire() returns a callable, which is invoked at once to release the renderer's layers.
    renderer->retire()();
}

TEST(ProgramPlayoutTest, RegisteredSourcesFillSlatePatternCardAndTimerLayers) {
    CanvasGuard canvas;
    ASSERT_TRUE(CompositeCanvas::set(640, 360));
    auto layers = test::programLayers();
    // Every layer in this test is 320 by 90; only the kind and source change.
    auto layerOf = [](LayerSourceKind kind, const std::string &source) {
        return std::make_shared<CompositeLayer>([&](LayerData &d) {
            d.kind = kind;
            d.source = source;
            d.width = 320;
            d.height = 90;
        });
    };

    auto slate = CompositeRenderer::make(composite(layerOf(LayerSourceKind::file, "slate://copying/abc")), layers);
    auto slateFrame = slate->layers()[0]->staticFrame();
    ASSERT_TRUE(slateFrame && slateFrame->hasFrame());
    EXPECT_EQ(pixelAt(*slateFrame->read()->buffer, 1, 180), (Bgra{0x18, 0x13, 0x10, 255}));
    slate->retire()();

    auto card = CompositeRenderer::make(composite(layerOf(LayerSourceKind::pattern, "card")), layers);
    // The card's test-card object is expected to be TestCardFrames, and its slot is the very
    // static frame the layer shows.
    auto frames = std::dynamic_pointer_cast<cards::TestCardFrames>(card->layers()[0]->testCard());
    ASSERT_TRUE(frames);
    EXPECT_EQ(card->layers()[0]->staticFrame(), frames->slot());
    // Yields for up to 30 s until the card frames are ready; if they are not ready by then, the
    // test goes on and the slot check decides.
    const auto deadline = std::chrono::steady_clock::now() + 30s;
    while (!frames->ready() && std::chrono::steady_clock::now() < deadline)
        std::this_thread::yield();
    frames->advance(3, frames->stillFps());
    EXPECT_TRUE(frames->slot()->hasFrame());
    card->retire()();

    // The bars pattern is rendered at the canvas width of 640, not at the layer's 320.
    auto pattern = CompositeRenderer::make(composite(layerOf(LayerSourceKind::pattern, "bars")), layers);
    auto patternFrame = pattern->layers()[0]->staticFrame();
    ASSERT_TRUE(patternFrame && patternFrame->hasFrame());
    EXPECT_EQ(patternFrame->width(), 640);
    pattern->retire()();

    // A timer layer gets a shared timer view model and a painter whose frame takes the layer's
    // width of 320.
    auto timer = CompositeRenderer::make(composite(layerOf(LayerSourceKind::timer, "")), layers);
    auto shared = std::dynamic_pointer_cast<cards::TimerViewModel>(timer->layers()[0]->timer());
    ASSERT_TRUE(shared);
    auto painter = timer->layers()[0]->painter();
    ASSERT_TRUE(painter && painter->frame()->hasFrame());
    EXPECT_EQ(painter->frame()->width(), 320);
    timer->retire()();
}

} // namespace
} // namespace dorv
