/*
 * Tests the static wrap helpers (lines, sizeThatFits, place), a WrapLayout on a real widget, and
 * the VU meter's segment maths, each against numbers worked by hand. The helpers take child sizes
 * and spacings and return which children share a line, the size the set needs and the rectangle
 * each child gets. The widget test checks that a layout on a shown QWidget places its labels by
 * the same rules. The meter tests turn a linear level into lit segments on a 60 dB scale and check
 * each segment's colour and rectangle.
 */
#include "SarvondelStudio/foundation/widgets/WrapLayout.h"
#include "SarvondelStudio/foundation/widgets/VuMeterView.h"

#include <QLabel>
#include <QTest>
#include <gtest/gtest.h>

#include <cmath>

using namespace dorv;

namespace {

// Keeps only each entry's first member, the child's index, so the tests compare how children are
// grouped into lines and nothing else.
std::vector<std::vector<int>> indexes(const std::vector<WrapLayout::Line> &lines) {
    std::vector<std::vector<int>> out;
    for (const auto &line : lines) {
        out.emplace_back();
        for (const auto &entry : line)
            out.back().push_back(entry.first);
    }
    return out;
}

} // namespace

// Three 40 px children with spacing 10 end at 40 + 10 + 40 + 10 + 40 = 140, so width 140 holds all
// three on one line and 139 sends the third to a second line.
TEST(WrapLayout, WrapsWhenAChildWouldEndPastTheWidth) {
    std::vector<QSizeF> three(3, QSizeF(40, 20));
    EXPECT_EQ(indexes(WrapLayout::lines(three, 140, 10)), (std::vector<std::vector<int>>{{0, 1, 2}}));
    EXPECT_EQ(indexes(WrapLayout::lines(three, 139, 10)), (std::vector<std::vector<int>>{{0, 1}, {2}}));
    EXPECT_EQ(WrapLayout::sizeThatFits(three, 140, 10, 5), QSizeF(140, 20));  // min(150, 140)
    EXPECT_EQ(WrapLayout::sizeThatFits(three, 1000, 10, 5), QSizeF(150, 20)); // a spacing after every child
    // Two per line: 40 + 10 + 40 + 10 = 100 wide; two lines of 20 with line spacing 5 give 20 + 5
    // + 20 = 45 high.
    EXPECT_EQ(WrapLayout::sizeThatFits(three, 139, 10, 5), QSizeF(100, 45));
    EXPECT_EQ(WrapLayout::sizeThatFits(three, std::nullopt, 10, 5), QSizeF(150, 20));

    // A child wider than the width is not dropped: it takes a line of its own, and the two 30 px
    // children after it share the next line.
    std::vector<QSizeF> wide{{500, 10}, {30, 10}, {30, 10}};
    EXPECT_EQ(indexes(WrapLayout::lines(wide, 200, 10)), (std::vector<std::vector<int>>{{0}, {1, 2}}));
    // A wide child in the middle forces a break both before and after it, giving three lines.
    std::vector<QSizeF> wideLater{{30, 10}, {500, 10}, {30, 10}};
    EXPECT_EQ(indexes(WrapLayout::lines(wideLater, 200, 10)), (std::vector<std::vector<int>>{{0}, {1}, {2}}));

    // No children still gives one (empty) line, while the size needed is zero.
    EXPECT_EQ(WrapLayout::lines({}, 100, 10).size(), 1u);
    EXPECT_EQ(WrapLayout::sizeThatFits({}, 100, 10, 5), QSizeF(0, 0));
}

TEST(WrapLayout, PlacesLinesLeftAlignedAndCentresOnlyWhenAsked) {
    std::vector<QSizeF> sizes{{40, 10}, {40, 30}, {60, 20}};
    QRectF bounds(5, 7, 100, 500);
    // Left-aligned: the second child starts at 5 + 40 + 10 = 55, and the next line starts below
    // the tallest child of the first line, at 7 + 30 + 4.
    auto hanging = WrapLayout::place(sizes, bounds, 10, 4, false);
    EXPECT_EQ(hanging[0], QRectF(5, 7, 40, 10));
    EXPECT_EQ(hanging[1], QRectF(55, 7, 40, 30));
    EXPECT_EQ(hanging[2], QRectF(5, 7 + 30 + 4, 60, 20));

    // Centred: the 10 px child sits (30 - 10) / 2 = 10 px below the line top, at y 17.
    auto centred = WrapLayout::place(sizes, bounds, 10, 4, true);
    EXPECT_EQ(centred[0], QRectF(5, 17, 40, 10)); // 10 px lower than the 30 px neighbour's top
    EXPECT_EQ(centred[1], QRectF(55, 7, 40, 30));

    auto overflow = WrapLayout::place({{150, 10}}, QRectF(0, 0, 100, 50), 10, 4, false);
    EXPECT_EQ(overflow[0], QRectF(0, 0, 150, 10)); // never shrunk
}

TEST(WrapLayout, LaysOutRealWidgets) {
    QWidget host;
    // Spacing 6 and line spacing 4, not centred; the host owns the layout and the labels.
    auto *layout = new WrapLayout(6, 4, false, &host);
    std::vector<QLabel *> chips;
    for (int i = 0; i < 5; ++i) {
        auto *chip = new QLabel(&host);
        chip->setFixedSize(50, 20);
        layout->addWidget(chip);
        chips.push_back(chip);
    }
    // One line of five fixed 50 px chips, each followed by a 6 px spacing: 5 * 56 = 280.
    EXPECT_EQ(layout->sizeHint(), QSize(5 * 56, 20));
    // At width 120 two chips fit (50 + 6 + 50 = 106; a third would end at 162), so five chips take
    // three lines: 3 * 20 + 2 * 4 = 68.
    EXPECT_EQ(layout->heightForWidth(120), 3 * 20 + 2 * 4);
    host.resize(120, 200);
    host.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&host));
    EXPECT_EQ(chips[0]->geometry(), QRect(0, 0, 50, 20));
    EXPECT_EQ(chips[1]->geometry(), QRect(56, 0, 50, 20));
    EXPECT_EQ(chips[2]->geometry(), QRect(0, 24, 50, 20));
    EXPECT_EQ(chips[4]->geometry(), QRect(0, 48, 50, 20));
}

TEST(VuMeterView, LightsWholeSegmentsOnASixtyDecibelScale) {
    struct Case {
        float level;
        int green, yellow, red;
    };
    // Segment 0 is the background; segments 1 to 24 light by level in dBFS, 24 * (dB + 60) / 60 of
    // them. 1.0 is 0 dB, all 24 (18 green, 4 yellow, 2 red); 2.0 gives no more; 0.001 is -60 dB,
    // none; zero, negative and NaN light none; 0.17783 is -15 dB, 24 * 45 / 60 = 18.
    const Case cases[] = {
        {1.0f, 18, 4, 2},  {2.0f, 18, 4, 2},     {0.1f, 16, 0, 0}, // -20 dBFS: 16 segments
        {0.001f, 0, 0, 0}, {0.0f, 0, 0, 0},      {-1.0f, 0, 0, 0},
        {NAN, 0, 0, 0},    {0.17783f, 18, 0, 0}, // -15 dBFS: the last green segment
    };
    for (const auto &c : cases) {
        int green = 0, yellow = 0, red = 0, off = 0;
        // Arguments are level, vertical, width and height; the loop starts at 1 to skip the
        // background segment.
        auto segments = VuMeterView::segments(c.level, false, 71, 10);
        ASSERT_EQ(segments.size(), 25u);
        for (std::size_t i = 1; i < segments.size(); ++i) {
            QString name = segments[i].colour.name();
            green += name == "#2ecc71";
            yellow += name == "#ffd600";
            red += name == "#ff5252";
            off += name == "#1e273a";
        }
        EXPECT_EQ(green, c.green) << c.level;
        EXPECT_EQ(yellow, c.yellow) << c.level;
        EXPECT_EQ(red, c.red) << c.level;
        EXPECT_EQ(off, 24 - c.green - c.yellow - c.red) << c.level;
    }
    EXPECT_NEAR(VuMeterView::litCount(0.1f), 16, 1e-6);
    // litCount is fractional: 0.5 is about -6.02 dB, so about 21.6 segments, the last one partly
    // lit.
    EXPECT_NEAR(VuMeterView::litCount(0.5f), 24 * (20 * std::log10(0.5) + 60) / 60, 1e-6); // a partly lit segment
    EXPECT_EQ(VuMeterView::litCount(1.0f), 24);
}

TEST(VuMeterView, SegmentGeometryFollowsTheLength) {
    // 24 segments of 2 px with 1 px gaps fill 24 * 2 + 23 = 71 px; each is inset 1 px top and
    // bottom, so 10 - 2 = 8 high.
    auto horizontal = VuMeterView::segments(1, false, 71, 10); // r = 2: 2 px segments, 1 px gaps
    EXPECT_EQ(horizontal[0].rect, QRectF(0, 0, 71, 10));
    EXPECT_EQ(horizontal[0].colour.name(), "#121826");
    EXPECT_EQ(horizontal[1].rect, QRectF(0, 1, 2, 8));
    EXPECT_EQ(horizontal[2].rect, QRectF(3, 1, 2, 8));
    EXPECT_EQ(horizontal[24].rect, QRectF(69, 1, 2, 8));

    // At 40 px the segments shrink to 1 px and touch, so the 24th starts at x 23; a 1 px height
    // minus the insets leaves 0.
    auto narrow = VuMeterView::segments(1, false, 40, 1); // r < 1: touching 1 px segments
    EXPECT_EQ(narrow[24].rect, QRectF(23, 1, 1, 0));

    // Vertical meters count from the bottom: segment 1 at y 71 - 2 = 69, segment 24 at y 0, inset
    // 1 px left and right.
    auto vertical = VuMeterView::segments(1, true, 12, 71); // segment 1 at the bottom
    EXPECT_EQ(vertical[1].rect, QRectF(1, 69, 10, 2));
    EXPECT_EQ(vertical[24].rect, QRectF(1, 0, 10, 2));
}
