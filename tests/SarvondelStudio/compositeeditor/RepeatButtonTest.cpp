/*
 * Tests a button that acts once when pressed and, while held, again from a delay on at a fixed
 * tick. The Held fixture starts a clock at the press and records the elapsed milliseconds of each
 * action, which lets the tests check when repeats begin and that release, a second press or hiding
 * stops them.
 */
#include "SarvondelStudio/compositeeditor/views/RepeatButton.h"

#include <QElapsedTimer>
#include <QTest>
#include <gtest/gtest.h>

#include "tests/SarvondelStudio/app/WaitFor.h"

#include <vector>

using namespace dorv;

namespace {

struct Held {
    std::vector<qint64> at; // ms after the press
    QElapsedTimer clock;
    // The callback reads `at` and `clock` through `this`, so both are declared before the button
    // and built first.
    RepeatButton button{"▲", [this] { at.push_back(clock.elapsed()); }};
    Held() {
        button.show();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(&button));
    }
    void press() {
        clock.start();
        QTest::mousePress(&button, Qt::LeftButton, {}, QPoint(8, 5));
    }
};

} // namespace

TEST(RepeatButton, AClickActsOnceAtThePressWithoutWaitingForTheRelease) {
    Held h;
    h.press();
    ASSERT_EQ(h.at.size(), 1u); // at once, before any event loop turn
    EXPECT_TRUE(h.button.pressed());
    QTest::mouseRelease(&h.button, Qt::LeftButton, {}, QPoint(8, 5));
    EXPECT_FALSE(h.button.pressed());
    EXPECT_FALSE(h.button.repeating());
    // Three whole delays pass with no repeat after the release.
    QTest::qWait(3 * RepeatButton::repeatDelayMs);
    EXPECT_EQ(h.at.size(), 1u);
}

TEST(RepeatButton, HeldItRepeatsFromTheDelayOnAndStopsAtTheRelease) {
    Held h;
    h.press();
    // At least four actions mean the repeat has begun.
    ASSERT_TRUE(test::waitFor([&] { return h.at.size() >= 4; }));
    QTest::mouseRelease(&h.button, Qt::LeftButton, {}, QPoint(30, 30)); // released off the button
    std::size_t acted = h.at.size();
    // No repetition before the delay.
    EXPECT_GE(h.at[1], RepeatButton::repeatDelayMs);
    EXPECT_FALSE(h.button.repeating());
    QTest::qWait(3 * RepeatButton::tickMs);
    EXPECT_EQ(h.at.size(), acted);
}

TEST(RepeatButton, ASecondPressDuringAPressDoesNotRestartItAndHidingEndsIt) {
    Held h;
    h.press();
    // A press while already pressed adds no action and does not restart the delay.
    QTest::mousePress(&h.button, Qt::LeftButton, {}, QPoint(8, 5));
    EXPECT_EQ(h.at.size(), 1u);
    h.button.hide();
    EXPECT_FALSE(h.button.repeating());
    EXPECT_FALSE(h.button.pressed());
    QTest::qWait(2 * RepeatButton::repeatDelayMs);
    EXPECT_EQ(h.at.size(), 1u);
}
