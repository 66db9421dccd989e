/*
 * Exercises Led3DCamera's default pose, its orbit, look and eyes modes, and how it follows scenes
 * built from a single screen. Scenes come from sceneOf, which fills Led3DSettings with one two-row
 * screen and builds it, optionally with a person figure, and the camera receives them through
 * show. Drag, zoom and pan take pixel deltas and a view size, and the tests read back yaw, pitch,
 * distance, fov, eye and target to check clamping, mode switches and which of the operator's
 * changes survive a new scene.
 */
#include "DorvCore/led3d/Led3DCamera.h"
#include "DorvCore/led3d/Led3DScene.h"
#include "DorvCore/led3d/Led3DSettings.h"
#include "DorvCore/led3d/Led3DPanel.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

using namespace dorv;

namespace {

// One screen of the given column count and two rows placed at x, built with 1920 and 1080; person
// asks for the figure that eyes mode stands in.
std::shared_ptr<const Led3DScene> sceneOf(std::int64_t columns, bool person, double x = 0) {
    Led3DSettings settings;
    auto screen = std::make_shared<Led3DScreen>();
    screen->columns = columns;
    screen->rows = 2;
    screen->x = x;
    settings.screens = std::vector{screen};
    return Led3DScene::build(&settings, 1920, 1080, person);
}

// Compares per axis; the default 1e-9 absorbs rounding in the camera math.
void expectNear(const Led3DVec &a, const Led3DVec &b, double tolerance = 1e-9) {
    EXPECT_NEAR(a.x, b.x, tolerance);
    EXPECT_NEAR(a.y, b.y, tolerance);
    EXPECT_NEAR(a.z, b.z, tolerance);
}

} // namespace

TEST(Led3DCamera, ANewCameraLooksFromItsDefaultPose) {
    Led3DCamera camera;
    // Only checked to 0.01 because the expected numbers are rounded.
    expectNear(camera.eye(), {4.70, 3.49, 8.60}, 0.01);
    EXPECT_DOUBLE_EQ(camera.near(), 0.1);
    EXPECT_DOUBLE_EQ(camera.far(), 130);
    EXPECT_EQ(camera.mode(), Led3DCameraMode::orbit);
    EXPECT_FALSE(camera.hasPerson());
    EXPECT_FALSE(camera.hidesPerson());
    EXPECT_EQ(camera.hint(), Led3DPanels::hint);
}

TEST(Led3DCamera, HintsNameTheHeldKeyAsThisDesktopDoes) {
    for (std::string_view hint : {Led3DPanels::hint, Led3DPanels::lookHint}) {
        EXPECT_NE(hint.find("ou Shift: mover"), std::string_view::npos) << hint;
        EXPECT_EQ(hint.find("⇧"), std::string_view::npos) << hint;
    }
}

TEST(Led3DCamera, OrbitDragAndZoomStayInTheirRanges) {
    Led3DCamera camera;
    // A 100-pixel drag with view size 500 lowers yaw from 0.5 by 0.8, so in orbit yaw turns
    // against dx.
    camera.drag(100, 0, 500);
    EXPECT_NEAR(camera.yaw(), 0.5 - 0.8, 1e-12);
    // However far the drag goes, pitch clamps to 1.35 above and 0.02 below.
    camera.drag(0, 1000, 500);
    EXPECT_DOUBLE_EQ(camera.pitch(), 1.35);
    camera.drag(0, -1000, 500);
    EXPECT_DOUBLE_EQ(camera.pitch(), 0.02);
    // Orbit drags leave moved false; look-mode drags set it.
    EXPECT_FALSE(camera.moved());

    struct Case {
        double factor, distance;
    } cases[] = {{0.01, 1.4},
                 {100, 32},
                 {0, 10},
                 {-2, 10},
                 {std::numeric_limits<double>::infinity(), 10},
                 {std::numeric_limits<double>::quiet_NaN(), 10},
                 {0.5, 5}};
    for (const Case &c : cases) {
        Led3DCamera fresh; // radius 4, distance 10
        fresh.zoom(c.factor);
        EXPECT_DOUBLE_EQ(fresh.distance(), c.distance) << c.factor;
    }
}

TEST(Led3DCamera, LookModeTurnsInPlaceAndZoomsTheLens) {
    Led3DCamera camera;
    const Led3DVec eye = camera.eye();
    // setMode reports true when the switch takes effect.
    EXPECT_TRUE(camera.setMode(Led3DCameraMode::look));
    EXPECT_EQ(camera.hint(), Led3DPanels::lookHint);
    camera.drag(40, -30, 600);
    expectNear(camera.eye(), eye);
    // Yaw turns with dx at 0.75 per view size, the opposite sense to orbit, while the eye stays
    // put.
    EXPECT_NEAR(camera.yaw(), 0.5 + 0.75 / 600 * 40, 1e-12);
    EXPECT_TRUE(camera.moved());
    // In look mode zoom changes fov instead of distance, clamped here to 0.15..1.4.
    camera.zoom(10);
    EXPECT_DOUBLE_EQ(camera.fov(), 1.4);
    camera.zoom(0.1);
    EXPECT_DOUBLE_EQ(camera.fov(), 0.15);
}

TEST(Led3DCamera, EyesModeStandsAtThePersonsEyes) {
    Led3DCamera camera;
    auto bare = sceneOf(4, false);
    // A scene without the person refuses eyes mode and leaves orbit in place.
    camera.show(*bare, true);
    EXPECT_FALSE(camera.setMode(Led3DCameraMode::eyes));
    EXPECT_EQ(camera.mode(), Led3DCameraMode::orbit);

    auto scene = sceneOf(4, true);
    camera.show(*scene, false);
    ASSERT_TRUE(scene->person());
    EXPECT_TRUE(camera.setMode(Led3DCameraMode::eyes));
    const Led3DPerson p = *scene->person();
    // The eye sits at the figure's x and z, 94% of its height above y0.
    expectNear(camera.eye(), {p.x, p.y0 + 0.94 * p.height, p.z});
    EXPECT_DOUBLE_EQ(camera.fov(), Led3DCamera::fovEyes);
    EXPECT_TRUE(camera.hidesPerson());
    // Looking at the scene's home target from there.
    Led3DVec toTarget = (scene->target() - camera.eye()).unit();
    Led3DVec looking = (camera.target() - camera.eye()).unit();
    // Only the horizontal components of the two directions are compared.
    EXPECT_NEAR(toTarget.x, looking.x, 1e-9);
    EXPECT_NEAR(toTarget.z, looking.z, 1e-9);

    // A pan leaves the eyes for look mode; orbit then keeps the panned target and restores the lens.
    camera.pan(30, 10, 500);
    EXPECT_EQ(camera.mode(), Led3DCameraMode::look);
    EXPECT_TRUE(camera.moved());
    Led3DVec panned = camera.target();
    EXPECT_TRUE(camera.setMode(Led3DCameraMode::orbit));
    EXPECT_EQ(camera.target(), panned);
    EXPECT_DOUBLE_EQ(camera.fov(), Led3DCamera::fov0);

    // A scene without the person ends eyes mode.
    EXPECT_TRUE(camera.setMode(Led3DCameraMode::eyes));
    camera.show(*bare, false);
    EXPECT_EQ(camera.mode(), Led3DCameraMode::orbit);
    EXPECT_FALSE(camera.moved());
}

TEST(Led3DCamera, OutsideEyesModeThePersonHidesOnlyWhileTheEyeIsInsideIt) {
    Led3DCamera camera;
    auto scene = sceneOf(4, true);
    camera.show(*scene, true);
    EXPECT_FALSE(camera.hidesPerson());
    ASSERT_TRUE(camera.setMode(Led3DCameraMode::eyes));
    ASSERT_TRUE(camera.setMode(Led3DCameraMode::look)); // still at the eyes, no longer in eyes mode
    EXPECT_TRUE(camera.hidesPerson());
    camera.pan(-400, 0, 500); // steps sideways out of the figure
    // The eye must end more than 0.4 from the figure's x and z to count as outside it.
    EXPECT_GT(std::hypot(camera.eye().x - scene->person()->x, camera.eye().z - scene->person()->z), 0.4);
    EXPECT_FALSE(camera.hidesPerson());
}

TEST(Led3DCamera, NewScenesKeepTheOperatorsViewAndScaleTheFraming) {
    auto small = sceneOf(4, false), large = sceneOf(16, false);
    Led3DCamera camera;
    camera.show(*small, true);
    // Each show frames the scene at 2.3 times its radius, so a larger scene rescales the distance
    // and moves the target to the new home.
    EXPECT_DOUBLE_EQ(camera.distance(), 2.3 * small->radius());
    camera.show(*large, false);
    EXPECT_NEAR(camera.distance(), 2.3 * large->radius(), 1e-9);
    EXPECT_EQ(camera.target(), large->target());

    // A panned target survives showing a moved scene; reset restores the current scene's home
    // target, and the next show follows the scene again.
    camera.pan(50, 0, 500);
    const Led3DVec panned = camera.target();
    auto moved = sceneOf(16, false, 3);
    camera.show(*moved, false);
    EXPECT_EQ(camera.target(), panned);
    camera.reset();
    EXPECT_EQ(camera.target(), moved->target());
    camera.show(*small, false);
    EXPECT_EQ(camera.target(), small->target());
}
