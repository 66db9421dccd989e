#include "SarvondelStudio/compositeeditor/CompositeEditorMath.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

using namespace dorv;
using namespace dorv::EditorMath;

TEST(CompositeEditorMath, NumberTexts) {
    struct Case {
        double value;
        const char *text;
    };
    const Case cases[] = {{1920, "1920"}, {12.25, "12.2"}, {12.75, "12.8"}, {-0.04, "0"}, {0.1, "0.1"},
                          {-12, "-12"},   {-0.3, "-0.3"},  {12.5, "12.5"},  {-0.0, "0"},  {1e300, "1e+300"}};
    for (const auto &c : cases)
        EXPECT_EQ(n(c.value), c.text) << c.value;
    // Values a 64-bit integer cannot hold and non-finite values still give a text.
    EXPECT_FALSE(n(std::numeric_limits<double>::max()).empty());
    EXPECT_FALSE(n(std::numeric_limits<double>::infinity()).empty());
    EXPECT_EQ(n(9.2233720368547758e18), "9223372036854775808");
}

TEST(CompositeEditorMath, NumberFields) {
    struct Case {
        const char *text;
        std::optional<double> value;
    };
    const Case cases[] = {{"12,5", 12.5},
                          {" 7\t", 7},
                          {"1920/2", std::nullopt},
                          {"", std::nullopt},
                          {"inf", std::nullopt},
                          {"nan", std::nullopt},
                          {"0x10", std::nullopt},
                          {"-3e2", -300},
                          {"+4.", 4},
                          {".5", 0.5},
                          {"1e999", std::nullopt},
                          {"\n3", std::nullopt},
                          {"4px", std::nullopt},
                          {"1,2,3", std::nullopt}};
    for (const auto &c : cases)
        EXPECT_EQ(parseNumber(c.text), c.value) << c.text;
}

TEST(CompositeEditorMath, WholeNumbersAndTimerDuration) {
    EXPECT_EQ(parseWhole(" -5 "), -5);
    EXPECT_EQ(parseWhole("+12"), 12);
    EXPECT_EQ(parseWhole("1.5"), std::nullopt);
    EXPECT_EQ(parseWhole("99999999999999999999"), std::nullopt);
    struct Case {
        const char *minutes, *seconds;
        std::int64_t total;
    };
    constexpr auto most = std::numeric_limits<std::int64_t>::max();
    const Case cases[] = {{"90", "0", 5400},
                          {"-3", "75", 59},
                          {"abc", "", 0},
                          {" 7 ", "5", 425},
                          {"153722867280912930", "59", most},
                          {"9223372036854775807", "59", most},
                          {"153722867280912929", "0", 153722867280912929LL * 60}};
    for (const auto &c : cases)
        EXPECT_EQ(timerSeconds(c.minutes, c.seconds), c.total) << c.minutes << " " << c.seconds;
    EXPECT_EQ(roundThousandths(0.12345), 0.123);
    EXPECT_EQ(roundThousandths(0.0125), 0.013);
}

TEST(CompositeEditorMath, CropRunsKeepTheSourceStill) {
    CropFrame whole{0, 0, 1920, 1080, 0, 0, 0, 0};
    // Left 0.1: the left edge moves in by 192.
    CropFrame left = cropped(whole, whole, CropSide::left, 0.1);
    EXPECT_EQ(left.x, 192);
    EXPECT_EQ(left.w, 1728);
    // Then right 0.1 within the same run.
    CropFrame both = cropped(whole, left, CropSide::right, 0.1);
    EXPECT_EQ(both.x, 192);
    EXPECT_EQ(both.w, 1536);
    // Left back to 0 restores the edge exactly.
    CropFrame back = cropped(whole, both, CropSide::left, 0);
    EXPECT_EQ(back.x, 0);
    EXPECT_EQ(back.w, 1728);
    // A pair never removes more than 0.95, nor leaves under 8 pixels of the full source.
    CropFrame halfRight{0, 0, 960, 1080, 0, 0, 0.5, 0};
    EXPECT_DOUBLE_EQ(cropped(halfRight, halfRight, CropSide::left, 0.9).l, 0.45);
    CropFrame tiny{0, 0, 100, 100, 0, 0, 0, 0};
    EXPECT_DOUBLE_EQ(cropped(tiny, tiny, CropSide::top, 0.99).t, 0.92);
    EXPECT_EQ(cropped(tiny, tiny, CropSide::top, -1).t, 0);
    // No side clears every crop and the frame grows back to the whole source.
    CropFrame leftTenth{192, 0, 1728, 1080, 0.1, 0, 0, 0};
    CropFrame cleared = cropped(leftTenth, leftTenth, std::nullopt, 0);
    EXPECT_EQ(cleared, (CropFrame{0, 0, 1920, 1080, 0, 0, 0, 0}));
}

TEST(CompositeEditorMath, CropSteps) {
    EXPECT_EQ(steppedCrop("abc", 1, 1920), 1);
    EXPECT_EQ(steppedCrop("3.6", -10, 1920), 0);
    EXPECT_EQ(steppedCrop("1820", 10, 1920), 1824);
    EXPECT_EQ(steppedCrop("191,5", 1, 1920), 193);
}

TEST(CompositeEditorMath, QuickPlacements) {
    EXPECT_EQ(pip(1920, 1080, "TL"), (Rect{40, 40, 576, 324}));
    EXPECT_EQ(pip(1920, 1080, "TR"), (Rect{1304, 40, 576, 324}));
    EXPECT_EQ(pip(1920, 1080, "BL"), (Rect{40, 716, 576, 324}));
    EXPECT_EQ(pip(3840, 2160, "BR"), (Rect{2608, 1432, 1152, 648}));
    EXPECT_EQ(fitAspect(1920, 1080, 1280, 720), (Rect{0, 0, 1920, 1080}));
    EXPECT_EQ(fitAspect(1920, 1080, 1080, 1920), (Rect{656, 0, 608, 1080}));
    EXPECT_EQ(sourceExtent({192, 0, 1728, 1080, 0.1, 0, 0, 0}), (Rect{0, 0, 1920, 1080}));
    EXPECT_EQ(shownPosition({660, 240, 600, 600}, 1920, 1080, true), std::make_pair(0.0, 0.0));
    EXPECT_EQ(shownPosition({0, 0, 960, 540}, 1920, 1080, true), std::make_pair(-480.0, 270.0));
    EXPECT_EQ(stageSize(1920, 1080), std::make_pair(std::int64_t(1152), std::int64_t(648)));
}

TEST(CompositeEditorMath, MoveSnapping) {
    SnapTargets canvas = snapTargets(1920, 1080, {});
    // Centre within tolerance of the canvas centre on both axes: noted once.
    Rect centred{755, 395, 400, 300};
    SnapResult snap = snapMove(centred, canvas, 10);
    EXPECT_EQ(centred.x, 760);
    EXPECT_EQ(centred.y, 390);
    EXPECT_EQ(snap.note, "centro");
    EXPECT_EQ(snap.guideX, 960);
    // Out of reach: nothing moves and no guide shows.
    Rect free{300, 300, 400, 300};
    snap = snapMove(free, canvas, 10);
    EXPECT_EQ(free, (Rect{300, 300, 400, 300}));
    EXPECT_FALSE(snap.guideX || snap.guideY || snap.note);
    // An equally near line of another layer wins over the canvas line; a blank name reads "camada".
    SnapTargets withOther = snapTargets(1920, 1080, {{{4, 500, 300, 100}, " "}});
    Rect nearLeft{2, 700, 100, 100};
    snap = snapMove(nearLeft, withOther, 10);
    EXPECT_EQ(nearLeft.x, 4);
    EXPECT_EQ(snap.note, "camada");
}

TEST(CompositeEditorMath, Resizing) {
    CropFrame start{100, 100, 400, 300, 0, 0, 0, 0};
    // Shift on a corner keeps the start ratio; on an edge it changes nothing.
    EXPECT_EQ(resized(start, Handle::se, 100, 10, true, false), (Rect{100, 100, 500, 375}));
    EXPECT_EQ(resized(start, Handle::e, 100, 10, true, false), resized(start, Handle::e, 100, 10, false, false));
    // From the centre the opposite edge moves the other way.
    EXPECT_EQ(resized(start, Handle::e, 50, 0, false, true), (Rect{50, 100, 500, 300}));
    // Never below 8 × 8; the opposite edge stays.
    EXPECT_EQ(resized(start, Handle::nw, 1000, 1000, false, false), (Rect{492, 392, 8, 8}));
    // Resize snapping: the right edge to the canvas edge, with the ratio following on a corner.
    SnapTargets canvas = snapTargets(1920, 1080, {});
    Rect r = resized({1000, 100, 800, 450, 0, 0, 0, 0}, Handle::se, 115, 0, true, false);
    SnapResult snap = snapResize(r, {1000, 100, 800, 450, 0, 0, 0, 0}, Handle::se, true, canvas, {}, 10);
    EXPECT_EQ(r.w, 920);
    EXPECT_EQ(r.h, 518);
    EXPECT_EQ(snap.guideX, 1920);
    // Width matching with another layer when no line is near.
    std::vector<SnapLayer> others{{{0, 600, 503, 50}, "logo"}};
    Rect m{300, 300, 497, 100};
    snap =
        snapResize(m, {300, 300, 400, 100, 0, 0, 0, 0}, Handle::e, false, snapTargets(1920, 1080, others), others, 10);
    EXPECT_EQ(m.w, 503);
    EXPECT_EQ(snap.note, "largura = logo");
    EXPECT_FALSE(snap.guideX);
}

TEST(CompositeEditorMath, CropDragsAndPans) {
    CropFrame start{0, 0, 1920, 1080, 0, 0, 0, 0};
    auto cut = cropDragged(start, Handle::w, 192, 0);
    ASSERT_TRUE(cut);
    EXPECT_NEAR(cut->l, 0.1, 1e-12);
    EXPECT_EQ(cut->x, 192);
    EXPECT_EQ(cut->w, 1728);
    // Under 8 pixels left: the step changes nothing.
    CropFrame narrow{0, 0, 20, 20, 0, 0, 0, 0};
    EXPECT_FALSE(cropDragged(narrow, Handle::e, -15, 0));
    // At most 0.95 of the source per axis.
    EXPECT_NEAR(cropDragged(start, Handle::w, 5000, 0)->l, 0.95, 1e-12);
    // Sliding the window: the frame stays and the crops trade.
    CropFrame window{100, 100, 960, 540, 0.25, 0.25, 0.25, 0.25};
    CropFrame slid = panned(window, 192, 0);
    EXPECT_NEAR(slid.l, 0.15, 1e-12);
    EXPECT_NEAR(slid.r, 0.35, 1e-12);
    EXPECT_EQ(slid.x, 100);
    EXPECT_NEAR(panned(window, 100000, 0).l, 0, 1e-12);
}

TEST(CompositeEditorMath, HandlesAndPictureRequests) {
    EXPECT_EQ(hitHandle({100, 100, 400, 300}, 104, 97, 9), Handle::nw);
    EXPECT_EQ(hitHandle({100, 100, 400, 300}, 300, 395, 9), Handle::s);
    EXPECT_EQ(hitHandle({100, 100, 400, 300}, 300, 300, 9), Handle::none);
    // On a very small frame the corners come first.
    EXPECT_EQ(hitHandle({0, 0, 8, 8}, 4, 0, 9), Handle::nw);

    auto stage = std::make_pair(std::int64_t(1152), std::int64_t(648));
    EXPECT_FALSE(pictureRequest(1, 300, true, 0.5, 0, 0, 1920, 1080, 1, stage));
    auto fitted = pictureRequest(800, 450, true, 0.347, 0, 0, 1920, 1080, 1, stage);
    ASSERT_TRUE(fitted);
    EXPECT_EQ(fitted->width, 1152);
    EXPECT_EQ(fitted->region, (Rect{-192, -108, 2304, 1296}));
    // Zoomed far in at a backing scale of 2: the longer side is capped at 4096.
    auto zoomed = pictureRequest(3000, 1800, false, 4, -1000, -1000, 1920, 1080, 2, stage);
    ASSERT_TRUE(zoomed);
    EXPECT_EQ(zoomed->width, 4096);
    EXPECT_EQ(zoomed->height, 2458);
    EXPECT_NEAR(zoomed->region.x, 1000 / 4.0 - 192, 1e-9);
    // A view whose visible part lies outside the space asks for nothing.
    EXPECT_FALSE(pictureRequest(100, 100, false, 4, 100000, 100000, 1920, 1080, 1, stage));
}
