#pragma once
// A growable triangle mesh in 64-bit floats with the primitives the LED 3D scene is built from. Every
// generator appends and never removes; `refined` and `bent` return new meshes and leave this one intact.
// Invariant: three position and three normal values and two texture coordinates per vertex, every index
// below the vertex count.
#include "DorvCore/led3d/Led3DGeometry.h"

#include <array>
#include <cstdint>
#include <initializer_list>
#include <optional>
#include <utility>
#include <vector>

namespace dorv {

class Led3DMesh {
public:
    std::vector<double> p;        // positions
    std::vector<double> n;        // normals
    std::vector<double> t;        // texture coordinates
    std::vector<std::uint32_t> i; // three per triangle

    struct Ring {
        Led3DVec c;
        std::vector<Led3DVec> pts;
    };

    std::size_t vertexCount() const { return p.size() / 3; }
    bool empty() const { return p.empty(); }
    // Removes every vertex and index and keeps the memory, for a mesh built again and again.
    void clear() {
        p.clear();
        n.clear();
        t.clear();
        i.clear();
    }

    // Appends indices of vertices already appended.
    void index(std::initializer_list<std::int64_t> values);
    // An axis-aligned box between two corners; without `front` it is open on +z.
    void box(double x0, double y0, double z0, double x1, double y1, double z1, bool front);
    // A vertical elliptic cylinder with caps; nothing for 0 segments.
    void cylinder(double cx, double cz, double rx, double rz, double y0, double y1, int segments);
    // A tapered capsule from a sphere of radius `ra` at `a` to one of `rb` at `b`; nothing when the ends meet.
    void capsule(const Led3DVec &a, const Led3DVec &b, double ra, double rb, int segments);
    // A lofted surface through closed rings of equal point counts.
    void rings(const std::vector<Ring> &rings);
    // A copy whose triangles are split until none is wider along x than `maxLen`.
    Led3DMesh refined(double maxLen) const;
    // A flat column laid out along x from 0 to `width`, wrapped onto an arc of `degrees`. Nothing for a
    // straight angle or a mesh without triangles: the mesh itself stands as it is.
    std::optional<Led3DMesh> bent(double width, double degrees) const;
    // Appends `other` with its positions and normals passed through the transforms (callables from Led3DVec
    // to Led3DVec; a template, so a scene's millions of vertices make no indirect calls).
    template <typename Position, typename Normal>
    void append(const Led3DMesh &other, const Position &position, const Normal &normal) {
        const auto base = std::uint32_t(vertexCount());
        const std::size_t count = other.vertexCount();
        // No reserve here: a scene appends column after column, and exact reserves would copy the whole mesh
        // each time; the vectors' own doubling keeps appending linear.
        for (std::size_t k = 0; k < count; ++k) {
            const Led3DVec q = position(other.position(k)), m = normal(other.normal(k));
            p.insert(p.end(), {q.x, q.y, q.z});
            n.insert(n.end(), {m.x, m.y, m.z});
        }
        t.insert(t.end(), other.t.begin(), other.t.end());
        for (std::uint32_t index : other.i)
            i.push_back(index + base);
    }
    void append(const Led3DMesh &other);
    Led3DPart part(Led3DMaterial material) const;

    // One vertex: position, normal, texture coordinate.
    void vertex(const Led3DVec &position, const Led3DVec &normal, double u = 0, double v = 0);
    Led3DVec position(std::size_t k) const { return {p[3 * k], p[3 * k + 1], p[3 * k + 2]}; }
    Led3DVec normal(std::size_t k) const { return {n[3 * k], n[3 * k + 1], n[3 * k + 2]}; }

private:
    void quad(const Led3DVec (&corners)[4], const Led3DVec &normal);
};

// One mesh per material, made the first time a material is asked for.
class Led3DMeshSet {
public:
    Led3DMesh &operator[](Led3DMaterial material) {
        auto &slot = meshes_[std::size_t(material)];
        if (!slot)
            slot.emplace();
        return *slot;
    }
    // The mesh of a material, or null when none was made.
    const Led3DMesh *find(Led3DMaterial material) const {
        const auto &slot = meshes_[std::size_t(material)];
        return slot ? &*slot : nullptr;
    }
    Led3DMesh *find(Led3DMaterial material) {
        auto &slot = meshes_[std::size_t(material)];
        return slot ? &*slot : nullptr;
    }
    // Empties every mesh made so far, keeping them and their memory.
    void clear() {
        for (auto &slot : meshes_)
            if (slot)
                slot->clear();
    }
    bool empty() const {
        for (const auto &slot : meshes_)
            if (slot)
                return false;
        return true;
    }
    std::size_t vertexCount() const {
        std::size_t count = 0;
        for (const auto &slot : meshes_)
            if (slot)
                count += slot->vertexCount();
        return count;
    }

private:
    std::array<std::optional<Led3DMesh>, Led3DMaterials::count> meshes_;
};

} // namespace dorv
