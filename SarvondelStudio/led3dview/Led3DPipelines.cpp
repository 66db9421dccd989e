/*
 * Compiles the LED 3D shaders into four programs that share one vertex shader, sets up the shared
 * sampler and black fallback texture once per process, and uploads a scene's meshes as interleaved
 * vertex buffers with index buffers recorded in vertex arrays. `shared` runs `build` exactly once;
 * whether it succeeds or fails, every later caller gets the same pointer or null. `Led3DBuffers`
 * objects are made per view context, each part through `upload`. The static `matrix` overloads
 * turn a camera pose into the column-major view-projection written to `Led3DUniforms::mvp`.
 */
#include "SarvondelStudio/led3dview/Led3DPipelines.h"

#include "DorvCore/led3d/Led3DCamera.h"
#include "DorvCore/led3d/Led3DScene.h"

#include <QOpenGLContext>
#include <QOpenGLFunctions_3_3_Core>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <mutex>
#include <string>

namespace dorv {

namespace {

constexpr GLenum textureMaxAnisotropy = 0x84FE;    // GL_TEXTURE_MAX_ANISOTROPY(_EXT)
constexpr GLenum maxTextureMaxAnisotropy = 0x84FF; // GL_MAX_TEXTURE_MAX_ANISOTROPY(_EXT)
// Uniform block binding point that `link` fixes on every program, so the block's buffer is bound
// once at this index for all four.
constexpr GLuint uniformBinding = 1;

// Prepends the GLSL version line and the shared uniform header to `body`; returns 0 when either
// source is empty, and prints the compile log when compilation fails.
GLuint compile(GlFunctions *gl, GLenum type, const std::string &body) {
    const std::string header = shaderSource("led3d_uniforms.glsl");
    if (body.empty() || header.empty())
        return 0;
    std::string log;
    GLuint shader = compileShader(gl, type, "#version 330 core\n" + header + body, log);
    if (!shader)
        std::fprintf(stderr, "LED 3D shader: %s\n", log.c_str());
    return shader;
}

// Compiles a fresh fragment shader and links it with the shared `vertex`. The fragment is detached
// and deleted right after linking, so the program holds the only reference; the caller keeps
// ownership of `vertex`. Returns 0 on any failure.
GLuint link(GlFunctions *gl, GLuint vertex, const char *fragmentName) {
    GLuint fragment = compile(gl, GL_FRAGMENT_SHADER, shaderSource(fragmentName));
    if (!fragment)
        return 0;
    GLuint program = gl->glCreateProgram();
    gl->glAttachShader(program, vertex);
    gl->glAttachShader(program, fragment);
    gl->glLinkProgram(program);
    gl->glDetachShader(program, vertex);
    gl->glDetachShader(program, fragment);
    gl->glDeleteShader(fragment);
    GLint ok = 0;
    gl->glGetProgramiv(program, GL_LINK_STATUS, &ok);
    if (!ok) {
        gl->glDeleteProgram(program);
        return 0;
    }
    // Fixed for the program's life, so every context of the group can use it as it is.
    GLuint block = gl->glGetUniformBlockIndex(program, "Led3DUniforms");
    if (block != GL_INVALID_INDEX)
        gl->glUniformBlockBinding(program, block, uniformBinding);
    // Sampler uniforms can only be set on the program in use; `tex0` reads texture unit 0 from
    // then on, and the program is unbound again afterwards.
    gl->glUseProgram(program);
    GLint texture = gl->glGetUniformLocation(program, "tex0");
    if (texture >= 0)
        gl->glUniform1i(texture, 0);
    gl->glUseProgram(0);
    return program;
}

} // namespace

// Only the `gl` of the first caller is used; a failed build leaves `instance` null for the rest of
// the process, because `call_once` never runs again.
const Led3DPipelines *Led3DPipelines::shared(GlFunctions *gl) {
    static std::once_flag once;
    static Led3DPipelines *instance = nullptr;
    std::call_once(once, [gl] {
        auto *made = new Led3DPipelines();
        if (made->build(gl))
            instance = made; // lives as long as the process, like the group's other programs
        else
            delete made;
    });
    return instance;
}

bool Led3DPipelines::build(GlFunctions *gl) {
    GLuint vertex = compile(gl, GL_VERTEX_SHADER, shaderSource("led3d_vertex.vert"));
    if (!vertex)
        return false;
    lit = link(gl, vertex, "led3d_lit.frag");
    picture = link(gl, vertex, "led3d_picture.frag");
    selfLit = link(gl, vertex, "led3d_self.frag");
    glow = link(gl, vertex, "led3d_glow.frag");
    // The vertex shader is released once all four programs have linked against it, whether or not
    // they succeeded.
    gl->glDeleteShader(vertex);
    if (!lit || !picture || !selfLit || !glow)
        return false;

    gl->glGenSamplers(1, &sampler);
    gl->glSamplerParameteri(sampler, GL_TEXTURE_MIN_FILTER, GL_LINEAR_MIPMAP_LINEAR);
    gl->glSamplerParameteri(sampler, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
    gl->glSamplerParameteri(sampler, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
    gl->glSamplerParameteri(sampler, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
    QOpenGLContext *context = QOpenGLContext::currentContext();
    if (context && (context->hasExtension("GL_EXT_texture_filter_anisotropic") ||
                    context->hasExtension("GL_ARB_texture_filter_anisotropic"))) {
        GLfloat most = 0;
        gl->glGetFloatv(maxTextureMaxAnisotropy, &most);
        // Capped at 8: a driver reporting 16 yields 8, and a reported 0 leaves the sampler without
        // anisotropy.
        anisotropy = std::min(8.0f, most);
        if (anisotropy >= 1)
            gl->glSamplerParameterf(sampler, textureMaxAnisotropy, anisotropy);
    }

    gl->glGenTextures(1, &black);
    gl->glBindTexture(GL_TEXTURE_2D, black);
    const unsigned char pixel[4] = {0, 0, 0, 255};
    gl->glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
    // One opaque black texel, given in BGRA byte order with alpha 255; the unpack alignment is put
    // back to its default of 4 afterwards.
    gl->glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, 1, 1, 0, GL_BGRA, GL_UNSIGNED_BYTE, pixel);
    gl->glPixelStorei(GL_UNPACK_ALIGNMENT, 4);
    // With the sampler's mipmapped minification filter, restricting the texture to level 0 keeps
    // this single-level texture complete.
    gl->glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAX_LEVEL, 0);
    gl->glBindTexture(GL_TEXTURE_2D, 0);
    // Other contexts of the group may use them as soon as this returns.
    gl->glFinish();
    return sampler && black;
}

void Led3DPipelines::useDepth(GlFunctions *gl, Depth depth) {
    gl->glEnable(GL_DEPTH_TEST);
    switch (depth) {
    // Opaque geometry: tested and written, so later draws at equal depth still pass.
    case Depth::depth:
        gl->glDepthFunc(GL_LEQUAL);
        gl->glDepthMask(GL_TRUE);
        break;
    // Always passes and writes nothing, so the draw lands over whatever is there and hides nothing
    // drawn after it.
    case Depth::flat:
        gl->glDepthFunc(GL_ALWAYS);
        gl->glDepthMask(GL_FALSE);
        break;
    // Hidden by geometry in front, but writes no depth, so overlapping glows do not occlude one
    // another.
    case Depth::glowDepth:
        gl->glDepthFunc(GL_LEQUAL);
        gl->glDepthMask(GL_FALSE);
        break;
    }
}

void Led3DPipelines::use(GlFunctions *gl, unsigned program) const {
    gl->glUseProgram(program);
    if (program == glow) {
        gl->glEnable(GL_BLEND);
        gl->glBlendEquationSeparate(GL_FUNC_ADD, GL_FUNC_ADD);
        // Colour adds source to destination; the alpha factors (zero, one) leave the target's
        // alpha unchanged.
        gl->glBlendFuncSeparate(GL_ONE, GL_ONE, GL_ZERO, GL_ONE);
    } else {
        gl->glDisable(GL_BLEND);
    }
}

std::array<float, 16> Led3DPipelines::matrix(const Led3DCamera &camera, double aspect) {
    return matrix(camera.eye(), camera.target(), camera.fov(), camera.near(), camera.far(), aspect);
}

std::array<float, 16> Led3DPipelines::matrix(const Led3DVec &eye, const Led3DVec &target, double fov, double near,
                                             double far, double aspect) {
    const Led3DVec f = (target - eye).unit();
    // Right vector from world up +y; `u` completes the orthonormal camera basis.
    const Led3DVec s = cross(f, {0, 1, 0}).unit();
    const Led3DVec u = cross(s, f);
    // Rows of the view matrix.
    const double view[4][4] = {
        {s.x, s.y, s.z, -dot(s, eye)}, {u.x, u.y, u.z, -dot(u, eye)}, {-f.x, -f.y, -f.z, dot(f, eye)}, {0, 0, 0, 1}};
    const double ys = 1 / std::tan(fov / 2);
    // Example: a fov of π/2 gives ys = 1, and an aspect of 2 then gives xs = 0.5.
    const double xs = ys / aspect;
    // Maps view z = -near to depth 0 and z = -far to 1: at z = -far, clip z = (-far² +
    // near·far)/(near - far) = far and w = far, giving 1.
    const double zs = far / (near - far), zt = zs * near;
    const double projection[4][4] = {{xs, 0, 0, 0}, {0, ys, 0, 0}, {0, 0, zs, zt}, {0, 0, -1, 0}};
    std::array<float, 16> out{};
    for (int row = 0; row < 4; ++row)
        for (int column = 0; column < 4; ++column) {
            double sum = 0;
            for (int k = 0; k < 4; ++k)
                sum += projection[row][k] * view[k][column];
            // Product projection × view, stored column by column, as the `mvp` field of the
            // uniform block expects.
            out[std::size_t(column * 4 + row)] = float(sum);
        }
    return out;
}

// MARK: buffers

Led3DBuffers::Led3DBuffers(GlFunctions *gl, const Led3DScene &scene) : gl_(gl) {
    for (const Led3DPart &part : scene.parts()) {
        // Parts without indices would draw nothing, so they get no GPU objects.
        if (part.indices.empty())
            continue;
        Part made{part.material};
        made.vertices = upload(part.vertexCount(), made.vao, [&part](float *out) {
            for (std::size_t k = 0; k < part.vertexCount(); ++k, out += 8) {
                const float *p = &part.positions[3 * k], *n = &part.normals[3 * k], *t = &part.texCoords[2 * k];
                out[0] = p[0];
                out[1] = p[1];
                out[2] = p[2];
                out[3] = n[0];
                out[4] = n[1];
                out[5] = n[2];
                out[6] = t[0];
                out[7] = t[1];
            }
        });
        if (!made.vertices)
            continue;
        // Drains earlier errors so that the check below reports only this part's index upload.
        while (gl_->glGetError() != GL_NO_ERROR) {
        }
        gl_->glGenBuffers(1, &made.indices);
        gl_->glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, made.indices); // recorded in the part's vertex array
        gl_->glBufferData(GL_ELEMENT_ARRAY_BUFFER, GLsizeiptr(part.indices.size() * sizeof(std::uint32_t)),
                          part.indices.data(), GL_STATIC_DRAW);
        // `upload` leaves the part's vertex array bound so that the element buffer binding above
        // is recorded in it; it is unbound only after that.
        gl_->glBindVertexArray(0);
        if (gl_->glGetError() != GL_NO_ERROR) {
            gl_->glDeleteBuffers(1, &made.indices);
            gl_->glDeleteBuffers(1, &made.vertices);
            gl_->glDeleteVertexArrays(1, &made.vao);
            // A part whose index buffer failed is dropped entirely and its objects deleted; `part`
            // then returns null for its material.
            continue;
        }
        made.indexCount = int(part.indices.size());
        parts_.push_back(made);
    }
    const std::vector<float> &lines = scene.gridLines();
    if (lines.size() >= 3) {
        // Three floats per grid vertex, with any trailing remainder ignored: 7 floats give 2
        // vertices. Each gets an up normal (0, 1, 0) and a zero texture coordinate.
        const std::size_t count = lines.size() / 3;
        grid_ = upload(count, gridVao_, [&lines, count](float *out) {
            for (std::size_t k = 0; k < count; ++k, out += 8) {
                const float *p = &lines[3 * k];
                const float vertex[8] = {p[0], p[1], p[2], 0, 1, 0, 0, 0};
                std::copy(vertex, vertex + 8, out);
            }
        });
        gl_->glBindVertexArray(0);
        if (grid_)
            gridCount_ = int(count);
    }
}

unsigned Led3DBuffers::upload(std::size_t count, unsigned &vao, const std::function<void(float *)> &fill) {
    while (gl_->glGetError() != GL_NO_ERROR) {
    }
    const auto bytes = GLsizeiptr(count * 8 * sizeof(float));
    GLuint buffer = 0;
    gl_->glGenVertexArrays(1, &vao);
    gl_->glBindVertexArray(vao);
    gl_->glGenBuffers(1, &buffer);
    gl_->glBindBuffer(GL_ARRAY_BUFFER, buffer);
    // Allocates storage without data, so the contents can be written through a mapping.
    gl_->glBufferData(GL_ARRAY_BUFFER, bytes, nullptr, GL_STATIC_DRAW);
    // Interleaved straight into the buffer's memory where the driver maps it: a scene of millions of
    // vertices is written once rather than into a copy first. A driver that cannot map, or loses what was
    // written while it was mapped, gets the copy.
    bool written = false;
    if (gl_->glGetError() == GL_NO_ERROR)
        if (void *mapped =
                gl_->glMapBufferRange(GL_ARRAY_BUFFER, 0, bytes, GL_MAP_WRITE_BIT | GL_MAP_INVALIDATE_BUFFER_BIT)) {
            fill(static_cast<float *>(mapped));
            // An unmap returning false means what was written through the mapping is lost, so the
            // copy path below uploads it again.
            written = gl_->glUnmapBuffer(GL_ARRAY_BUFFER) == GL_TRUE;
        }
    if (!written) {
        std::vector<float> interleaved(count * 8);
        fill(interleaved.data());
        gl_->glBufferData(GL_ARRAY_BUFFER, bytes, interleaved.data(), GL_STATIC_DRAW);
    }
    // Any error here, from the allocation or from the fallback, deletes both objects and zeroes
    // `vao`, so the caller sees 0 for both.
    if (gl_->glGetError() != GL_NO_ERROR) {
        gl_->glBindVertexArray(0);
        gl_->glDeleteBuffers(1, &buffer);
        gl_->glDeleteVertexArrays(1, &vao);
        vao = 0;
        return 0;
    }
    constexpr GLsizei stride = 8 * sizeof(float);
    gl_->glEnableVertexAttribArray(0);
    gl_->glVertexAttribPointer(0, 3, GL_FLOAT, GL_FALSE, stride, nullptr);
    gl_->glEnableVertexAttribArray(1);
    // Attribute 1, the normal, starts 12 bytes into each 32-byte vertex; attribute 2, the texture
    // coordinate, starts at 24.
    gl_->glVertexAttribPointer(1, 3, GL_FLOAT, GL_FALSE, stride, reinterpret_cast<const void *>(3 * sizeof(float)));
    gl_->glEnableVertexAttribArray(2);
    gl_->glVertexAttribPointer(2, 2, GL_FLOAT, GL_FALSE, stride, reinterpret_cast<const void *>(6 * sizeof(float)));
    // The vertex array has already captured the buffer for each attribute, so unbinding
    // GL_ARRAY_BUFFER leaves it intact; the vertex array itself stays bound for the caller.
    gl_->glBindBuffer(GL_ARRAY_BUFFER, 0);
    return buffer;
}

Led3DBuffers::~Led3DBuffers() {
    // Set by `abandon` when the context is already gone; its objects went with it.
    if (abandoned_)
        return;
    for (Part &part : parts_) {
        gl_->glDeleteBuffers(1, &part.vertices);
        gl_->glDeleteBuffers(1, &part.indices);
        gl_->glDeleteVertexArrays(1, &part.vao);
    }
    if (grid_) {
        gl_->glDeleteBuffers(1, &grid_);
        gl_->glDeleteVertexArrays(1, &gridVao_);
    }
}

// Linear search returning the first part with this material, or null when none was uploaded.
const Led3DBuffers::Part *Led3DBuffers::part(Led3DMaterial material) const {
    for (const Part &p : parts_)
        if (p.material == material)
            return &p;
    return nullptr;
}

} // namespace dorv
