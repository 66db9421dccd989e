#pragma once
// The GPU side of the LED 3D view: the programs, sampler and fallback texture every 3D view of the share
// group uses (made once, on first use, with a context of the group current), the vertex and index buffers
// of one scene, and the camera's view-projection matrix.
#include "SarvondelStudio/render/GpuContext.h"

#include <array>
#include <functional>
#include <memory>
#include <vector>

namespace dorv {

class Led3DCamera;
class Led3DScene;
struct Led3DVec;
enum class Led3DMaterial : int;

// The uniform block of the LED 3D programs, std140.
struct Led3DUniforms {
    float mvp[16]; // column-major
    float color[4];
    float key[4];
    float back[4];
};
static_assert(sizeof(Led3DUniforms) == 112);

class Led3DPipelines {
public:
    // The group's pipelines, made on the first call with a context of the group current; null when the
    // shaders do not build (the views then draw no 3D content). The same answer for the whole process.
    static const Led3DPipelines *shared(GlFunctions *gl);

    // The camera's view-projection in 32-bit floats, column-major: right-handed, looking down -z of view
    // space, depth 0 at the near plane and 1 at the far one.
    static std::array<float, 16> matrix(const Led3DCamera &camera, double aspect);
    // The same for a pose: the eye, the point looked at, the vertical field of view (radians), the planes.
    static std::array<float, 16> matrix(const Led3DVec &eye, const Led3DVec &target, double fov, double near,
                                        double far, double aspect);

    unsigned lit = 0, picture = 0, selfLit = 0, glow = 0; // programs
    unsigned sampler = 0;                                 // linear with mipmaps, anisotropic where offered
    unsigned black = 0;                                   // 1 x 1 opaque black
    float anisotropy = 0;                                 // 0 where the driver offers none

    // The depth and blend setups of the draws.
    enum class Depth { depth, flat, glowDepth };
    static void useDepth(GlFunctions *gl, Depth depth);
    // Binds `program` with the blending it draws with (additive for the glow, none otherwise).
    void use(GlFunctions *gl, unsigned program) const;

private:
    bool build(GlFunctions *gl);
};

// The GPU meshes of one scene, made in the view's context (the vertex array belongs to that context).
// Parts whose buffers cannot be made are left out. Destroy with the context current.
class Led3DBuffers {
public:
    struct Part {
        Led3DMaterial material;
        unsigned vertices = 0; // 32 bytes a vertex: position, normal, texture coordinate
        unsigned indices = 0;  // 32-bit
        unsigned vao = 0;
        int indexCount = 0;
    };

    Led3DBuffers(GlFunctions *gl, const Led3DScene &scene);
    ~Led3DBuffers();
    Led3DBuffers(const Led3DBuffers &) = delete;
    Led3DBuffers &operator=(const Led3DBuffers &) = delete;

    const std::vector<Part> &parts() const { return parts_; }
    const Part *part(Led3DMaterial material) const;
    unsigned grid() const { return grid_; }
    unsigned gridVao() const { return gridVao_; }
    int gridCount() const { return gridCount_; }
    // For a context that is gone: deletes nothing.
    void abandon() { abandoned_ = true; }

private:
    // Makes a vertex array and the vertex buffer of `count` vertices that `fill` writes, 32 bytes each;
    // 0 when the buffer cannot be made.
    unsigned upload(std::size_t count, unsigned &vao, const std::function<void(float *)> &fill);

    GlFunctions *gl_;
    std::vector<Part> parts_;
    unsigned grid_ = 0, gridVao_ = 0;
    int gridCount_ = 0;
    bool abandoned_ = false;
};

} // namespace dorv
