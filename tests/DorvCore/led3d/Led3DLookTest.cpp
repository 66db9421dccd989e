/*
 * Checks Led3DLook's shading helpers against fixed numbers: the on/off blink of the LEDs over
 * time, the glow and light factors, the display colour conversion, the two light directions and
 * the linear colours of two materials.
 */
#include "DorvCore/led3d/Led3DLook.h"

#include <gtest/gtest.h>

using namespace dorv;

TEST(Led3DLook, LedsAreLitInTheFirstHalfOfEverySecond) {
    struct Case {
        double seconds;
        bool lit;
    } cases[] = {{0, true}, {0.49, true}, {0.5, false}, {0.99, false}, {1.0, true}, {-0.25, false}, {-0.75, true}};
    for (const Case &c : cases)
        EXPECT_EQ(Led3DLook::ledLit(c.seconds), c.lit) << c.seconds;
}

TEST(Led3DLook, GlowLightAndDisplay) {
    EXPECT_NEAR(Led3DLook::glow(0.5, 0.5), 1.55, 1e-12);
    EXPECT_EQ(Led3DLook::glow(0, 0.5), 0);
    EXPECT_EQ(Led3DLook::glow(1, 1), 0);
    EXPECT_NEAR(Led3DLook::glow(0.75, 0.5), 0.5 * 0.15 + 0.25 * 1.4, 1e-12);

    EXPECT_NEAR(Led3DLook::light({0, 1, 0}), 0.5 + 0.5 * 0.7935 + 0.12, 1e-4);
    EXPECT_NEAR(Led3DLook::light({0, 0, -1}), 0.5 + 0.32 * 0.8670, 1e-4);
    EXPECT_NEAR(Led3DLook::light({0, 0, -7}), 0.5 + 0.32 * 0.8670, 1e-4); // normalised first
    EXPECT_EQ(Led3DLook::light({0, 0, 0}), 0.5);

    Led3DColor d = Led3DLook::display({0, 1, 0.25});
    EXPECT_EQ(d.r, 0);
    EXPECT_EQ(d.g, 1);
    EXPECT_NEAR(d.b, 0.5325, 1e-4);
    EXPECT_NEAR(Led3DLook::keyLight().length(), 1, 1e-12);
    EXPECT_NEAR(Led3DLook::backLight().x, -0.3986, 1e-4);
    EXPECT_EQ(Led3DLook::linear(Led3DMaterial::ledOn), (Led3DColor{0.25, 1.0, 0.35}));
    EXPECT_EQ(Led3DLook::linear(Led3DMaterial::ratchet), (Led3DColor{0.024, 0.027, 0.036}));
}
