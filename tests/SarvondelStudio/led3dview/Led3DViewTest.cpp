// The 3D view drawn by llvmpipe and read back: the picture on the faces, the background, the LEDs' blink, the
// person in eyes mode, and when the view draws.
#include "SarvondelStudio/led3dview/views/Led3DView.h"
#include "../render/RenderTestSupport.h"
#include "DorvCore/led3d/Led3DCamera.h"
#include "DorvCore/led3d/Led3DScene.h"
#include "DorvCore/led3d/Led3DSettings.h"
#include "SarvondelStudio/led3dview/Led3DPipelines.h"
#include "SarvondelStudio/led3dview/Led3DViewState.h"
#include "SarvondelStudio/render/ProgramCompositor.h"

#include <QApplication>
#include <QImage>
#include <QTest>
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>

using namespace dorv;
using namespace dorv::test;

namespace {

const Bgra red{0, 0, 255, 255}, blue{255, 0, 0, 255}, black{0, 0, 0, 255};
const Bgra background{28, 17, 13, 255};

// One flat screen of 4 x 2 default cabinets (2 m x 1 m) standing on the floor at the stage's middle.
std::shared_ptr<const Led3DScene> oneScreen(std::int64_t canvasX, std::int64_t canvasY, bool person = false) {
    Led3DSettings settings;
    auto screen = std::make_shared<Led3DScreen>();
    screen->columns = 4;
    screen->rows = 2;
    screen->canvasX = canvasX;
    screen->canvasY = canvasY;
    settings.screens = std::vector{screen};
    return Led3DScene::build(&settings, 1920, 1080, person);
}

struct Stage {
    ManualSource source;
    std::shared_ptr<FramePresenter> presenter = std::make_shared<FramePresenter>(source);
    std::shared_ptr<Led3DViewState> state = std::make_shared<Led3DViewState>();
    Led3DView view;

    explicit Stage(int width = 640, int height = 360) {
        view.resize(width, height);
        view.setState(state);
        view.setPresenter(presenter);
        view.show();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(&view));
    }
    Led3DCamera &camera() { return state->camera; }
    // Turns the orbit straight onto the screens' fronts (yaw 0) or their backs (yaw pi).
    void face(double yaw) {
        camera().drag((camera().yaw() - yaw) / 0.008, 0, view.height());
        state->cameraChanged();
        view.markForRedraw();
    }
    QImage grab() {
        QApplication::processEvents();
        return view.grabFramebuffer();
    }
    // The pixel where the camera's matrix puts a world point.
    QPoint project(const Led3DVec &p) {
        const auto m = Led3DPipelines::matrix(camera(), double(view.width()) / view.height());
        const double x = m[0] * p.x + m[4] * p.y + m[8] * p.z + m[12];
        const double y = m[1] * p.x + m[5] * p.y + m[9] * p.z + m[13];
        const double w = m[3] * p.x + m[7] * p.y + m[11] * p.z + m[15];
        return {int(std::floor((x / w + 1) / 2 * view.width())), int(std::floor((1 - y / w) / 2 * view.height()))};
    }
};

Bgra at(const QImage &image, QPoint p) {
    QRgb c = image.pixel(p);
    return {qBlue(c), qGreen(c), qRed(c), qAlpha(c)};
}

// The centre of the lit status LED nearest to `near`.
Led3DVec ledNear(const Led3DScene &scene, const Led3DVec &near) {
    const Led3DPart &leds = *scene.part(Led3DMaterial::ledOn);
    Led3DVec best;
    double bestDistance = 1e9;
    for (std::size_t box = 0; box + 24 <= leds.vertexCount(); box += 24) {
        Led3DVec sum;
        for (std::size_t k = box; k < box + 24; ++k)
            sum = sum + Led3DVec{leds.positions[3 * k], leds.positions[3 * k + 1], leds.positions[3 * k + 2]};
        Led3DVec centre = sum * (1.0 / 24);
        if ((centre - near).length() < bestDistance) {
            bestDistance = (centre - near).length();
            best = centre;
        }
    }
    return best;
}

} // namespace

TEST(Led3DView, MatrixLooksDownMinusZWithDepthFromZeroToOne) {
    // Eye (0, 0, 5) looking at the origin, 90 degrees, square: the view moves the world 5 back.
    const double n = 0.1, f = 100;
    const auto m = Led3DPipelines::matrix({0, 0, 5}, {0, 0, 0}, M_PI / 2, n, f, 1);
    const double zs = f / (n - f);
    const double want[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, zs, -1, 0, 0, -5 * zs + zs * n, 5};
    for (int k = 0; k < 16; ++k)
        EXPECT_NEAR(m[std::size_t(k)], want[k], 1e-5) << k;
    // A wider aspect narrows x only.
    const auto wide = Led3DPipelines::matrix({0, 0, 5}, {0, 0, 0}, M_PI / 2, n, f, 2);
    EXPECT_NEAR(wide[0], 0.5, 1e-6);
    EXPECT_NEAR(wide[5], 1, 1e-6);

    // A camera's near and far plane points land at depth 0 and 1.
    Led3DCamera camera;
    const auto c = Led3DPipelines::matrix(camera, 16.0 / 9);
    const Led3DVec look = (camera.target() - camera.eye()).unit();
    for (auto [distance, depth] : {std::pair{camera.near(), 0.0}, std::pair{camera.far(), 1.0}}) {
        const Led3DVec p = camera.eye() + look * distance;
        const double z = c[2] * p.x + c[6] * p.y + c[10] * p.z + c[14];
        const double w = c[3] * p.x + c[7] * p.y + c[11] * p.z + c[15];
        EXPECT_NEAR(z / w, depth, 1e-4);
    }
}

TEST(Led3DView, FacesShowTheirPartOfThePictureTopDownAndBlackPastTheCanvas) {
    Stage stage;
    // The right two columns reach past the canvas; the top row of cabinets shows canvas rows 372...539 (red),
    // the bottom row 540...707 (blue).
    auto scene = oneScreen(1920 - 2 * 168, 540 - 168);
    stage.view.setScene(scene);
    stage.face(0);
    stage.source.deliver(makeBgra(1920, 1080, [](int, int y) { return y < 540 ? red : blue; }));
    stage.view.onFrame();
    QImage image = stage.grab();
    EXPECT_TRUE(near(at(image, stage.project({-0.5, 0.75, 0.002})), red, 2));
    EXPECT_TRUE(near(at(image, stage.project({-0.5, 0.25, 0.002})), blue, 2));
    EXPECT_TRUE(near(at(image, stage.project({0.5, 0.75, 0.002})), black, 2));
    EXPECT_TRUE(near(at(image, stage.project({0.5, 0.25, 0.002})), black, 2));
    EXPECT_TRUE(near(at(image, {2, 2}), background, 2)); // above the horizon, off the screen
    EXPECT_EQ(stage.view.pictureSize(), QSize(1920, 1080));
}

TEST(Led3DView, WithoutAPictureTheFacesAreBlackAndLargePicturesAreReduced) {
    EXPECT_EQ(Led3DView::reducedSize(4096, 2160), QSize(2048, 1080));
    EXPECT_EQ(Led3DView::reducedSize(1920, 1080), QSize(1920, 1080));
    EXPECT_EQ(Led3DView::reducedSize(1, 5000), QSize(1, 2048));

    Stage stage;
    stage.view.setScene(oneScreen(0, 0));
    stage.face(0);
    QImage image = stage.grab();
    EXPECT_TRUE(near(at(image, stage.project({0, 0.5, 0.002})), black, 2));
    stage.source.deliver(solidBgra(4096, 2160, red));
    stage.view.onFrame();
    image = stage.grab();
    EXPECT_TRUE(near(at(image, stage.project({0, 0.5, 0.002})), red, 2));
    EXPECT_EQ(stage.view.pictureSize(), QSize(2048, 1080));
    // A camera move draws again with the picture already reduced from that frame.
    stage.camera().drag(5, 0, stage.view.height());
    stage.state->cameraChanged();
    stage.view.markForRedraw();
    image = stage.grab();
    EXPECT_TRUE(near(at(image, stage.project({0, 0.5, 0.002})), red, 2));
}

TEST(Led3DView, FromBehindTheStatusLedsBlink) {
    Stage stage(800, 450);
    auto scene = oneScreen(0, 0);
    stage.view.setScene(scene);
    stage.face(M_PI);
    stage.camera().zoom(0.01); // as close as the orbit goes
    const Led3DVec led = ledNear(*scene, scene->target());
    bool seenLit = false, seenDark = false;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while ((!seenLit || !seenDark) && std::chrono::steady_clock::now() < deadline) {
        stage.view.markForRedraw();
        QImage image = stage.grab();
        const Bgra p = at(image, stage.project(led));
        if (stage.view.ledLitDrawn()) {
            seenLit = true;
            EXPECT_GT(p.g, 220) << p; // the lit LED under its glow
        } else {
            seenDark = true;
            EXPECT_LT(p.g, 90) << p; // the dark LED, no glow
        }
        QTest::qWait(50);
    }
    EXPECT_TRUE(seenLit);
    EXPECT_TRUE(seenDark);
}

TEST(Led3DView, EyesModeNeverDrawsThePerson) {
    Stage stage;
    auto scene = oneScreen(0, 0, true);
    stage.view.setScene(scene);
    stage.source.deliver(solidBgra(1920, 1080, red));
    ASSERT_TRUE(stage.camera().setMode(Led3DCameraMode::eyes));
    stage.state->cameraChanged();
    stage.view.markForRedraw();
    // The eye sits inside the figure's head: drawn, the head would cover the whole view.
    QImage image = stage.grab();
    EXPECT_TRUE(near(at(image, {image.width() / 2, image.height() / 2}), red, 2));
    EXPECT_TRUE(stage.camera().hidesPerson());
}

TEST(Led3DView, DrawsOnlyWhenSomethingChanged) {
    Stage stage;
    stage.view.setScene(oneScreen(0, 0));
    stage.source.deliver(solidBgra(640, 360, red));
    QTRY_VERIFY_WITH_TIMEOUT(stage.view.draws() > 0, 10000);
    QTRY_VERIFY_WITH_TIMEOUT(!stage.view.ticking(), 10000); // idle: the clock sleeps

    // A still picture: a drawing at each flip of the blink, each in the other phase.
    int before = stage.view.draws();
    bool phase = stage.view.ledLitDrawn();
    for (int flips = 0; flips < 3; ++flips) {
        QTRY_VERIFY_WITH_TIMEOUT(stage.view.draws() > before, 10000);
        before = stage.view.draws();
        EXPECT_NE(stage.view.ledLitDrawn(), phase);
        phase = stage.view.ledLitDrawn();
    }

    // A new picture: one drawing (two when the blink flips meanwhile), then the clock sleeps again.
    QTRY_VERIFY_WITH_TIMEOUT(!stage.view.ticking(), 10000);
    before = stage.view.draws();
    stage.source.deliver(solidBgra(640, 360, blue));
    QTRY_VERIFY_WITH_TIMEOUT(stage.view.draws() > before, 10000);
    QTRY_VERIFY_WITH_TIMEOUT(!stage.view.ticking(), 10000);
    EXPECT_LE(stage.view.draws(), before + 2);
}
