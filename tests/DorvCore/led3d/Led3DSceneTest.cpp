/*
 * Tests Led3DScene, which turns the screens of Led3DSettings and a canvas size into a list of
 * parts, each tagged with a material: each screen's picture, cabinets and LEDs, a floor and, when
 * asked, a person. ScreenPlan reads a screen's stored fields into clamped numbers, and
 * shapeColumns places each column from the seam angles. build assembles everything; it returns no
 * scene when the vertex estimate is above maxVertices or when its stop token is triggered. The
 * helpers make screens, gather the bounds of a part and count the vertices of the screens.
 */
#include "DorvCore/led3d/Led3DScene.h"
#include "DorvCore/led3d/Led3DMesh.h"
#include "DorvCore/led3d/Led3DSettings.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <set>
#include <stop_token>
#include <thread>

using namespace dorv;

namespace {

std::shared_ptr<Led3DScreen> screen(std::int64_t columns, std::int64_t rows) {
    auto s = std::make_shared<Led3DScreen>();
    s->columns = columns;
    s->rows = rows;
    return s;
}

Led3DSettings settingsOf(std::vector<std::shared_ptr<Led3DScreen>> screens) {
    Led3DSettings settings;
    settings.screens = std::move(screens);
    return settings;
}

struct Box {
    // The corners start inverted, so the first vertex sets both; a part with no vertices keeps
    // these sentinel values.
    Led3DVec min{1e9, 1e9, 1e9}, max{-1e9, -1e9, -1e9};
};

Box boundsOf(const Led3DPart &part) {
    Box box;
    for (std::size_t k = 0; k + 2 < part.positions.size(); k += 3) {
        Led3DVec v{part.positions[k], part.positions[k + 1], part.positions[k + 2]};
        box.min = {std::min(box.min.x, v.x), std::min(box.min.y, v.y), std::min(box.min.z, v.z)};
        box.max = {std::max(box.max.x, v.x), std::max(box.max.y, v.y), std::max(box.max.z, v.z)};
    }
    return box;
}

// The vertices of the screens alone: every part but the floor and the person.
std::size_t screenVertices(const Led3DScene &scene) {
    std::size_t count = 0;
    for (const Led3DPart &part : scene.parts())
        if (part.material != Led3DMaterial::floor && !Led3DMaterials::isPerson(part.material))
            count += part.vertexCount();
    return count;
}

} // namespace

TEST(Led3DScene, SplitKeepsTheRestInTheLastEntry) {
    using V = std::vector<std::int64_t>;
    // split fills in whole 168-px columns and folds the rest into the last entry: with room for
    // 400 entries, 1000 = 5 × 168 + 160; with only 3, the last takes 1000 - 336 = 664; a total of
    // zero gives no entries.
    EXPECT_EQ(Led3DScene::ScreenPlan::split(1000, 168, 400), (V{168, 168, 168, 168, 168, 160}));
    EXPECT_EQ(Led3DScene::ScreenPlan::split(1000, 168, 3), (V{168, 168, 664}));
    EXPECT_EQ(Led3DScene::ScreenPlan::split(0, 168, 400), V{});
}

TEST(Led3DScene, WithoutScreensTheAutomaticScreenShowsTheWholeCanvas) {
    Led3DSettings empty;
    for (const Led3DSettings *settings :
         {static_cast<const Led3DSettings *>(nullptr), static_cast<const Led3DSettings *>(&empty)}) {
        // A null settings pointer and settings without screens both build the automatic screen
        // over the whole canvas.
        auto scene = Led3DScene::build(settings, 1920, 1080, false);
        ASSERT_TRUE(scene);
        const Led3DPart *picture = scene->part(Led3DMaterial::picture);
        ASSERT_TRUE(picture);
        ASSERT_EQ(picture->vertexCount(), 12u * 4); // eleven columns of 168 px and one of 72
        std::set<float> us;
        for (std::size_t k = 0; k < picture->texCoords.size(); k += 2)
            us.insert(picture->texCoords[k]);
        // Twelve columns have 13 distinct u edges: 0, eleven multiples of 168 / 1920, and 1, where
        // the 72-px column ends.
        EXPECT_EQ(us.size(), 13u);
        EXPECT_FLOAT_EQ(*us.begin(), 0);
        EXPECT_FLOAT_EQ(*std::next(us.begin(), 11), 11 * 168 / 1920.0f);
        EXPECT_FLOAT_EQ(*us.rbegin(), 1);
        // 1080 / 168 ≈ 6.43 is rounded up to seven rows, and each of the 12 × 7 cabinets has 24
        // vertices.
        EXPECT_EQ(scene->part(Led3DMaterial::cabinet)->vertexCount(), 12u * 7 * 24); // seven rows
        Box face = boundsOf(*picture);
        // The picture stands on y = 0 and is centred on x = 0, at 0.5 m per 168 px: 1920 px give
        // about 5.714 m of width and 1080 px about 3.214 m of height.
        EXPECT_NEAR(face.min.y, 0, 1e-6);
        EXPECT_NEAR(face.max.y, 1080 * 0.5 / 168, 1e-5);
        EXPECT_NEAR(face.min.x + face.max.x, 0, 1e-5);
        EXPECT_NEAR(face.max.x - face.min.x, 1920 * 0.5 / 168, 1e-5);
    }
}

TEST(Led3DScene, PlansClampWhatTheScreenStores) {
    auto s = screen(500, 0);
    s->tilt = 120;
    s->x = std::numeric_limits<double>::infinity();
    s->z = std::numeric_limits<double>::quiet_NaN();
    // Out-of-range values are clamped, not rejected: 500 columns become 400, 0 rows become 1, a
    // tilt of 120 becomes 89, and a non-finite x or z becomes 0; 400 columns give 399 seams.
    auto plan = Led3DScene::ScreenPlan::of(*s);
    EXPECT_EQ(plan.columnWidths.size(), 400u);
    EXPECT_EQ(plan.rowHeights.size(), 1u);
    EXPECT_EQ(plan.tilt, 89);
    EXPECT_EQ(plan.x, 0);
    EXPECT_EQ(plan.z, 0);
    EXPECT_EQ(plan.seams.size(), 399u);

    // A canvas of 0 or less counts as 1 pixel: texture coordinates stay finite.
    auto settings = settingsOf({screen(2, 1)});
    auto scene = Led3DScene::build(&settings, 0, -5, false);
    for (float t : scene->part(Led3DMaterial::picture)->texCoords)
        EXPECT_TRUE(std::isfinite(t));
    // The canvas counts as 1 px wide, so the second vertex's u is 168 px / 1 px = 168.
    EXPECT_FLOAT_EQ(scene->part(Led3DMaterial::picture)->texCoords[2], 168);
}

TEST(Led3DScene, ASeamTurnsBothColumnsHalfWay) {
    const double w = 0.5;
    // A single seam of 0 gives two places, and both columns lie flat at angle 0.
    auto flat = Led3DScene::shapeColumns(w, {0}, std::nullopt, std::nullopt);
    ASSERT_EQ(flat.size(), 2u);
    EXPECT_NEAR(flat[0].a, 0, 1e-12);

    // A 10° seam turns each side by half, 5°, in opposite directions: the left end stays on z = 0,
    // and the seam moves back by w sin 5° ≈ 0.0436 m.
    auto places = Led3DScene::shapeColumns(w, {10}, std::nullopt, std::nullopt);
    const double five = 5 * M_PI / 180;
    EXPECT_NEAR(places[0].a, five, 1e-12);
    EXPECT_NEAR(places[1].a, -five, 1e-12);
    EXPECT_NEAR(places[0].z, 0, 1e-12);                   // the left end on z = 0
    EXPECT_NEAR(places[1].z, -w * std::sin(five), 1e-12); // the seam behind it
    EXPECT_NEAR(places[0].x, -w * std::cos(five), 1e-12);
    EXPECT_NEAR(places[1].x, 0, 1e-12);

    // A front range faces those columns straight ahead.
    auto fronted = Led3DScene::shapeColumns(w, {30, 0, 30}, std::pair<std::int64_t, std::int64_t>{1, 3}, std::nullopt);
    EXPECT_NEAR(fronted[1].a, 0, 1e-12);
    EXPECT_NEAR(fronted[2].a, 0, 1e-12);
    EXPECT_NEAR(fronted[1].z, fronted[2].z, 1e-12);

    // Built flat, the screen's picture spans its width centred on its x; with the seam its ends still meet z.
    auto settings = settingsOf({screen(2, 1)});
    (*settings.screens)[0]->curve = 10;
    (*settings.screens)[0]->x = 2;
    auto scene = Led3DScene::build(&settings, 336, 168, false);
    Box face = boundsOf(*scene->part(Led3DMaterial::picture));
    // The highest z is the 2 mm face offset seen through each column's 5° turn, 0.002 cos 5°.
    EXPECT_NEAR(face.max.z, 0.002 * std::cos(five), 1e-5);
    EXPECT_NEAR((face.min.x + face.max.x) / 2, 2, 1e-5);
}

TEST(Led3DScene, ScreenTransformTurnsTiltsAndMoves) {
    auto s = screen(1, 1);
    s->x = 3;
    s->z = -2;
    s->base = 1;
    s->rotation = 90; // the right end goes back
    auto settings = settingsOf({s});
    auto scene = Led3DScene::build(&settings, 168, 168, false);
    const Led3DPart &picture = *scene->part(Led3DMaterial::picture);
    // The face's second vertex is its bottom right corner: 0.25 m right of the centre before turning.
    EXPECT_NEAR(picture.positions[3], 3 + 0.002, 1e-6);
    EXPECT_NEAR(picture.positions[4], 1, 1e-6);
    EXPECT_NEAR(picture.positions[5], -2 - 0.25, 1e-6);
    EXPECT_NEAR(picture.normals[0], 1, 1e-6); // the face now looks toward +x

    s->rotation = 0;
    s->tilt = 90 - 1e-9; // limited to 89: the top comes toward the audience
    scene = Led3DScene::build(&settings, 168, 168, false);
    Box face = boundsOf(*scene->part(Led3DMaterial::picture));
    // At 89° the 0.5 m high face leans forward, so its top reaches 0.5 sin 89° in front of z = -2,
    // plus the face offset turned by the same angle.
    EXPECT_NEAR(face.max.z - (-2), 0.5 * std::sin(89 * M_PI / 180) + 0.002 * std::cos(89 * M_PI / 180), 1e-5);
}

TEST(Led3DScene, FloorGridPersonAndFraming) {
    auto tiny = settingsOf({screen(1, 1)});
    auto scene = Led3DScene::build(&tiny, 168, 168, false);
    EXPECT_EQ(scene->floorHalf(), 8);
    EXPECT_EQ(scene->gridLines().size(), 17u * 2 * 6);
    EXPECT_EQ(scene->radius(), 1);
    EXPECT_FALSE(scene->person());
    Box floor = boundsOf(*scene->part(Led3DMaterial::floor));
    EXPECT_FLOAT_EQ(floor.min.x, -8);
    EXPECT_FLOAT_EQ(floor.max.z, 8);
    // The floor lies 2 mm below y = 0.
    EXPECT_FLOAT_EQ(floor.min.y, -0.002f);

    auto far = screen(1, 1);
    far->x = 1e6;
    auto wide = settingsOf({far});
    // A screen a million metres away still gets a floor of half-size 200.
    EXPECT_EQ(Led3DScene::build(&wide, 168, 168, false)->floorHalf(), 200);

    // Every picture point behind z = 0: the person stands at z = 1, 0.8 m right of the screens.
    auto back = screen(4, 2);
    back->z = -3;
    auto behind = settingsOf({back});
    scene = Led3DScene::build(&behind, 1920, 1080, true);
    ASSERT_TRUE(scene->person());
    EXPECT_NEAR(scene->person()->x, 1 + 0.8, 1e-9);
    EXPECT_NEAR(scene->person()->z, 1.0, 1e-9);
    EXPECT_EQ(scene->person()->height, Led3DScene::personHeight);
    // The target frames the screens alone; the bounds hold the person too.
    EXPECT_NEAR(scene->target().z, -3 + (0.002 - 0.116) / 2, 1e-6); // from the face to the LEDs' glow
    // max includes the person, who stands at z = 1 plus its own depth, hence the loose tolerance.
    EXPECT_NEAR(scene->max().z, 1 + 0.2, 0.1);

    std::vector<Led3DMaterial> order;
    for (const Led3DPart &part : scene->parts())
        order.push_back(part.material);
    using M = Led3DMaterial;
    // In this scene the parts come in this order: the screen materials, then the floor, then the
    // person's materials.
    EXPECT_EQ(order, (std::vector<M>{M::picture, M::body, M::cabinet, M::cabinetBox, M::led, M::ledOn, M::ledGlow,
                                     M::floor, M::pants, M::shirt, M::skin, M::boot, M::sole, M::glove, M::hair,
                                     M::helmet, M::ratchet}));
}

TEST(Led3DScene, EstimateMatchesWhatIsBuiltAndBoundsIt) {
    auto bent = screen(6, 3);
    bent->bends = std::vector<double>{4, 4, 0, 4, 4, 4};
    bent->seams = std::vector<double>{5, 5, 5, 5, 5};
    auto curved = screen(5, 2);
    curved->curve = -12;
    struct Case {
        const char *what;
        std::vector<std::shared_ptr<Led3DScreen>> screens;
    } cases[] = {{"none", {}}, {"flat", {screen(11, 6)}}, {"bent and curved", {bent, curved, screen(3, 1)}}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        auto settings = settingsOf(c.screens);
        auto scene = Led3DScene::build(&settings, 1920, 1080, true);
        ASSERT_TRUE(scene);
        EXPECT_EQ(std::int64_t(screenVertices(*scene)), Led3DScene::estimateVertices(&settings, 1920, 1080));
        // The screens' parts were reserved exactly once: no growth left spare memory behind them.
        for (const Led3DPart &part : scene->parts())
            if (part.material != Led3DMaterial::floor && !Led3DMaterials::isPerson(part.material)) {
                EXPECT_EQ(part.positions.capacity(), part.positions.size()) << Led3DMaterials::name(part.material);
                EXPECT_EQ(part.indices.capacity(), part.indices.size()) << Led3DMaterials::name(part.material);
            }
    }

    // A stage larger than the bound is not built at all.
    std::vector<std::shared_ptr<Led3DScreen>> huge;
    // Three screens at the clamped maximum of 400 × 200 cabinets give an estimate above
    // maxVertices.
    for (int k = 0; k < 3; ++k)
        huge.push_back(screen(400, 200));
    auto settings = settingsOf(huge);
    EXPECT_GT(Led3DScene::estimateVertices(&settings, 1920, 1080), Led3DScene::maxVertices);
    EXPECT_FALSE(Led3DScene::build(&settings, 1920, 1080, false));
}

TEST(Led3DScene, AStopRequestedBeforeTheEndGivesNoScene) {
    auto settings = settingsOf({screen(20, 10)});
    std::stop_source stop;
    // A token that was never triggered lets the build finish with exactly the estimated count.
    auto whole = Led3DScene::build(&settings, 1920, 1080, true, stop.get_token());
    ASSERT_TRUE(whole);
    EXPECT_EQ(screenVertices(*whole), std::size_t(Led3DScene::estimateVertices(&settings, 1920, 1080)));

    // Asked to stop from another thread while building: the build ends without a scene.
    auto large = settingsOf({screen(400, 200)});
    // stopped starts as a real scene, so EXPECT_FALSE shows that the thread replaced it with no
    // scene.
    std::shared_ptr<const Led3DScene> stopped = whole;
    std::thread building([&] { stopped = Led3DScene::build(&large, 1920, 1080, true, stop.get_token()); });
    // The test relies on the 400 × 200 build still running when the stop is requested.
    stop.request_stop();
    building.join();
    EXPECT_FALSE(stopped);
    // A token that is already stopped also gives no scene, even for the small stage that was built
    // before.
    EXPECT_FALSE(Led3DScene::build(&settings, 1920, 1080, true, stop.get_token()));
}

TEST(Led3DScene, BendsAreHonouredOnlyWithSeams) {
    auto s = screen(3, 1);
    s->bends = std::vector<double>{30, 30, 30};
    auto settings = settingsOf({s});
    // Bends without seams are ignored: three flat columns make 12 picture vertices, four each.
    auto flat = Led3DScene::build(&settings, 504, 168, false);
    EXPECT_EQ(flat->part(Led3DMaterial::picture)->vertexCount(), 12u); // all seams 0: drawn flat
    s->seams = std::vector<double>{1, 1};
    auto shaped = Led3DScene::build(&settings, 504, 168, false);
    // The same bends, once seams exist, raise the picture to more than 120 vertices.
    EXPECT_GT(shaped->part(Led3DMaterial::picture)->vertexCount(), 12u * 10);
    Box face = boundsOf(*shaped->part(Led3DMaterial::picture));
    EXPECT_NEAR(face.max.z, 0.002, 1e-4); // the screen's front on z = 0, its face 2 mm ahead
}

TEST(Led3DScene, PersonScalesFromItsFeet) {
    for (double height : {1.75, 3.5}) {
        SCOPED_TRACE(height);
        Led3DMeshSet meshes;
        // addPerson takes x, feet height, z and body height; the body is scaled by height / 1.75
        // about the feet, so the lowest point stays at y = 0.5 and the highest is 0.5 + s × 1.797,
        // which is 4.094 for 3.5 m (s = 2).
        Led3DScene::addPerson(meshes, {2, 0.5, -1, height});
        const double s = height / 1.75;
        double low = 1e9, high = -1e9;
        for (Led3DMaterial m : Led3DMaterials::all)
            if (const Led3DMesh *mesh = meshes.find(m)) {
                EXPECT_TRUE(Led3DMaterials::isPerson(m));
                for (std::size_t k = 1; k < mesh->p.size(); k += 3) {
                    low = std::min(low, mesh->p[k]);
                    high = std::max(high, mesh->p[k]);
                }
            }
        EXPECT_NEAR(low, 0.5, 1e-9);
        EXPECT_NEAR(high, 0.5 + s * 1.797, 1e-9);
        // Left limbs before right: the first thigh's first ring lies toward -x.
        const Led3DMesh &pants = *meshes.find(Led3DMaterial::pants);
        EXPECT_LT(pants.p[0], 2);
        // The sole of the left foot comes first and reaches toward the screens (-z).
        const Led3DMesh &sole = *meshes.find(Led3DMaterial::sole);
        EXPECT_EQ(sole.vertexCount(), 2u * 20 * 10);
        EXPECT_LT(sole.p[0], 2);
        EXPECT_NEAR(sole.p[2], -1 + s * (-0.045), 1e-9);
    }
}
