/*
 * Tests SliceBlit::render, which fills a BGRA screen buffer from a source picture by following the
 * draws of a ScreenPlan. Source pictures number every pixel, so each output pixel shows exactly
 * which source pixel it came from. Two forms are exercised: a pointer form with explicit sizes and
 * row pitches that writes into a caller's buffer, and an array form that returns a new tightly
 * packed screen. Results are checked for clearing, clipping, orientation, nearest-pixel sampling
 * and draw order, and against ffmpeg's own transposes and flips when that program is installed.
 */
#include "DorvCore/model/SliceBlit.h"

#include "core/ProcessRun.h"
#include "core/RequiredTool.h"

#include <gtest/gtest.h>

#include <cstring>

using namespace dorv;

namespace {

// Opaque black as the 32-bit value read from four bytes; render fills it wherever no draw lands.
constexpr std::uint32_t black = 0xFF000000u;

// A picture whose every pixel is distinct: the value y * width + x + 1.
std::vector<std::uint8_t> numbered(std::int64_t width, std::int64_t height) {
    // Four bytes per pixel. Values start at 1 and stay below 2^24 for the sizes used here, even
    // 3840 x 2160 = 8294400, so the top byte is 0 and no numbered pixel can equal black.
    std::vector<std::uint8_t> bytes(std::size_t(width * height * 4));
    for (std::int64_t i = 0; i < width * height; ++i) {
        auto value = std::uint32_t(i + 1);
        std::memcpy(bytes.data() + i * 4, &value, 4);
    }
    return bytes;
}

// Reads one pixel of a tightly packed buffer whose width is given in pixels.
std::uint32_t pixel(const std::vector<std::uint8_t> &bytes, std::int64_t width, std::int64_t x, std::int64_t y) {
    std::uint32_t value;
    std::memcpy(&value, bytes.data() + (y * width + x) * 4, 4);
    return value;
}

std::uint32_t numberAt(std::int64_t width, std::int64_t x, std::int64_t y) {
    return std::uint32_t(y * width + x + 1);
}

// A plan with a single exact draw that copies the whole w x h source onto the full screen using
// orientation code orient. For quarter turns the caller passes the swapped screen size.
ScreenPlan exactPlan(std::int64_t w, std::int64_t h, std::int64_t orient, std::int64_t screenW, std::int64_t screenH) {
    SliceDraw d{0, 0, w, h, 0, 0, screenW, screenH, orient, true};
    return ScreenPlan{screenW, screenH, 1.0, false, {d}};
}

bool allBlack(const std::vector<std::uint8_t> &bytes) {
    for (std::size_t i = 0; i < bytes.size(); i += 4) {
        std::uint32_t value;
        std::memcpy(&value, bytes.data() + i, 4);
        if (value != black)
            return false;
    }
    return true;
}

// One frame of ffmpeg's testsrc2 at the given size (odd sizes through a crop) as BGRA bytes, passed
// through `filter` when given.
std::string ffmpegPicture(int width, int height, const std::string &filter) {
    // Generating one pixel larger and cropping from 1,1 gives exactly width x height, odd sizes
    // included.
    std::string source = "testsrc2=size=" + std::to_string(width + 1) + "x" + std::to_string(height + 1) +
                         ",format=bgra,crop=" + std::to_string(width) + ":" + std::to_string(height) + ":1:1";
    std::vector<std::string> argv{"ffmpeg", "-hide_banner", "-nostdin", "-loglevel", "error", "-f",
                                  "lavfi",  "-i",           source,     "-frames:v", "1"};
    if (!filter.empty()) {
        argv.push_back("-vf");
        argv.push_back(filter);
    }
    for (const char *tail : {"-f", "rawvideo", "-pix_fmt", "bgra", "-"})
        argv.push_back(tail);
    auto result = test::runProcess(argv);
    // A nonzero exit throws with ffmpeg's error text, so a test never compares against empty
    // output.
    if (result.exitCode != 0)
        throw std::runtime_error("ffmpeg failed: " + result.err);
    return result.out;
}

} // namespace

TEST(SliceBlitTest, APlanWithoutAreaLeavesTheDestinationUntouched) {
    std::vector<std::uint8_t> dst(64, 0xAB);
    auto src = numbered(4, 4);
    // On a zero-width screen the pointer form writes nothing and the array form returns an empty
    // buffer.
    ScreenPlan plan{0, 4, 1.0, false, {}};
    SliceBlit::render(plan, src.data(), 4, 4, 16, 4, 4, dst.data(), 16);
    EXPECT_EQ(dst, std::vector<std::uint8_t>(64, 0xAB));
    EXPECT_TRUE(SliceBlit::render(plan, src, 4, 4).empty());
}

TEST(SliceBlitTest, DrawsOutsideTheScreenLeaveItBlack) {
    auto src = numbered(8, 8);
    // right starts at x = 10 on an 8-wide screen and above ends at y = 0, so neither covers a
    // pixel. The 0x11 fill still turns black, which shows the screen is cleared before drawing.
    SliceDraw right{0, 0, 8, 8, 10, 0, 18, 8, 0, true};
    SliceDraw above{0, 0, 8, 8, 0, -8, 8, 0, 0, true};
    ScreenPlan plan{8, 8, 1.0, false, {right, above}};
    std::vector<std::uint8_t> dst(8 * 8 * 4, 0x11);
    SliceBlit::render(plan, src.data(), 8, 8, 32, 8, 8, dst.data(), 32);
    EXPECT_TRUE(allBlack(dst));
}

TEST(SliceBlitTest, AnExactDrawCopiesThePictureByteForByte) {
    auto src = numbered(1920, 1080);
    // A canvas the size of the screen plans one exact draw, and the array form reproduces the
    // source bytes.
    ScreenPlan plan = SliceMath::plan(nullptr, 1920, 1080, 1920, 1080);
    EXPECT_EQ(SliceBlit::render(plan, src, 1920, 1080), src);

    // Pitches wider than the rows are honoured on both sides.
    const std::int64_t srcPitch = 1920 * 4 + 64;
    const std::int64_t dstPitch = 1920 * 4 + 32;
    // The padding bytes are 0x7F, so reading a row from the wrong offset would bring them into the
    // output.
    std::vector<std::uint8_t> padded(std::size_t(srcPitch * 1080), 0x7F);
    for (std::int64_t y = 0; y < 1080; ++y)
        std::memcpy(padded.data() + y * srcPitch, src.data() + y * 1920 * 4, 1920 * 4);
    std::vector<std::uint8_t> out(std::size_t(dstPitch * 1080), 0x55);
    SliceBlit::render(plan, padded.data(), 1920, 1080, srcPitch, 1920, 1080, out.data(), dstPitch);
    for (std::int64_t y : {0, 539, 1079}) {
        EXPECT_EQ(std::memcmp(out.data() + y * dstPitch, src.data() + y * 1920 * 4, 1920 * 4), 0) << y;
        // The byte just past each row's 1920 * 4 pixel bytes must keep its 0x55, so render writes
        // no further than the row width.
        EXPECT_EQ(out[std::size_t(y * dstPitch + 1920 * 4)], 0x55) << "the padding stays untouched";
    }
}

TEST(SliceBlitTest, OrientationsTurnAndMirror) {
    const std::int64_t w = 5, h = 3;
    auto src = numbered(w, h);
    // Orientation codes as checked here: 4 mirrors left to right, 2 turns a half turn, and 6 turns
    // upside down.
    auto mirrored = SliceBlit::render(exactPlan(w, h, 4, w, h), src, w, h);
    auto halfTurn = SliceBlit::render(exactPlan(w, h, 2, w, h), src, w, h);
    auto upsideDown = SliceBlit::render(exactPlan(w, h, 6, w, h), src, w, h);
    for (std::int64_t y = 0; y < h; ++y) {
        for (std::int64_t x = 0; x < w; ++x) {
            EXPECT_EQ(pixel(mirrored, w, x, y), numberAt(w, w - 1 - x, y));
            EXPECT_EQ(pixel(halfTurn, w, x, y), numberAt(w, w - 1 - x, h - 1 - y));
            EXPECT_EQ(pixel(upsideDown, w, x, y), numberAt(w, x, h - 1 - y));
        }
    }
    // A quarter turn clockwise onto an h x w screen: the source's bottom-left lands top-left.
    auto clockwise = SliceBlit::render(exactPlan(w, h, 1, h, w), src, w, h);
    auto counter = SliceBlit::render(exactPlan(w, h, 3, h, w), src, w, h);
    for (std::int64_t y = 0; y < w; ++y) {
        for (std::int64_t x = 0; x < h; ++x) {
            // Clockwise, output (x, y) takes source column y from row h-1-x. Counter-clockwise, it
            // takes column w-1-y from row x.
            EXPECT_EQ(pixel(clockwise, h, x, y), numberAt(w, y, h - 1 - x));
            EXPECT_EQ(pixel(counter, h, x, y), numberAt(w, w - 1 - y, x));
        }
    }
    EXPECT_EQ(pixel(clockwise, h, 0, 0), numberAt(w, 0, h - 1));
}

TEST(SliceBlitTest, APictureSmallerThanTheCanvasIsSampledAtPixelCentres) {
    auto src = numbered(960, 540);
    ScreenPlan plan = SliceMath::plan(nullptr, 1920, 1080, 1920, 1080);
    std::vector<std::uint8_t> dst(1920 * 1080 * 4);
    // A 960 x 540 source is rendered with a plan made for a 1920 x 1080 canvas, so each source
    // pixel covers a 2 x 2 block. Sampling at the centre of output x gives (x + 0.5) / 2; for
    // example x = 1001 gives 500.75, read as column 500 = x / 2.
    SliceBlit::render(plan, src.data(), 960, 540, 960 * 4, 1920, 1080, dst.data(), 1920 * 4);
    for (std::int64_t y : {0, 1, 2, 3, 777, 1078, 1079})
        for (std::int64_t x : {0, 1, 2, 3, 1001, 1918, 1919})
            EXPECT_EQ(pixel(dst, 1920, x, y), numberAt(960, x / 2, y / 2)) << x << "," << y;
}

TEST(SliceBlitTest, AScaledDrawPicksTheNearestSourcePixel) {
    auto src = numbered(3840, 2160);
    // Halving 3840 x 2160 onto 1920 x 1080 maps the centre of output x to source 2(x + 0.5) = 2x +
    // 1. For example x = 0 reads column 1, the right pixel of each pair.
    ScreenPlan plan = SliceMath::plan(nullptr, 3840, 2160, 1920, 1080);
    auto dst = SliceBlit::render(plan, src, 3840, 2160);
    for (std::int64_t y : {0, 500, 1079})
        for (std::int64_t x : {0, 1000, 1919})
            EXPECT_EQ(pixel(dst, 1920, x, y), numberAt(3840, 2 * x + 1, 2 * y + 1));

    // Enlarging three times repeats each source pixel over a 3 x 3 block.
    auto small = numbered(4, 2);
    // Tripling 4 x 2 to 12 x 6: output x = 5 has its centre at 5.5 / 3 ≈ 1.83, which reads source
    // column 1 = 5 / 3.
    auto big = SliceBlit::render(SliceMath::plan(nullptr, 4, 2, 12, 6), small, 4, 2);
    for (std::int64_t y = 0; y < 6; ++y)
        for (std::int64_t x = 0; x < 12; ++x)
            EXPECT_EQ(pixel(big, 12, x, y), numberAt(4, x / 3, y / 3));
}

TEST(SliceBlitTest, ADrawCutAtTheScreenEdgeKeepsItsSampling) {
    auto src = numbered(100, 50);
    // The same stretched, mirrored draw on a wide screen and on one that cuts it at x = 70.
    SliceDraw d{10, 5, 60, 30, 20, 4, 110, 40, 4, false};
    auto wide = SliceBlit::render(ScreenPlan{120, 50, 1.0, false, {d}}, src, 100, 50);
    auto cut = SliceBlit::render(ScreenPlan{70, 50, 1.0, false, {d}}, src, 100, 50);
    for (std::int64_t y = 0; y < 50; ++y)
        for (std::int64_t x = 0; x < 70; ++x)
            ASSERT_EQ(pixel(cut, 70, x, y), pixel(wide, 120, x, y)) << x << "," << y;
    EXPECT_EQ(pixel(cut, 70, 19, 10), black);
    EXPECT_NE(pixel(cut, 70, 20, 10), black);
}

TEST(SliceBlitTest, LaterDrawsCoverEarlierOnes) {
    auto src = numbered(4, 4);
    SliceDraw whole{0, 0, 4, 4, 0, 0, 4, 4, 0, true};
    // corner copies source pixel (3, 3) to screen (0, 0). It is drawn after whole, so it replaces
    // what whole wrote there.
    SliceDraw corner{3, 3, 1, 1, 0, 0, 1, 1, 0, true};
    auto out = SliceBlit::render(ScreenPlan{4, 4, 1.0, false, {whole, corner}}, src, 4, 4);
    EXPECT_EQ(pixel(out, 4, 0, 0), numberAt(4, 3, 3));
    EXPECT_EQ(pixel(out, 4, 1, 0), numberAt(4, 1, 0));
}

TEST(SliceBlitTest, TheArrayFormRefusesAShortSource) {
    auto src = numbered(16, 9);
    // The source is one byte short of 16 * 9 * 4. The array form still returns a full 32 x 18
    // screen but draws nothing into it, and a zero source width is treated the same way.
    src.pop_back();
    ScreenPlan plan = SliceMath::plan(nullptr, 16, 9, 32, 18);
    auto out = SliceBlit::render(plan, src, 16, 9);
    ASSERT_EQ(out.size(), std::size_t(32 * 18 * 4));
    EXPECT_TRUE(allBlack(out));
    EXPECT_TRUE(allBlack(SliceBlit::render(plan, src, 0, 9)));
}

// Planned turns and mirrors of a real picture against the ffmpeg program's own transforms.
TEST(SliceBlitTest, MatchesFfmpegTransposeAndFlips) {
    // Skips the test when ffmpeg is not installed.
    DORV_NEEDS_TOOL(test::haveProgram("ffmpeg"), "ffmpeg");
    // 321 x 241 is odd in both directions, so under each flip the middle row and column map onto
    // themselves.
    const int w = 321, h = 241;
    std::string picture = ffmpegPicture(w, h, "");
    ASSERT_EQ(picture.size(), std::size_t(w * h * 4));
    std::span<const std::uint8_t> src(reinterpret_cast<const std::uint8_t *>(picture.data()), picture.size());

    struct Case {
        const char *filter;
        std::int64_t rotation;
        bool flipH, flipV;
        int screenW, screenH;
    };
    // Each ffmpeg filter is paired with the rotation and flips meant to produce it. Quarter turns
    // use a screen with swapped sides so the draw stays one-to-one.
    const Case cases[] = {
        {"transpose=clock", 90, false, false, h, w},
        {"transpose=cclock", 270, false, false, h, w},
        {"hflip", 0, true, false, w, h},
        {"vflip", 0, false, true, w, h},
        {"hflip,vflip", 180, false, false, w, h},
        {"transpose=clock_flip", 90, false, true, h, w},
    };
    for (const auto &c : cases) {
        OutputSlice slice;
        slice.inW = w;
        slice.inH = h;
        slice.rotation = c.rotation;
        slice.flipH = c.flipH;
        slice.flipV = c.flipV;
        // With the slice covering the whole canvas and the screen matching its turned size, the
        // plan must be a single exact draw. That makes a byte-for-byte comparison meaningful.
        ScreenPlan plan = SliceMath::plan(std::optional<std::vector<OutputSlice>>({slice}), w, h, std::nullopt,
                                          std::nullopt, c.screenW, c.screenH);
        ASSERT_EQ(plan.draws.size(), 1u) << c.filter;
        EXPECT_TRUE(plan.draws[0].exact) << c.filter;
        std::vector<std::uint8_t> ours = SliceBlit::render(plan, src, w, h);
        std::string theirs = ffmpegPicture(w, h, c.filter);
        ASSERT_EQ(ours.size(), theirs.size()) << c.filter;
        EXPECT_EQ(std::memcmp(ours.data(), theirs.data(), ours.size()), 0) << c.filter;
    }
}
