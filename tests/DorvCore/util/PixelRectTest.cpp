/*
 * Checks PixelRect's edges, handle order and hashing, and RectEdit's geometry helpers. resize
 * drags a handle with an optional ratio lock, centred growth and a minimum side. nudge moves or
 * grows by a step, snap finds the nearest target line within a distance, and lines gives three
 * positions along a drag.
 */
#include "DorvCore/util/PixelRect.h"

#include <gtest/gtest.h>

#include <unordered_set>
#include <vector>

using namespace dorv;

TEST(PixelRect, EdgesHandlesAndHashing) {
    // Height -5 is kept as given, so bottom is 20 + (-5) = 15; negative sizes are not normalised.
    const PixelRect r{10, 20, 30, -5};
    EXPECT_EQ(r.right(), 40);
    EXPECT_EQ(r.bottom(), 15);
    ASSERT_EQ(allRectHandles.size(), 9u);
    for (std::size_t i = 0; i < allRectHandles.size(); ++i)
        EXPECT_EQ(static_cast<std::size_t>(allRectHandles[i]), i);
    std::unordered_set<PixelRect> set{r, r, PixelRect{10, 20, 30, 5}};
    EXPECT_EQ(set.size(), 2u);
}

TEST(RectEdit, Resize) {
    using H = RectHandle;
    struct Case {
        const char *name;
        PixelRect start;
        H handle;
        std::int64_t dx, dy;
        bool keepRatio, fromCenter;
        std::int64_t min;
        PixelRect result;
    };
    // The ratio is the start's width over height, and the side not dragged changes about its
    // centre: right +20 on 100×50 gives 120×60 at y -5. For a corner, the larger relative change
    // leads (32/160 beats 9/90, giving 192×108), and a tie goes to width. A minimum below 1 counts
    // as 1. With the ratio kept, the shorter side holds the minimum, so 160×90 with minimum 20
    // becomes 36×20.
    const Case cases[] = {
        {"move ignores ratio and minimum", {5, 5, 3, 3}, H::move, 7, -2, true, true, 50, {12, 3, 3, 3}},
        {"right with ratio", {0, 0, 100, 50}, H::right, 20, 0, true, false, 1, {0, -5, 120, 60}},
        {"left with ratio keeps the right edge", {0, 0, 100, 50}, H::left, 20, 0, true, false, 1, {20, 5, 80, 40}},
        {"bottom with ratio centres the width", {0, 0, 100, 50}, H::bottom, 0, 10, true, false, 1, {-10, 0, 120, 60}},
        {"top with ratio keeps the bottom edge", {0, 0, 100, 50}, H::top, 0, 10, true, false, 1, {10, 10, 80, 40}},
        {"top-left, no ratio", {10, 10, 100, 100}, H::topLeft, 30, 30, false, false, 1, {40, 40, 70, 70}},
        {"top-left from the centre", {10, 10, 100, 100}, H::topLeft, 30, 30, false, true, 1, {40, 40, 40, 40}},
        {"bottom-right stops at the minimum",
         {10, 10, 100, 100},
         H::bottomRight,
         -500,
         -500,
         false,
         false,
         16,
         {10, 10, 16, 16}},
        {"top-left stops at the minimum", {10, 10, 100, 100}, H::topLeft, 500, 500, false, false, 16, {94, 94, 16, 16}},
        {"ratio on a zero height falls back", {0, 0, 100, 0}, H::right, 10, 0, true, false, 1, {0, -1, 110, 1}},
        {"min 0 acts as 1", {0, 0, 10, 10}, H::right, -50, 0, false, false, 0, {0, 0, 1, 10}},
        {"negative min acts as 1", {0, 0, 10, 10}, H::bottom, 0, -50, false, false, -7, {0, 0, 10, 1}},
        {"corner with ratio, width leads", {0, 0, 160, 90}, H::bottomRight, 32, 9, true, false, 1, {0, 0, 192, 108}},
        {"corner with ratio, height leads", {0, 0, 160, 90}, H::bottomRight, 16, 45, true, false, 1, {0, 0, 240, 135}},
        {"corner with ratio, tie: width leads",
         {0, 0, 100, 100},
         H::bottomRight,
         10,
         -10,
         true,
         false,
         1,
         {0, 0, 110, 110}},
        {"ratio minimum is one box", {0, 0, 160, 90}, H::right, -500, 0, true, false, 20, {0, 35, 36, 20}},
        {"untouched side below the minimum grows centred",
         {0, 0, 100, 4},
         H::right,
         10,
         0,
         false,
         false,
         10,
         {0, -3, 110, 10}},
        {"from the centre with ratio", {100, 100, 200, 100}, H::right, 10, 0, true, true, 1, {90, 95, 220, 110}},
    };
    for (const Case &c : cases)
        EXPECT_EQ(RectEdit::resize(c.start, c.handle, c.dx, c.dy, c.keepRatio, c.fromCenter, c.min), c.result)
            << c.name;
}

TEST(RectEdit, NudgeSnapAndLines) {
    // With the flag false, nudge moves by the step and ignores the minimum. With it true, the step
    // is added to width and height, and each is held at the minimum: 50 - 45 stops at 8, and 1 - 5
    // stays at 1.
    EXPECT_EQ(RectEdit::nudge({1, 2, 3, 4}, -5, 7, false, 100), (PixelRect{-4, 9, 3, 4}));
    EXPECT_EQ(RectEdit::nudge({0, 0, 1, 1}, -5, -5, true, 1), (PixelRect{0, 0, 1, 1}));
    EXPECT_EQ(RectEdit::nudge({3, 3, 50, 50}, 5, -45, true, 8), (PixelRect{3, 3, 55, 8}));

    const std::vector<std::int64_t> values{10, 60};
    const std::vector<std::int64_t> targets{0, 58};
    // The offset is target minus value for the closest pair: 60 to 58 gives -2, which is within 3
    // but not within 1.
    EXPECT_EQ(RectEdit::snap(values, targets, 3), (RectEdit::Snap{-2, 58}));
    EXPECT_FALSE(RectEdit::snap(values, targets, 1).has_value());
    EXPECT_FALSE(RectEdit::snap({}, targets, 100).has_value());
    EXPECT_FALSE(RectEdit::snap(values, {}, 100).has_value());
    // Equal distances: the first pair met wins (earliest value, then earliest target).
    const std::vector<std::int64_t> tieValues{10, 20};
    const std::vector<std::int64_t> tieTargets{12, 8, 18};
    EXPECT_EQ(RectEdit::snap(tieValues, tieTargets, 5), (RectEdit::Snap{2, 12}));
    EXPECT_EQ(RectEdit::snap(tieValues, std::vector<std::int64_t>{8, 12}, 5), (RectEdit::Snap{-2, 8}));
    // 11 is 1 from 10 while 22 is 2 from 20, so the nearer pair wins regardless of order.
    EXPECT_EQ(RectEdit::snap(tieValues, std::vector<std::int64_t>{22, 11}, 5), (RectEdit::Snap{1, 11}));

    // The middle is the start plus half the delta rounded down: 10 + 2 = 12 for 5, and 10 - 3 = 7
    // for -5.
    EXPECT_EQ(RectEdit::lines(10, 5), (std::array<std::int64_t, 3>{10, 12, 15}));
    EXPECT_EQ(RectEdit::lines(10, -5), (std::array<std::int64_t, 3>{10, 7, 5}));
}
