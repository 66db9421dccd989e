/*
 * Implements the mesh generators, each appending vertices through vertex() and then triangles
 * through index(). Index offsets are read from vertexCount() before appending, so the indices
 * address the vertices just added. capsule builds a list of rings and hands it to rings, which
 * lofts them and picks the winding from the stored normals. refined splits triangles along x with
 * shared edge midpoints, and bent refines first and then wraps x onto an arc. part copies the
 * arrays into a per-material part.
 */
#include "DorvCore/led3d/Led3DMesh.h"

#include <algorithm>
#include <cmath>
#include <numbers>
#include <unordered_map>

namespace dorv {

namespace {
constexpr double pi = std::numbers::pi;
} // namespace

std::string_view Led3DMaterials::name(Led3DMaterial material) {
    // The order must match Led3DMaterial's enumerators, since the array is indexed by
    // int(material).
    static constexpr std::string_view names[count] = {"Picture", "Body",  "Cabinet", "CabinetBox", "Led",    "LedOn",
                                                      "LedGlow", "Floor", "Pants",   "Shirt",      "Skin",   "Boot",
                                                      "Sole",    "Glove", "Hair",    "Helmet",     "Ratchet"};
    return names[int(material)];
}

void Led3DMesh::index(std::initializer_list<std::int64_t> values) {
    // Values are narrowed to 32 bits; callers build them from vertexCount() offsets.
    for (std::int64_t v : values)
        i.push_back(std::uint32_t(v));
}

void Led3DMesh::vertex(const Led3DVec &position, const Led3DVec &normal, double u, double v) {
    p.insert(p.end(), {position.x, position.y, position.z});
    n.insert(n.end(), {normal.x, normal.y, normal.z});
    t.insert(t.end(), {u, v});
}

void Led3DMesh::quad(const Led3DVec (&corners)[4], const Led3DVec &normal) {
    // b is the index the first corner will get. The six indices form triangles (0,1,2) and
    // (0,2,3), which share the diagonal from corner 0 to corner 2.
    auto b = std::int64_t(vertexCount());
    for (const Led3DVec &corner : corners)
        vertex(corner, normal);
    index({b, b + 1, b + 2, b, b + 2, b + 3});
}

void Led3DMesh::box(double x0, double y0, double z0, double x1, double y1, double z1, bool front) {
    // Each face has its own four vertices, so normals stay flat per face: 24 vertices for a closed
    // box, 20 for an open one. For x0<x1, y0<y1 and z0<z1, every corner list winds
    // counter-clockwise seen from outside.
    if (front)
        quad({{x0, y0, z1}, {x1, y0, z1}, {x1, y1, z1}, {x0, y1, z1}}, {0, 0, 1});
    quad({{x1, y0, z0}, {x0, y0, z0}, {x0, y1, z0}, {x1, y1, z0}}, {0, 0, -1});
    quad({{x1, y0, z1}, {x1, y0, z0}, {x1, y1, z0}, {x1, y1, z1}}, {1, 0, 0});
    quad({{x0, y0, z0}, {x0, y0, z1}, {x0, y1, z1}, {x0, y1, z0}}, {-1, 0, 0});
    quad({{x0, y1, z1}, {x1, y1, z1}, {x1, y1, z0}, {x0, y1, z0}}, {0, 1, 0});
    quad({{x0, y0, z0}, {x1, y0, z0}, {x1, y0, z1}, {x0, y0, z1}}, {0, -1, 0});
}

void Led3DMesh::cylinder(double cx, double cz, double rx, double rz, double y0, double y1, int segments) {
    auto at = [&](double theta, double y) { return Led3DVec{cx + rx * std::cos(theta), y, cz + rz * std::sin(theta)}; };
    // Each segment emits 10 vertices and 4 triangles: a side quad, a top fan triangle and a bottom
    // fan triangle. For example, 16 segments give 160 vertices; zero or negative segments give
    // none.
    for (int s = 0; s < segments; ++s) {
        double t0 = 2 * pi * s / segments, t1 = 2 * pi * (s + 1) / segments;
        Led3DVec n0{std::cos(t0), 0, std::sin(t0)}, n1{std::cos(t1), 0, std::sin(t1)};
        auto b = std::int64_t(vertexCount());
        vertex(at(t0, y0), n0);
        vertex(at(t1, y0), n1);
        vertex(at(t1, y1), n1);
        vertex(at(t0, y1), n0);
        index({b, b + 2, b + 1, b, b + 3, b + 2});
        b = std::int64_t(vertexCount());
        // The cap centre is repeated for every segment, so each cap triangle is self-contained.
        vertex({cx, y1, cz}, {0, 1, 0});
        vertex(at(t0, y1), {0, 1, 0});
        vertex(at(t1, y1), {0, 1, 0});
        index({b, b + 2, b + 1});
        b = std::int64_t(vertexCount());
        vertex({cx, y0, cz}, {0, -1, 0});
        vertex(at(t0, y0), {0, -1, 0});
        vertex(at(t1, y0), {0, -1, 0});
        index({b, b + 1, b + 2});
    }
}

void Led3DMesh::capsule(const Led3DVec &a, const Led3DVec &b, double ra, double rb, int segments) {
    Led3DVec d = b - a;
    double length = d.length();
    if (length < 1e-6)
        return;
    Led3DVec u = d * (1 / length);
    // The helper axis is y unless the capsule runs nearly vertical. This keeps cross(h, u) away
    // from zero, and s1 and s2 then complete an orthonormal frame around u.
    Led3DVec h = std::abs(u.y) < 0.95 ? Led3DVec{0, 1, 0} : Led3DVec{1, 0, 0};
    Led3DVec s1 = cross(h, u);
    if (dot(s1, s1) > 0)
        s1 = s1.unit();
    Led3DVec s2 = cross(u, s1);
    // alpha is where the tapered side meets both spheres. With ra 0.1, rb 0.05 and length 1 it is
    // asin(0.05), about 0.05 rad; the clamp covers radius differences larger than the length.
    double alpha = std::asin(std::clamp((ra - rb) / length, -1.0, 1.0));
    std::vector<Ring> list;
    list.reserve(12);
    auto ring = [&](const Led3DVec &centre, double r) {
        Ring one{centre, {}};
        one.pts.reserve(std::size_t(std::max(segments, 0)));
        for (int k = 0; k < segments; ++k) {
            double theta = 2 * pi * k / segments;
            one.pts.push_back(centre + s2 * (r * std::sin(theta)) + s1 * (r * std::cos(theta)));
        }
        list.push_back(std::move(one));
    };
    // Six rings on the sphere at a run from its pole (phi -π/2, radius 0) up to alpha. Six more on
    // the sphere at b run from alpha to its pole, giving the 12 rings reserved above.
    for (int j = 0; j <= 5; ++j) {
        double phi = (alpha + pi / 2) * j / 5 - pi / 2;
        ring(a + u * (ra * std::sin(phi)), ra * std::cos(phi));
    }
    for (int j = 0; j <= 5; ++j) {
        double phi = alpha + (pi / 2 - alpha) * j / 5;
        ring(a + u * (length + rb * std::sin(phi)), rb * std::cos(phi));
    }
    rings(list);
}

void Led3DMesh::rings(const std::vector<Ring> &list) {
    // Nothing is emitted for no rings or rings without points. Every ring is read with the first
    // ring's point count.
    if (list.empty())
        return;
    const std::size_t count = list.size();
    const std::size_t points = list[0].pts.size();
    if (points == 0)
        return;
    const auto base = std::int64_t(vertexCount());
    for (std::size_t r = 0; r < count; ++r) {
        const Ring &ring = list[r];
        // At the ends the neighbour rings are clamped, so the first and last rings use one-sided
        // differences.
        const Ring &next = list[std::min(r + 1, count - 1)];
        const Ring &previous = list[r == 0 ? 0 : r - 1];
        for (std::size_t j = 0; j < points; ++j) {
            Led3DVec point = ring.pts[j];
            // One tangent runs around the ring (a central difference) and one across rings; their
            // cross product estimates the surface normal.
            Led3DVec tr = ring.pts[(j + 1) % points] - ring.pts[(j + points - 1) % points];
            Led3DVec tp = next.pts[j] - previous.pts[j];
            Led3DVec normal = cross(tr, tp);
            // Pole rings collapse to their centre, so the normal falls back to the axis direction.
            // At the first ring it is negated so it points away from the second ring.
            if ((point - ring.c).length() < 1e-6 || normal.length() < 1e-12) {
                normal = next.c - previous.c;
                if (r == 0)
                    normal = -normal;
            } else if (dot(normal, point - ring.c) < 0) {
                normal = -normal;
            }
            vertex(point, normal.unit());
        }
    }
    // The modulo wraps l, so the quad after the last point closes the ring.
    auto at = [&](std::size_t k, std::size_t l) { return base + std::int64_t(k * points + l % points); };
    bool reversed = false;
    bool decided = false;
    // The first quad with a non-degenerate triangle decides the winding for all quads. Zero-area
    // triangles at the poles are skipped.
    for (std::size_t k = 0; k + 1 < count && !decided; ++k)
        for (std::size_t l = 0; l < points && !decided; ++l) {
            auto A = std::size_t(at(k, l)), B = std::size_t(at(k, l + 1)), D = std::size_t(at(k + 1, l + 1));
            Led3DVec normal = cross(position(B) - position(A), position(D) - position(A));
            if (normal.length() > 1e-12) {
                decided = true;
                reversed = dot(normal, this->normal(A)) < 0;
            }
        }
    // This emits (count - 1) × points quads of two triangles each, wound so their faces agree with
    // the stored normals.
    for (std::size_t k = 0; k + 1 < count; ++k)
        for (std::size_t l = 0; l < points; ++l) {
            std::int64_t A = at(k, l), B = at(k, l + 1), C = at(k + 1, l), D = at(k + 1, l + 1);
            if (reversed)
                index({A, D, B, A, C, D});
            else
                index({A, B, D, A, D, C});
        }
}

Led3DMesh Led3DMesh::refined(double maxLen) const {
    Led3DMesh out;
    // Vertex data is copied as is; indices are rebuilt below from finished triangles only.
    out.p = p;
    out.n = n;
    out.t = t;
    std::unordered_map<std::uint64_t, std::uint32_t> midpoints;
    auto midpoint = [&](std::uint32_t a, std::uint32_t b) {
        // The key ignores edge direction, so two triangles sharing an edge get one midpoint and no
        // crack opens between them. Example: vertices 5 and 2 give (2 << 32) | 5.
        std::uint64_t key = (std::uint64_t(std::min(a, b)) << 32) | std::max(a, b);
        auto found = midpoints.find(key);
        if (found != midpoints.end())
            return found->second;
        auto m = std::uint32_t(out.vertexCount());
        Led3DVec position = (out.position(a) + out.position(b)) * 0.5;
        Led3DVec normal = out.normal(a) + out.normal(b);
        double l = normal.length();
        // A sum of opposite normals has length 0; dividing by 1 then leaves it at zero instead of
        // dividing by zero.
        normal = normal * (1 / (l == 0 ? 1 : l));
        double u = (out.t[2 * a] + out.t[2 * b]) / 2, v = (out.t[2 * a + 1] + out.t[2 * b + 1]) / 2;
        out.vertex(position, normal, u, v);
        midpoints.emplace(key, m);
        return m;
    };
    struct Tri {
        std::uint32_t a, b, c;
    };
    std::vector<Tri> stack;
    stack.reserve(i.size() / 3);
    // Trailing indices that do not form a whole triangle are ignored.
    for (std::size_t k = 0; k + 2 < i.size(); k += 3)
        stack.push_back({i[k], i[k + 1], i[k + 2]});
    while (!stack.empty()) {
        Tri tri = stack.back();
        stack.pop_back();
        double x0 = out.p[3 * tri.a], x1 = out.p[3 * tri.b], x2 = out.p[3 * tri.c];
        // Only x extents are measured, since the mesh is bent along x.
        double e0 = std::abs(x0 - x1), e1 = std::abs(x1 - x2), e2 = std::abs(x2 - x0);
        // Splitting edge (p, q) of a triangle whose third vertex is r.
        auto split = [&](std::uint32_t pv, std::uint32_t qv, std::uint32_t rv) {
            std::uint32_t m = midpoint(pv, qv);
            stack.push_back({pv, m, rv});
            stack.push_back({m, qv, rv});
        };
        // The edge with the largest x extent above maxLen is halved, with ties going to e0 then
        // e1. Example, maxLen 1 with x values 0, 3 and 1: edge a–b is split at 1.5, and both
        // halves go back on the stack.
        if (e2 > std::max({maxLen, e0, e1}))
            split(tri.c, tri.a, tri.b);
        else if (e0 > maxLen || e1 > maxLen) {
            if (e1 > std::max(maxLen, e0))
                split(tri.b, tri.c, tri.a);
            else
                split(tri.a, tri.b, tri.c);
        } else
            out.i.insert(out.i.end(), {tri.a, tri.b, tri.c});
    }
    return out;
}

std::optional<Led3DMesh> Led3DMesh::bent(double width, double degrees) const {
    double theta = degrees * pi / 180;
    // With a near-zero angle or no triangles there is no result; the caller keeps the flat mesh.
    if (std::abs(theta) < 1e-6 || i.empty())
        return std::nullopt;
    // No triangle then spans more than width/24 along x, so the curve is followed in steps of at
    // most 1/24 of the angle.
    Led3DMesh m = refined(width / 24);
    // The radius is chosen so an arc of theta has length width; a negative angle gives a negative
    // radius and bends the other way.
    double R = width / theta;
    // At z 0 the ends stay at x 0 and x = chord, with z 0. The middle sinks by R(1 - cos(θ/2)):
    // width 1 at 90° gives a chord of about 0.90 and a sag of about 0.19.
    double chordX = R * std::sin(theta / 2), chordZ = R * std::cos(theta / 2);
    for (std::size_t k = 0; k < m.vertexCount(); ++k) {
        double x = m.p[3 * k], z = m.p[3 * k + 2];
        double phi = theta * (x / width - 0.5);
        double s = std::sin(phi), c = std::cos(phi);
        m.p[3 * k] = chordX + s * (R - z);
        m.p[3 * k + 2] = chordZ - c * (R - z);
        double nx = m.n[3 * k], nz = m.n[3 * k + 2];
        // Normals are rotated about y by the same phi as their positions.
        m.n[3 * k] = c * nx - s * nz;
        m.n[3 * k + 2] = s * nx + c * nz;
    }
    return m;
}

void Led3DMesh::append(const Led3DMesh &other) {
    // Identity transforms append the other mesh's vertices unchanged.
    auto same = [](const Led3DVec &v) { return v; };
    append(other, same, same);
}

Led3DPart Led3DMesh::part(Led3DMaterial material) const {
    Led3DPart out;
    out.material = material;
    // The arrays are copied, so the mesh stays usable after the part is made.
    out.positions.assign(p.begin(), p.end());
    out.normals.assign(n.begin(), n.end());
    out.texCoords.assign(t.begin(), t.end());
    out.indices = i;
    return out;
}

} // namespace dorv
