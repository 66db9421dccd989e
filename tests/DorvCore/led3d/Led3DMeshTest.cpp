/*
 * Tests Led3DMesh, a mesh builder on flat arrays: p and n hold three doubles per vertex, t two per
 * vertex, and i three indices per triangle. The primitives (box, cylinder, capsule, rings) append
 * to whatever the mesh already holds. refined and bent return new meshes and leave the source as
 * it was. append copies another mesh through a position transform and a normal transform. The
 * helpers check that the array sizes agree and measure how wide the triangles are in x.
 */
#include "DorvCore/led3d/Led3DMesh.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

using namespace dorv;

namespace {

// The widest x extent of any triangle.
double widestTriangle(const Led3DMesh &mesh) {
    double widest = 0;
    // k + 2 < size stops before a trailing partial triangle; p[3 * index] is the x of that vertex,
    // since positions are packed x, y, z.
    for (std::size_t k = 0; k + 2 < mesh.i.size(); k += 3) {
        double xs[3] = {mesh.p[3 * mesh.i[k]], mesh.p[3 * mesh.i[k + 1]], mesh.p[3 * mesh.i[k + 2]]};
        widest = std::max(widest, *std::max_element(xs, xs + 3) - *std::min_element(xs, xs + 3));
    }
    return widest;
}

void expectConsistent(const Led3DMesh &mesh) {
    // ASSERT here returns from this helper as soon as the position count is not a multiple of
    // three, because vertexCount and every later check depend on it; the index loop likewise stops
    // at the first out-of-range index.
    ASSERT_EQ(mesh.p.size() % 3, 0u);
    EXPECT_EQ(mesh.n.size(), mesh.p.size());
    EXPECT_EQ(mesh.t.size(), mesh.vertexCount() * 2);
    EXPECT_EQ(mesh.i.size() % 3, 0u);
    for (std::uint32_t index : mesh.i)
        ASSERT_LT(index, mesh.vertexCount());
}

} // namespace

// The counts fit four vertices and two triangles per box face: 20 and 30 for five faces, 24 and 36
// for six; the 20-segment cylinder adds 10 vertices and 12 indices per segment, and zero segments
// add nothing.
TEST(Led3DMesh, PrimitivesAppendTheirVertexAndIndexCounts) {
    struct Case {
        const char *what;
        void (*make)(Led3DMesh &);
        std::size_t vertices, indices;
    } cases[] = {
        {"open box", [](Led3DMesh &m) { m.box(0, 0, 0, 1, 2, 3, false); }, 20, 30},
        {"closed box", [](Led3DMesh &m) { m.box(0, 0, 0, 1, 2, 3, true); }, 24, 36},
        {"cylinder", [](Led3DMesh &m) { m.cylinder(0, 0, 1, 2, 0, 1, 20); }, 200, 240},
        {"cylinder of no segments", [](Led3DMesh &m) { m.cylinder(0, 0, 1, 2, 0, 1, 0); }, 0, 0},
        {"capsule",
         [](Led3DMesh &m) {
             m.capsule({0, 0, 0}, {0.3, 1, 0}, 0.2, 0.1, 16);
         },
         192, 1056},
        {"capsule of no length",
         [](Led3DMesh &m) {
             // An axis of 1e-7 counts as no length, so the capsule adds nothing at all.
             m.capsule({1, 1, 1}, {1, 1, 1.0000001}, 0.2, 0.1, 16);
         },
         0, 0},
        {"no rings", [](Led3DMesh &m) { m.rings({}); }, 0, 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        Led3DMesh mesh;
        mesh.box(5, 5, 5, 6, 6, 6, true); // what is there stays, and new indices start at its end
        c.make(mesh);
        EXPECT_EQ(mesh.vertexCount(), 24 + c.vertices);
        EXPECT_EQ(mesh.i.size(), 36 + c.indices);
        expectConsistent(mesh);
    }
}

TEST(Led3DMesh, BoxFrontFaceComesFirstAndFacesOutward) {
    Led3DMesh mesh;
    mesh.box(0, 0, 0, 1, 2, 3, true);
    // The first four vertices are the front face, on z = 3 (the box's max z) with normal +z.
    for (std::size_t k = 0; k < 4; ++k) {
        EXPECT_EQ(mesh.position(k).z, 3);
        EXPECT_EQ(mesh.normal(k), (Led3DVec{0, 0, 1}));
    }
    // Every face's triangles turn counter-clockwise around its outward normal.
    Led3DVec centre{0.5, 1, 1.5};
    for (std::size_t k = 0; k < mesh.i.size(); k += 3) {
        Led3DVec a = mesh.position(mesh.i[k]), b = mesh.position(mesh.i[k + 1]), c = mesh.position(mesh.i[k + 2]);
        // cross(b - a, c - a) agrees with the normal only when a, b and c run counter-clockwise
        // seen from outside; the second check puts each face's normal on the side away from the
        // box centre.
        Led3DVec face = cross(b - a, c - a);
        EXPECT_GT(dot(face, mesh.normal(mesh.i[k])), 0);
        EXPECT_GT(dot(mesh.normal(mesh.i[k]), a - centre), 0);
    }
}

TEST(Led3DMesh, CapsuleNormalsAreUnitAndPointAway) {
    for (Led3DVec b : {Led3DVec{0.3, 1, 0}, Led3DVec{0, 1, 0.01}}) { // the second nearly vertical
        Led3DMesh mesh;
        mesh.capsule({0, 0, 0}, b, 0.2, 0.1, 16);
        ASSERT_EQ(mesh.vertexCount(), 192u);
        Led3DVec middle = b * 0.5;
        for (std::size_t k = 0; k < mesh.vertexCount(); ++k) {
            EXPECT_NEAR(mesh.normal(k).length(), 1, 1e-9);
            // -1e-9 rather than 0 lets a normal that lies at right angles to its offset from the
            // middle pass despite rounding.
            EXPECT_GT(dot(mesh.normal(k), mesh.position(k) - middle), -1e-9);
        }
        // The triangles wind outward, as the normals point.
        for (std::size_t k = 0; k < mesh.i.size(); k += 3) {
            Led3DVec p0 = mesh.position(mesh.i[k]), p1 = mesh.position(mesh.i[k + 1]),
                     p2 = mesh.position(mesh.i[k + 2]);
            Led3DVec face = cross(p1 - p0, p2 - p0);
            // Triangles of near-zero area have no reliable direction, so they are skipped.
            if (face.length() > 1e-9)
                EXPECT_GE(dot(face, (p0 + p1 + p2) * (1.0 / 3) - middle), 0);
        }
    }
}

TEST(Led3DMesh, RefinedCutsIntoNarrowStripsAndLeavesTheSourceAlone) {
    Led3DMesh quad;
    quad.vertex({0, 0, 0}, {0, 0, 1}, 0, 1);
    quad.vertex({2.4, 0, 0}, {0, 0, 1}, 1, 1);
    quad.vertex({2.4, 1, 0}, {0, 0, 1}, 1, 0);
    quad.vertex({0, 1, 0}, {0, 0, 1}, 0, 0);
    quad.index({0, 1, 2, 0, 2, 3});

    // The 2.4-wide quad must be cut into at least 24 strips no wider than 0.1 in x, two triangles
    // each, which is 48 triangles or 144 indices; hence more than 6 × 24 - 1.
    Led3DMesh fine = quad.refined(0.1);
    EXPECT_LE(widestTriangle(fine), 0.1 + 1e-12);
    EXPECT_GT(fine.i.size(), 6u * 24 - 1);
    expectConsistent(fine);
    EXPECT_EQ(quad.vertexCount(), 4u);
    EXPECT_EQ(quad.i.size(), 6u);
    // Midpoints interpolate the texture coordinates.
    for (std::size_t k = 4; k < fine.vertexCount(); ++k)
        EXPECT_NEAR(fine.t[2 * k], fine.p[3 * k] / 2.4, 1e-12);

    Led3DMesh same = quad.refined(5); // the same two triangles (the work stack hands them out last first)
    ASSERT_EQ(same.i.size(), 6u);
    EXPECT_EQ(std::vector<std::uint32_t>(same.i.begin(), same.i.begin() + 3),
              std::vector<std::uint32_t>(quad.i.begin() + 3, quad.i.end()));
    EXPECT_EQ(std::vector<std::uint32_t>(same.i.begin() + 3, same.i.end()),
              std::vector<std::uint32_t>(quad.i.begin(), quad.i.begin() + 3));
    EXPECT_EQ(same.vertexCount(), 4u);
}

TEST(Led3DMesh, BentWrapsAColumnOntoAnArc) {
    Led3DMesh column;
    column.box(0, 0, -0.1, 1, 1, 0, true);
    // A bend of zero and an empty mesh both give nothing.
    EXPECT_FALSE(column.bent(1, 0));
    EXPECT_FALSE(Led3DMesh().bent(1, 30));

    auto bent = column.bent(1, 60);
    ASSERT_TRUE(bent);
    EXPECT_EQ(column.vertexCount(), 24u);
    // For bent(1, 60) the front lies on an arc with θ = π/3 ≈ 1.047 and R = 1/θ ≈ 0.955: its ends
    // end up a chord 2R sin(θ/2) ≈ 0.955 apart, and its middle sags R(1 - cos(θ/2)) ≈ 0.128 behind
    // z = 0.
    const double theta = M_PI / 3, R = 1 / theta;
    double minX = 1e9, maxX = -1e9, middleZ = 1e9;
    for (std::size_t k = 0; k < bent->vertexCount(); ++k) {
        Led3DVec p = bent->position(k);
        if (bent->normal(k).z > 0.5) { // the front face (z = 0 before bending)
            minX = std::min(minX, p.x);
            maxX = std::max(maxX, p.x);
            middleZ = std::min(middleZ, p.z);
        }
        EXPECT_NEAR(bent->normal(k).length(), 1, 1e-9);
    }
    EXPECT_NEAR(minX, 0, 1e-9);
    EXPECT_NEAR(maxX, 2 * R * std::sin(theta / 2), 1e-9);
    EXPECT_NEAR(middleZ, -R * (1 - std::cos(theta / 2)), 1e-9); // a positive bend makes the front concave
}

TEST(Led3DMesh, AppendMovesIndicesAndTransforms) {
    Led3DMesh a, b;
    a.box(0, 0, 0, 1, 1, 1, false);
    b.box(0, 0, 0, 1, 1, 1, true);
    a.append(
        b,
        [](const Led3DVec &v) {
            return v + Led3DVec{10, 0, 0};
        },
        [](const Led3DVec &v) { return -v; });
    // b's 24 vertices land after a's 20, so b's first index, at a.i[30] just past a's 30 indices,
    // becomes 20. Positions move +10 in x and normals flip: b's first vertex, at (0, 0, 1) with
    // normal +z, turns into (10, 0, 1) with normal -z.
    EXPECT_EQ(a.vertexCount(), 44u);
    EXPECT_EQ(a.i[30], 20u);
    EXPECT_EQ(a.position(20), (Led3DVec{10, 0, 1}));
    EXPECT_EQ(a.normal(20), (Led3DVec{0, 0, -1}));
    // part copies the mesh into a Led3DPart with the same vertex count, two texture coordinates
    // per vertex and identical indices.
    Led3DPart part = a.part(Led3DMaterial::cabinet);
    EXPECT_EQ(part.vertexCount(), 44u);
    EXPECT_EQ(part.texCoords.size(), 88u);
    EXPECT_EQ(part.indices, a.i);
}

TEST(Led3DMesh, MaterialsAndVectors) {
    // Raw 16 maps to ratchet, while 17 and -1 map to no material.
    EXPECT_FALSE(Led3DMaterials::fromRaw(17));
    EXPECT_FALSE(Led3DMaterials::fromRaw(-1));
    EXPECT_EQ(Led3DMaterials::fromRaw(16), Led3DMaterial::ratchet);
    EXPECT_EQ(Led3DMaterials::name(Led3DMaterial::cabinetBox), "CabinetBox");
    EXPECT_EQ(Led3DVec{}.unit(), Led3DVec{});
    EXPECT_EQ((Led3DVec{0, 3, 4}.unit()), (Led3DVec{0, 0.6, 0.8}));
    EXPECT_EQ(cross(Led3DVec{1, 0, 0}, Led3DVec{0, 1, 0}), (Led3DVec{0, 0, 1}));
}
