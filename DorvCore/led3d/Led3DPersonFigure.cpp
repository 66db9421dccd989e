// The reference person: a stage technician of 1.75 m in work clothes, gloves, boots and a hard hat, facing
// the screens (-z), scaled uniformly to the person's height and standing on its y0.
#include "DorvCore/led3d/Led3DMesh.h"
#include "DorvCore/led3d/Led3DScene.h"

#include <cmath>
#include <numbers>

namespace dorv {

namespace {

constexpr double pi = std::numbers::pi;

struct Figure {
    Led3DMeshSet &meshes;
    Led3DPerson person;
    double s;

    // Scales the offset by s about the point (x, y0, z), so every coordinate below is written for
    // a 1.75 m figure and (0, 0, 0) is the ground midway between the feet.
    Led3DVec at(double dx, double dy, double dz) const {
        return {person.x + s * dx, person.y0 + s * dy, person.z + s * dz};
    }
    // Both end points go through at() and both radii are scaled by s, so a capsule keeps its
    // proportions at any height.
    void capsule(Led3DMaterial m, int n, Led3DVec a, Led3DVec b, double r1, double r2) {
        meshes[m].capsule(at(a.x, a.y, a.z), at(b.x, b.y, b.z), s * r1, s * r2, n);
    }
    // The axis stands at (cx, cz), and the heights y0 and y1 are measured from the feet, scaled
    // like everything else.
    void cylinder(Led3DMaterial m, int n, double cx, double cz, double rx, double rz, double y0, double y1) {
        Led3DVec c = at(cx, 0, cz);
        meshes[m].cylinder(c.x, c.z, s * rx, s * rz, person.y0 + s * y0, person.y0 + s * y1, n);
    }
    // An ellipsoid band from phi0 to phi1 in `steps` steps of `points` points each.
    void ellipsoid(Led3DMaterial m, Led3DVec c, Led3DVec r, double phi0, double phi1, int steps, int points) {
        std::vector<Led3DMesh::Ring> rings;
        for (int k = 0; k <= steps; ++k) {
            // phi is measured from the top: phi 0 gives the top pole (c.y + r.y) and pi the
            // bottom, so 0..pi makes a closed ellipsoid and 0..pi/2 only its upper half, as the
            // helmet dome uses; steps must be above zero.
            const double phi = phi0 + (phi1 - phi0) * k / steps;
            Led3DMesh::Ring ring{at(c.x, c.y + r.y * std::cos(phi), c.z), {}};
            for (int j = 0; j < points; ++j) {
                const double theta = 2 * pi * j / points;
                ring.pts.push_back(at(c.x + r.x * std::sin(phi) * std::cos(theta), c.y + r.y * std::cos(phi),
                                      c.z + r.z * std::sin(phi) * std::sin(theta)));
            }
            rings.push_back(std::move(ring));
        }
        meshes[m].rings(rings);
    }
};

// Pushes a cosine or sine away from zero toward ±1 while keeping its sign, which squares off the
// round torso section: cos 45° = 0.707 becomes 0.707^(1/1.3) ≈ 0.766.
double superellipse(double value) {
    const double sign = value > 0 ? 1 : value < 0 ? -1 : 0;
    return sign * std::pow(std::abs(value), 1 / 1.3);
}

} // namespace

void Led3DScene::addPerson(Led3DMeshSet &meshes, const Led3DPerson &person) {
    using M = Led3DMaterial;
    // s = height / 1.75, so a 1.75 m person uses the numbers below unchanged, and a 1.90 m person
    // scales them by about 1.086.
    Figure f{meshes, person, person.height / 1.75};

    // Each leg is built once for side −1 and once for +1, mirrored in x: thigh, shin, boot shaft,
    // then a boot foot stretched toward −z (the front) and a flat sole from the ground up to 2.2
    // cm.
    for (double side : {-1.0, 1.0}) {
        f.capsule(M::pants, 16, {side * 0.092, 0.9, 0}, {side * 0.102, 0.49, -0.012}, 0.088, 0.066);
        f.capsule(M::pants, 16, {side * 0.102, 0.49, -0.012}, {side * 0.11, 0.11, 0.005}, 0.065, 0.054);
        f.capsule(M::boot, 16, {side * 0.11, 0.06, 0.012}, {side * 0.11, 0.165, 0.01}, 0.058, 0.056);
        f.ellipsoid(M::boot, {side * 0.11, 0.07, -0.045}, {0.058, 0.062, 0.135}, 0, pi, 8, 16);
        f.cylinder(M::sole, 20, side * 0.11, -0.045, 0.064, 0.142, 0, 0.022);
    }

    // The hips are a whole ellipsoid at 0.935 m that bridges the tops of the thighs and the bottom
    // of the torso.
    f.ellipsoid(M::pants, {0, 0.935, 0.004}, {0.172, 0.125, 0.115}, 0, pi, 8, 20);
    // Each row is one torso section: its height, its half width in x and its half depth in z, from
    // the waist at 0.86 m to the neck at 1.49 m; each row becomes a ring of 28 points.
    static constexpr double torso[11][3] = {{0.86, 0.178, 0.128}, {0.95, 0.172, 0.122}, {1.05, 0.168, 0.118},
                                            {1.15, 0.178, 0.122}, {1.25, 0.195, 0.128}, {1.33, 0.205, 0.125},
                                            {1.39, 0.205, 0.115}, {1.43, 0.182, 0.1},   {1.46, 0.135, 0.083},
                                            {1.485, 0.085, 0.07}, {1.49, 0.06, 0.055}};
    std::vector<Led3DMesh::Ring> rings;
    for (const auto &row : torso) {
        Led3DMesh::Ring ring{f.at(0, row[0], 0), {}};
        for (int m = 0; m < 28; ++m) {
            const double theta = 2 * pi * m / 28;
            ring.pts.push_back(
                f.at(row[1] * superellipse(std::cos(theta)), row[0], row[2] * superellipse(std::sin(theta))));
        }
        rings.push_back(std::move(ring));
    }
    meshes[M::shirt].rings(rings);

    // The sleeve ends 44% of the way from shoulder to elbow (0.17 + 0.44 × 0.045 = 0.1898 in x);
    // the bare arm runs on to the wrist, where the glove cuff and the hand start.
    for (double side : {-1.0, 1.0}) {
        const Led3DVec shoulder{side * 0.17, 1.375, 0.005}, elbow{side * 0.215, 1.11, 0.012},
            wrist{side * 0.235, 0.86, -0.004};
        f.capsule(M::shirt, 16, shoulder, {side * 0.1898, 1.2584, 0.00808}, 0.066, 0.06);
        f.capsule(M::skin, 14, shoulder, elbow, 0.048, 0.04);
        f.capsule(M::skin, 14, elbow, wrist, 0.04, 0.031);
        f.capsule(M::glove, 14, {side * 0.231, 0.91, -0.0008}, wrist, 0.036, 0.04);
        f.ellipsoid(M::glove, {side * 0.239, 0.8, -0.012}, {0.04, 0.062, 0.048}, 0, pi, 8, 14);
    }

    // Neck, head and ears come first, then the hair a little behind the head's centre so that the
    // face in front stays skin.
    f.capsule(M::skin, 14, {0, 1.44, 0.004}, {0, 1.575, -0.004}, 0.05, 0.048);
    f.ellipsoid(M::skin, {0, 1.645, -0.01}, {0.08, 0.105, 0.098}, 0, pi, 10, 18);
    for (double side : {-1.0, 1.0})
        f.ellipsoid(M::skin, {side * 0.08, 1.638, 0.002}, {0.014, 0.027, 0.02}, 0, pi, 6, 10);
    f.ellipsoid(M::hair, {0, 1.662, 0.014}, {0.083, 0.098, 0.093}, 0, pi, 10, 18);
    // The hard hat is an upper-half dome, a narrow ridge along z, a thin brim set a little forward
    // of the head, and the ratchet knob at the back (+z, since the figure faces −z).
    f.ellipsoid(M::helmet, {0, 1.672, 0}, {0.118, 0.115, 0.138}, 0, pi / 2, 8, 22);
    f.ellipsoid(M::helmet, {0, 1.674, 0}, {0.02, 0.123, 0.147}, 0, pi / 2, 6, 10);
    f.cylinder(M::helmet, 28, 0, -0.02, 0.132, 0.165, 1.664, 1.676);
    f.capsule(M::ratchet, 12, {0, 1.612, 0.104}, {0, 1.612, 0.126}, 0.017, 0.017);
}

} // namespace dorv
