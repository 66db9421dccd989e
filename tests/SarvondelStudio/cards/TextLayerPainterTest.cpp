/*
 * Checks how TextLayerPainter turns a text CompositeLayer into a picture in its FrameSlot. It
 * covers the box size, clamping, plate placement and text alignment. It also checks that a new
 * frame version appears only when the content key changes. Requests made from another thread are
 * queued, run once on the event loop, and the queued flag clears afterwards. contentKey joins
 * every field that affects drawing into one string.
 */
#include "SarvondelStudio/cards/TextLayerPainter.h"
#include "DorvCore/model/CompositeLayer.h"
#include "SarvondelStudio/cards/TimerViewModel.h"
#include "SarvondelStudio/render/FrameSlot.h"
#include "tests/SarvondelStudio/render/RenderTestSupport.h"

#include <QCoreApplication>
#include <gtest/gtest.h>

#include <thread>

namespace dorv {
namespace {

using test::Bgra;
using test::pixelAt;

// Builds a text layer with white text on an opaque plate, "#FF2040C0". That plate reads back as
// Bgra {0xC0, 0x40, 0x20, 255}.
std::shared_ptr<CompositeLayer> textLayer(const std::string &text, double width, double height,
                                          const std::string &align = "Center") {
    return std::make_shared<CompositeLayer>([&](LayerData &d) {
        d.kind = LayerSourceKind::text;
        d.source = text;
        d.width = width;
        d.height = height;
        d.color = "#FFFFFFFF";
        d.showBackground = true;
        d.backgroundColor = "#FF2040C0";
        d.textAlign = align;
    });
}

// The columns that hold text (white-ish glyph pixels) in a picture of a plate of one colour.
struct Coverage {
    int first = -1, last = -1;
};
// Scans columns left to right and stops each column at its first glyph pixel. A glyph pixel is
// opaque with a red channel more than 40 above the plate's red. Columns with no such pixel are
// skipped, so first stays -1 when no glyph is found.
Coverage glyphColumns(const PixelBuffer &picture, const Bgra &plate) {
    Coverage c;
    for (int x = 0; x < picture.width(); ++x)
        for (int y = 0; y < picture.height(); ++y) {
            Bgra p = pixelAt(picture, x, y);
            if (p.a == 255 && p.r > plate.r + 40) {
                if (c.first < 0)
                    c.first = x;
                c.last = x;
                break;
            }
        }
    return c;
}

TEST(TextLayerPainterTest, PlateFillsTheScaledBoxAndAlignmentMovesTheText) {
    const Bgra plate{0xC0, 0x40, 0x20, 255};
    Coverage left, centre, right;
    for (const char *align : {"Left", "Center", "Right"}) {
        auto painter = cards::TextLayerPainter::make(textLayer("Olá", 640, 120, align), nullptr);
        auto frame = painter->frame()->read();
        ASSERT_TRUE(frame);
        EXPECT_TRUE(frame->hasAlpha);
        const PixelBuffer &picture = *frame->buffer;
        ASSERT_EQ(picture.width(), 640);
        ASSERT_EQ(picture.height(), 120);
        // The plate is scaled to the full height (text much wider than tall would be width-bound; "Olá"
        // at 640 x 120 is height-bound), so its middle row is the plate colour at the plate's inner edge.
        Coverage c = glyphColumns(picture, plate);
        ASSERT_GE(c.first, 0) << align;
        std::string a = align;
        (a == "Left" ? left : a == "Right" ? right : centre) = c;
        // Transparent outside the plate: the plate is narrower than 640, so one side is empty.
        if (a == "Left") {
            EXPECT_EQ(pixelAt(picture, 639, 60).a, 0);
        }
        if (a == "Right") {
            EXPECT_EQ(pixelAt(picture, 0, 60).a, 0);
        }
        if (a == "Center") {
            EXPECT_EQ(pixelAt(picture, 0, 60).a, 0);
            EXPECT_EQ(pixelAt(picture, 639, 60).a, 0);
        }
        // Plate colour just inside the text box's left margin, half way down.
        EXPECT_EQ(pixelAt(picture, c.first - 3, 60), plate) << align;
    }
    // The glyph spans must not overlap and must be ordered left, centre, right.
    EXPECT_LT(left.last, centre.first);
    EXPECT_LT(centre.last, right.first);
    // Centred text is centred.
    EXPECT_NEAR((centre.first + centre.last) / 2.0, 320, 6);
}

TEST(TextLayerPainterTest, TinyAndHugeLayersAreClamped) {
    struct Case {
        double width, height;
        int expectedWidth, expectedHeight;
    };
    // Both sides are clamped between 8 and 16384 and rounded, so 7.5 becomes 8 and 100.4 becomes
    // 100. A NaN width becomes 8.
    const Case cases[] = {{4, 4, 8, 8}, {7.5, 100.4, 8, 100}, {std::nan(""), 20, 8, 20}, {1e9, 9, 16384, 9}};
    for (const auto &c : cases) {
        auto painter = cards::TextLayerPainter::make(textLayer("x", c.width, c.height), nullptr);
        auto frame = painter->frame()->read();
        ASSERT_TRUE(frame) << c.width;
        EXPECT_EQ(frame->width, c.expectedWidth) << c.width;
        EXPECT_EQ(frame->height, c.expectedHeight) << c.width;
    }
}

TEST(TextLayerPainterTest, RendersOnlyWhenTheContentChanges) {
    auto layer = textLayer("Um", 200, 60);
    auto painter = cards::TextLayerPainter::make(layer, nullptr);
    const auto first = painter->frame()->version();
    // Invalidating with unchanged content must not bump the slot version.
    painter->invalidate();
    EXPECT_EQ(painter->frame()->version(), first);
    layer->set(&LayerData::source, std::string("Dois"));
    painter->invalidate();
    const auto second = painter->frame()->version();
    EXPECT_GT(second, first);
    // An empty text still draws its plate (a single space).
    layer->set(&LayerData::source, std::string());
    painter->invalidate();
    auto frame = painter->frame()->read();
    ASSERT_TRUE(frame);
    EXPECT_EQ(pixelAt(*frame->buffer, 100, 30), (Bgra{0xC0, 0x40, 0x20, 255}));
}

TEST(TextLayerPainterTest, TwoRequestsFromAnotherThreadRenderOnce) {
    auto layer = textLayer("Um", 200, 60);
    auto painter = cards::TextLayerPainter::make(layer, nullptr);
    const auto first = painter->frame()->version();
    layer->set(&LayerData::source, std::string("Dois"));
    // Both invalidations come from a thread other than the one running the event loop. They set
    // queued and leave the rendering to that loop.
    std::thread([&] {
        painter->invalidate();
        painter->invalidate();
    }).join();
    EXPECT_TRUE(painter->queued.load());
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    // Pumping events on this thread runs the queued render. The version then grows by exactly one
    // for the two requests.
    while (painter->queued.load() && std::chrono::steady_clock::now() < deadline)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
    EXPECT_FALSE(painter->queued.load());
    EXPECT_EQ(painter->frame()->version(), first + 1);
}

TEST(TextLayerPainterTest, ContentKeyListsEveryDrawnField) {
    LayerData data;
    data.fontFamily = "Segoe UI";
    data.color = "#FFFFFFFF";
    data.showBackground = true;
    data.backgroundColor = "#99000000";
    data.textAlign = "Center";
    data.bold = true;
    // Fields are joined by "|" in this order: size, text, the two flags passed in, font, colour,
    // background flag, background colour, alignment, then bold.
    EXPECT_EQ(cards::TextLayerPainter::contentKey(data, 640, 120, "Olá", false, false),
              "640x120|Olá|false|false|Segoe UI|#FFFFFFFF|true|#99000000|Center|true");
}

} // namespace
} // namespace dorv
