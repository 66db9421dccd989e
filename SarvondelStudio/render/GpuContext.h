#pragma once
#include "SarvondelStudio/render/LayerUniforms.h"
#include "SarvondelStudio/render/PixelBuffer.h"

#include <array>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

class QOpenGLContext;
class QOffscreenSurface;
class QOpenGLFunctions_3_3_Core;

namespace dorv {

using GlFunctions = QOpenGLFunctions_3_3_Core;

// How a pipeline puts its premultiplied result onto the target. Column order is fixed: it is the
// index of the layer and group pipelines.
enum class BlendColumn : int { alpha = 0, add = 1, screen = 2, multiply = 3 };

// A program of the shared context with its blend setup (column -1: blending off). Binding it on a
// thread needs a current context of the shared group.
struct GpuPipeline {
    unsigned program = 0;
    int column = -1;
    std::string name; // the fragment program's name, for messages
    void bind(GlFunctions *gl) const;
};

// Rows of `GpuContext::layerPipelines`, one per layer fragment program.
enum GpuPipelineRow : int { rowBGRA = 0, rowNV12 = 1, rowUYVY = 2, rowHAP = 3, rowSolid = 4 };

// A GL context of the shared group for one thread, on an offscreen surface of its own. The thread
// that constructs it is the only one that makes it current; destroy it on that thread too (after
// releasing the GL objects it made).
class GpuThreadContext {
public:
    struct ShareWith {
        QOpenGLContext *context;
    };
    // Shares with the group of `GpuContext::shared()` (creating it when needed).
    GpuThreadContext();
    explicit GpuThreadContext(ShareWith share);
    ~GpuThreadContext();
    GpuThreadContext(const GpuThreadContext &) = delete;
    GpuThreadContext &operator=(const GpuThreadContext &) = delete;

    // False when no OpenGL 3.3 context could be made.
    bool valid() const { return gl_ != nullptr; }
    bool makeCurrent();
    GlFunctions *gl() const { return gl_; }
    QOpenGLContext *context() const { return context_.get(); }

private:
    std::unique_ptr<QOffscreenSurface> surface_;
    std::unique_ptr<QOpenGLContext> context_;
    GlFunctions *gl_ = nullptr;
};

// Restores the context that was current on this thread when it was made (views and tests keep a
// context of their own current across calls into the renderers).
class GpuCurrentScope {
public:
    GpuCurrentScope();
    ~GpuCurrentScope();
    GpuCurrentScope(const GpuCurrentScope &) = delete;
    GpuCurrentScope &operator=(const GpuCurrentScope &) = delete;

private:
    QOpenGLContext *context_;
    void *surface_;
};

// The GPU objects every renderer of pictures shares: the programs of the layer shaders with their
// blend setups, and two samplers. Made once, on first use of `shared()` (thread-safe), by compiling
// the GLSL sources embedded in the program; never destroyed. Everything but the release list is
// read-only after creation and used concurrently by the compositor, view and renderer threads,
// each drawing in a context of its own that shares objects with the application's global share
// context. A failure to make the context or to build a program ends the process with a message.
//
// It is one per process, not a service handed down: the programs belong to the share group of Qt's
// global share context, which every GL window and offscreen context of the process joins, so a second
// set would only duplicate them in the same group, and a test gets its own by being its own process.
class GpuContext {
public:
    static GpuContext &shared();

    // Five rows of four blend columns: rows by fragment program (`GpuPipelineRow`).
    std::array<std::array<GpuPipeline, 4>, 5> layerPipelines;
    // Column 0 of each row.
    GpuPipeline layerBGRA, layerNV12, layerUYVY, layerHAP, solid;
    GpuPipeline mix, present, screen, toUyvy;
    // A screen slice reduced exactly 2:1 on both axes: one linear tap per pixel.
    GpuPipeline screenHalf;
    // The group mix program in each blend column.
    std::array<GpuPipeline, 4> groupBlendPipelines;
    unsigned linearSampler = 0;
    unsigned nearestSampler = 0;
    // Block-compressed textures: BC1, BC3 (S3TC) and BC4 (RGTC). BC7 (BPTC) separately.
    bool supportsBC = false;
    bool supportsBPTC = false;
    // True on a software rasteriser (uploads then go straight from memory, not through buffers).
    bool softwareRenderer = false;

    // The context every context of the group shares with.
    QOpenGLContext *shareRoot() const { return shareRoot_; }

    // Deletes texture and fence names whose last owner may be on a thread without a current
    // context of the group: at once when one is current, else on the next `collectGarbage`.
    void releaseTextures(std::vector<unsigned> names);
    void releaseFence(void *fence);
    void releaseBuffers(std::vector<unsigned> names);
    // Runs the deferred deletions; callers have a context of the group current.
    void collectGarbage(GlFunctions *gl);

private:
    GpuContext();
    GpuPipeline build(GlFunctions *gl, const std::string &fragment, int column);
    unsigned compileProgram(GlFunctions *gl, const std::string &fragment);

    QOpenGLContext *shareRoot_ = nullptr;
    std::unique_ptr<GpuThreadContext> own_;
    std::mutex garbageLock_;
    std::vector<unsigned> garbageTextures_;
    std::vector<void *> garbageFences_;
    std::vector<unsigned> garbageBuffers_;
    unsigned vertexShader_ = 0;
};

// A colour of a render pass's clear, 0..1.
struct GpuColor {
    float r = 0, g = 0, b = 0, a = 1;
};

// The per-context objects a drawing thread needs: a vertex array, a uniform buffer and a
// framebuffer for passes into textures. Made and destroyed with its context current.
class GpuRenderState {
public:
    explicit GpuRenderState(GlFunctions *gl);
    ~GpuRenderState();
    GpuRenderState(const GpuRenderState &) = delete;
    GpuRenderState &operator=(const GpuRenderState &) = delete;

    GlFunctions *gl() const { return gl_; }

    // A pass into `texture` (width x height). Offscreen targets are drawn top-down, so their rows
    // read back in picture order. `clear` fills the target with `color` first (a clear load);
    // without it, what is there stays (a load that keeps).
    void beginTexturePass(unsigned texture, int width, int height, bool clear, GpuColor color = {});
    // A pass into framebuffer `fbo` as it is shown on screen (bottom-up).
    void beginScreenPass(unsigned fbo, int width, int height, bool clear, GpuColor color = {});

    // One quad with `pipeline`; the uniforms' `dst` is in picture orientation (top is +1) and is
    // turned for the target. Textures 0 and 1 are sampled with `sampler`.
    void draw(const GpuPipeline &pipeline, const LayerUniforms &uniforms, unsigned texture0 = 0, unsigned texture1 = 0,
              unsigned sampler = 0);

    // Copies the current texture pass's target into `into` (a BGRA buffer of at least the target's
    // size), row 0 first: the picture's top row. Waits for the drawing to finish.
    bool readPixels(PixelBuffer &into);

    // For a state whose context cannot be made current any more: the destructor deletes nothing
    // (the vertex array and framebuffer die with their context).
    void abandon();

    int targetWidth() const { return width_; }
    int targetHeight() const { return height_; }

private:
    GlFunctions *gl_;
    unsigned vao_ = 0;
    unsigned ubo_ = 0;
    unsigned fbo_ = 0;
    int width_ = 0;
    int height_ = 0;
    bool topDown_ = true;
    bool abandoned_ = false;
};

// The text of a file of the shader folder embedded in the program (":/shaders/<name>"); empty when missing.
std::string shaderSource(const std::string &name);
// Compiles one GLSL shader of `type` with a current context; 0, with the driver's message in `log`, when it
// does not compile.
unsigned compileShader(GlFunctions *gl, unsigned type, const std::string &source, std::string &log);

// A plain RGBA8 texture of the group (no mipmaps), for scratch and output pictures. 0 on failure.
unsigned createColorTexture(GlFunctions *gl, int width, int height);

} // namespace dorv
