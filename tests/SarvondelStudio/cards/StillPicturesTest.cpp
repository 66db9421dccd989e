/*
 * Checks the still pictures that StaticFrames and TestPattern draw at the CompositeCanvas size,
 * plus the font and text measuring helpers they use. Slates and the test pattern are cached. A
 * cached buffer is reused while the canvas and the key stay the same, and it is redrawn after
 * CompositeCanvas::set changes the size. The slate cache is also dropped once it grows too large.
 * Results are compared by buffer identity and by sampling pixels.
 */
#include "DorvCore/model/CompositeCanvas.h"
#include "SarvondelStudio/cards/LayerFonts.h"
#include "SarvondelStudio/cards/StaticFrames.h"
#include "SarvondelStudio/cards/TestPattern.h"
#include "SarvondelStudio/render/FrameSlot.h"
#include "tests/SarvondelStudio/render/RenderTestSupport.h"

#include <QFontDatabase>
#include <QFontInfo>
#include <gtest/gtest.h>

namespace dorv {
namespace {

using test::Bgra;
using test::CanvasGuard;
using test::pixelAt;

// Returns the slot's current buffer. It returns null both for a null slot and for a slot with no
// frame.
PixelBufferRef frameOf(const std::shared_ptr<FrameSlot> &slot) {
    auto frame = slot ? slot->read() : std::nullopt;
    return frame ? frame->buffer : nullptr;
}

TEST(StillPicturesTest, SlatesAreSharedPerNameAndRedrawnForANewCanvas) {
    CanvasGuard guard;
    ASSERT_TRUE(CompositeCanvas::set(640, 360));
    auto first = StaticFrames::slate("slate://missing/a", "Abertura", std::make_shared<FrameSlot>());
    auto second = StaticFrames::slate("slate://missing/b", "Abertura", std::make_shared<FrameSlot>());
    auto other = StaticFrames::slate("slate://missing/a", "Intervalo", std::make_shared<FrameSlot>());
    ASSERT_TRUE(frameOf(first));
    EXPECT_EQ(frameOf(first), frameOf(second));
    EXPECT_NE(frameOf(first), frameOf(other));
    auto picture = frameOf(first);
    EXPECT_EQ(picture->width(), 640);
    EXPECT_FALSE(first->read()->hasAlpha);
    // Background in the corner outside the frame, the orange frame just inside, background again inside.
    // t = 1/3, so the frame is 4.67 wide centred on x = 4.67.
    EXPECT_EQ(pixelAt(*picture, 1, 180), (Bgra{0x18, 0x13, 0x10, 255}));
    EXPECT_EQ(pixelAt(*picture, 5, 180), (Bgra{0x23, 0xA6, 0xF5, 255}));
    EXPECT_EQ(pixelAt(*picture, 20, 20), (Bgra{0x18, 0x13, 0x10, 255}));

    // After the canvas changes, the same key must give a new buffer at the new size instead of the
    // cached 640×360 one.
    ASSERT_TRUE(CompositeCanvas::set(800, 600));
    auto resized = StaticFrames::slate("slate://missing/a", "Abertura", std::make_shared<FrameSlot>());
    ASSERT_TRUE(frameOf(resized));
    EXPECT_NE(frameOf(resized), picture);
    EXPECT_EQ(frameOf(resized)->width(), 800);
    EXPECT_EQ(frameOf(resized)->height(), 600);
}

TEST(StillPicturesTest, SlateCacheIsEmptiedWhenItGrowsPastItsLimit) {
    CanvasGuard guard;
    ASSERT_TRUE(CompositeCanvas::set(256, 256));
    auto first = frameOf(StaticFrames::slate("slate://missing/x", "Slate 0", std::make_shared<FrameSlot>()));
    ASSERT_TRUE(first);
    EXPECT_EQ(frameOf(StaticFrames::slate("slate://missing/x", "Slate 0", std::make_shared<FrameSlot>())), first);
    // Sixty-nine more titles fill the cache past its limit. "Slate 0" is then drawn again into a
    // new buffer, not returned from the cache.
    for (int i = 1; i < 70; ++i)
        StaticFrames::slate("slate://missing/x", "Slate " + std::to_string(i), std::make_shared<FrameSlot>());
    auto again = frameOf(StaticFrames::slate("slate://missing/x", "Slate 0", std::make_shared<FrameSlot>()));
    ASSERT_TRUE(again);
    EXPECT_NE(again, first);
}

TEST(StillPicturesTest, CopyingSlateDiffersFromTheMissingOne) {
    CanvasGuard guard;
    ASSERT_TRUE(CompositeCanvas::set(640, 360));
    // The "copying" and "missing" paths with the same title must give different buffers with
    // different pixels.
    auto copying = StaticFrames::slate("slate://copying/x", "Mesmo", std::make_shared<FrameSlot>());
    auto missing = StaticFrames::slate("slate://missing/x", "Mesmo", std::make_shared<FrameSlot>());
    ASSERT_TRUE(frameOf(copying) && frameOf(missing));
    EXPECT_NE(frameOf(copying), frameOf(missing));
    const auto &a = *frameOf(copying), &b = *frameOf(missing);
    bool differ = false;
    // Compares only the width * 4 pixel bytes of each row, stepping by bytesPerRow. Any row
    // padding is ignored. The loop stops at the first row that differs.
    for (int y = 0; y < a.height() && !differ; ++y)
        differ = std::memcmp(a.baseAddress() + y * a.bytesPerRow(), b.baseAddress() + y * b.bytesPerRow(),
                             std::size_t(a.width()) * 4) != 0;
    EXPECT_TRUE(differ) << "the two titles must draw differently";
}

TEST(StillPicturesTest, PatternBarsGreysAndCacheFollowTheCanvas) {
    CanvasGuard guard;
    ASSERT_TRUE(CompositeCanvas::set(1400, 1000));
    auto slot = StaticFrames::patternFrame(std::make_shared<FrameSlot>());
    auto picture = frameOf(slot);
    ASSERT_TRUE(picture);
    // A second call on the same canvas returns the cached buffer.
    EXPECT_EQ(frameOf(StaticFrames::patternFrame(std::make_shared<FrameSlot>())), picture);
    // Bars of width 200 in the top 62 %, sampled clear of the border, circle and the cross at x = 700.
    const Bgra bars[] = {{0xC0, 0xC0, 0xC0, 255}, {0x00, 0xC0, 0xC0, 255}, {0xC0, 0xC0, 0x00, 255},
                         {0x00, 0xC0, 0x00, 255}, {0xC0, 0x00, 0xC0, 255}, {0x00, 0x00, 0xC0, 255},
                         {0xC0, 0x00, 0x00, 255}};
    // 1400 / 7 = 200, so bar i spans x from i·200 to i·200 + 199. The sample at i·200 + 60, y =
    // 100 lands well inside it.
    for (int i = 0; i < 7; ++i)
        EXPECT_EQ(pixelAt(*picture, i * 200 + 60, 100), bars[i]) << "bar " << i;
    // Grey steps at y 620..740, 87.5 wide: step k is grey k/15.
    for (int k : {1, 5, 14}) {
        // For k = 5: 5 / 15 · 255 = 85, sampled at x = 5 · 87.5 + 40 = 477.5, truncated to 477.
        int grey = int(std::lround(k / 15.0 * 255));
        EXPECT_EQ(pixelAt(*picture, int(k * 87.5 + 40), 680), (Bgra{grey, grey, grey, 255})) << "step " << k;
    }
    // Border of width 8 * s (s = 1000/1080), drawn white around the edge.
    EXPECT_EQ(pixelAt(*picture, 10, 100), (Bgra{255, 255, 255, 255}));

    // Resizing the canvas to 640×480 gives a new pattern buffer 640 wide.
    ASSERT_TRUE(CompositeCanvas::set(640, 480));
    auto resized = frameOf(StaticFrames::patternFrame(std::make_shared<FrameSlot>()));
    ASSERT_TRUE(resized);
    EXPECT_EQ(resized->width(), 640);
    EXPECT_NE(resized, picture);
}

TEST(StillPicturesTest, PatternCircleScalesWithTheShorterSide) {
    // 3840 x 2160: s = 2, the circle is 1120 across, filled black at alpha 0xA0 over the bars.
    auto picture = TestPattern::render(3840, 2160);
    ASSERT_TRUE(picture);
    const int cx = 1920, cy = 1080, r = 560;
    // Inside the ring, on the bars (between the cross and the texts): darkened bar colour.
    Bgra inside = pixelAt(*picture, cx - r + 40, cy - 300);
    EXPECT_LT(inside.r, 0xC0);
    // Just outside the ring the bar is untouched.
    Bgra outside = pixelAt(*picture, cx - r - 12, cy - 300);
    EXPECT_EQ(outside.a, 255);
    EXPECT_GT(std::max({outside.r, outside.g, outside.b}), inside.r);
}

TEST(StillPicturesTest, FontFamiliesMapToThisSystemsFonts) {
    const QString systemFamily = QFontInfo(QFontDatabase::systemFont(QFontDatabase::GeneralFont)).family();
    const QString monoFamily = QFontInfo(QFontDatabase::systemFont(QFontDatabase::FixedFont)).family();
    struct Case {
        std::optional<std::string> family;
        QString expected;
    };
    // Family names are trimmed and matched without regard to case. Unknown names fall back to the
    // system's general font. Names in the monospaced group map to the system's fixed font.
    const Case cases[] = {{std::nullopt, systemFamily},
                          {"  Segoe UI\t", systemFamily},
                          {"bahnschrift", systemFamily},
                          {"Cascadia CODE", monoFamily},
                          {"Consolas", monoFamily},
                          {"dejavu serif", "DejaVu Serif"},
                          {"Família Que Não Existe", systemFamily}};
    for (const auto &c : cases) {
        QFont font = LayerFonts::font(c.family, 20, true);
        EXPECT_EQ(QFontInfo(font).family(), c.expected) << c.family.value_or("(none)");
        EXPECT_TRUE(font.bold());
        EXPECT_DOUBLE_EQ(font.pointSizeF(), 20);
    }
    // The bold flag passes through, so false gives a font that is not bold.
    EXPECT_FALSE(LayerFonts::font("Segoe UI", 12, false).bold());
}

TEST(StillPicturesTest, MeasuringRoundsUpAndAnEmptyTextIsOneLine) {
    QFont font = LayerFonts::font(std::nullopt, 100, false);
    // An empty text still measures one line high with zero width. "Olá" has the same height, and
    // the longer text is wider.
    QSizeF empty = TextDraw::measure("", font);
    QSizeF word = TextDraw::measure("Olá", font);
    QSizeF two = TextDraw::measure("Olá Olá", font);
    EXPECT_EQ(empty.width(), 0);
    EXPECT_GT(empty.height(), 0);
    EXPECT_EQ(word.height(), empty.height());
    EXPECT_GT(two.width(), word.width());
    for (QSizeF size : {empty, word, two}) {
        // Both sides are rounded up to whole pixels.
        EXPECT_EQ(size.width(), std::ceil(size.width()));
        EXPECT_EQ(size.height(), std::ceil(size.height()));
    }
}

} // namespace
} // namespace dorv
