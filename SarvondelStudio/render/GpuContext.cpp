/*
 * Creates and holds the OpenGL 3.3 core objects that every thread shares. GpuContext::shared
 * builds, once, a hidden context in the share group of Qt's global share context (or makes that
 * context the root when Qt has none), compiles every pipeline program and the two samplers, and
 * records which compressed texture formats are supported. GpuThreadContext gives a thread its own
 * offscreen context in that group, and GpuCurrentScope puts back whichever context was current
 * before. GpuRenderState holds one context's vertex array, uniform buffer and framebuffer and
 * draws full quads into a texture or a screen framebuffer. Objects released from a thread with no
 * sharing context current wait under `garbageLock_` until a later collectGarbage call from a
 * sharing context deletes them.
 */
#include "SarvondelStudio/render/GpuContext.h"

#include <QFile>
#include <QGuiApplication>
#include <QOffscreenSurface>
#include <QOpenGLContext>
#include <QOpenGLFunctions_3_3_Core>
#include <QOpenGLVersionFunctionsFactory>
#include <QSurfaceFormat>

#include <cstring>

namespace dorv {

namespace {

// The surface and the context get the same format, so the context can be made current on the
// surface.
QSurfaceFormat coreFormat() {
    QSurfaceFormat format;
    format.setRenderableType(QSurfaceFormat::OpenGL);
    format.setVersion(3, 3);
    format.setProfile(QSurfaceFormat::CoreProfile);
    format.setDepthBufferSize(0);
    format.setStencilBufferSize(0);
    return format;
}

// qFatal ends the process; [[noreturn]] lets callers use the value after the check without a
// return path.
[[noreturn]] void fatal(const std::string &message) {
    qFatal("%s", message.c_str());
}

// shaderSource gives an empty string for a resource it cannot open, and an empty shader is fatal
// just like a missing one.
std::string requiredShader(const std::string &name) {
    std::string text = shaderSource(name);
    if (text.empty())
        fatal("Shader " + name + " ausente.");
    return text;
}

unsigned compile(GlFunctions *gl, GLenum type, const std::string &source) {
    std::string log;
    unsigned shader = compileShader(gl, type, source, log);
    if (!shader)
        fatal("Falha ao compilar os shaders: " + log);
    return shader;
}

// Colours are treated as premultiplied; a negative column disables blending, and in every mode the
// alpha channel composites "over", so only the colour factors differ.
void setBlend(GlFunctions *gl, int column) {
    if (column < 0) {
        gl->glDisable(GL_BLEND);
        return;
    }
    gl->glEnable(GL_BLEND);
    gl->glBlendEquationSeparate(GL_FUNC_ADD, GL_FUNC_ADD);
    switch (column) {
    case 1: // add
        // Colour is source plus destination.
        gl->glBlendFuncSeparate(GL_ONE, GL_ONE, GL_ONE, GL_ONE_MINUS_SRC_ALPHA);
        break;
    case 2: // screen
        // Colour is src + dst·(1 − src), which never gets brighter than 1.
        gl->glBlendFuncSeparate(GL_ONE, GL_ONE_MINUS_SRC_COLOR, GL_ONE, GL_ONE_MINUS_SRC_ALPHA);
        break;
    case 3: // multiply
        // Colour is src·dst + dst·(1 − srcAlpha).
        gl->glBlendFuncSeparate(GL_DST_COLOR, GL_ONE_MINUS_SRC_ALPHA, GL_ONE, GL_ONE_MINUS_SRC_ALPHA);
        break;
    default: // alpha
        gl->glBlendFuncSeparate(GL_ONE, GL_ONE_MINUS_SRC_ALPHA, GL_ONE, GL_ONE_MINUS_SRC_ALPHA);
        break;
    }
}

bool hasExtension(QOpenGLContext *context, const char *name) {
    return context->hasExtension(QByteArray(name));
}

} // namespace

void GpuPipeline::bind(GlFunctions *gl) const {
    // Blending is context-wide state, so it is set again on every bind instead of once per
    // program.
    gl->glUseProgram(program);
    setBlend(gl, column);
}

// ---------------------------------------------------------------------------------------------

GpuThreadContext::GpuThreadContext() : GpuThreadContext(ShareWith{GpuContext::shared().shareRoot()}) {}

GpuThreadContext::GpuThreadContext(ShareWith share) {
    // A null root leaves the new context in a share group of its own.
    QOpenGLContext *root = share.context;
    surface_ = std::make_unique<QOffscreenSurface>();
    surface_->setFormat(coreFormat());
    surface_->create();
    context_ = std::make_unique<QOpenGLContext>();
    context_->setFormat(coreFormat());
    if (root)
        context_->setShareContext(root);
    if (!context_->create())
        return;
    // Whatever context this thread had current is restored when the constructor returns.
    GpuCurrentScope keep;
    if (!context_->makeCurrent(surface_.get()))
        return;
    // Below 3.3, `gl_` stays null and makeCurrent later returns false.
    if (context_->format().version() < qMakePair(3, 3))
        return;
    gl_ = QOpenGLVersionFunctionsFactory::get<QOpenGLFunctions_3_3_Core>(context_.get());
    if (gl_ && !gl_->initializeOpenGLFunctions())
        gl_ = nullptr;
}

GpuThreadContext::~GpuThreadContext() {
    // doneCurrent is called only when this context is current on the calling thread.
    if (context_ && QOpenGLContext::currentContext() == context_.get())
        context_->doneCurrent();
}

bool GpuThreadContext::makeCurrent() {
    if (!gl_)
        return false;
    return context_->makeCurrent(surface_.get());
}

GpuCurrentScope::GpuCurrentScope()
    : context_(QOpenGLContext::currentContext()), surface_(context_ ? context_->surface() : nullptr) {}

GpuCurrentScope::~GpuCurrentScope() {
    // Remembers the context and surface that were current at construction.
    QOpenGLContext *now = QOpenGLContext::currentContext();
    if (now == context_)
        return;
    // Puts back the earlier context, or releases the one made current in between if there was none
    // before.
    if (context_)
        context_->makeCurrent(static_cast<QSurface *>(surface_));
    else if (now)
        now->doneCurrent();
}

// ---------------------------------------------------------------------------------------------

GpuContext &GpuContext::shared() {
    // Created on the first call and never deleted; initialising a function-local static is
    // thread-safe.
    static GpuContext *instance = new GpuContext();
    return *instance;
}

GpuContext::GpuContext() {
    // Qt's global share context; it may be null.
    shareRoot_ = QOpenGLContext::globalShareContext();
    GpuCurrentScope keep;
    own_ = std::make_unique<GpuThreadContext>(GpuThreadContext::ShareWith{shareRoot_});
    if (!own_->valid() || !own_->makeCurrent())
        fatal("OpenGL 3.3 indisponível neste computador.");
    if (!shareRoot_)
        shareRoot_ = own_->context();
    GlFunctions *gl = own_->gl();
    QOpenGLContext *context = own_->context();

    // BC support needs both S3TC and RGTC; RGTC is also core from GL 3.0 on.
    supportsBC =
        (hasExtension(context, "GL_EXT_texture_compression_s3tc") || hasExtension(context, "GL_S3_s3tc")) &&
        (hasExtension(context, "GL_ARB_texture_compression_rgtc") ||
         hasExtension(context, "GL_EXT_texture_compression_rgtc") || context->format().version() >= qMakePair(3, 0));
    supportsBPTC =
        hasExtension(context, "GL_ARB_texture_compression_bptc") || context->format().version() >= qMakePair(4, 2);
    const char *renderer = reinterpret_cast<const char *>(gl->glGetString(GL_RENDERER));
    // The renderer string is matched against known software rasterisers.
    softwareRenderer = renderer && (std::strstr(renderer, "llvmpipe") || std::strstr(renderer, "softpipe") ||
                                    std::strstr(renderer, "Software"));

    // One vertex shader is linked into every program and kept for the context's whole life.
    vertexShader_ = compile(gl, GL_VERTEX_SHADER,
                            "#version 330 core\n" + requiredShader("uniforms.glsl") + requiredShader("quad.vert"));

    // Each row compiles one program, and its four columns share it, differing only in their blend
    // mode.
    const char *rows[5] = {"layer_bgra", "layer_nv12", "layer_uyvy", "layer_hap", "solid"};
    for (int row = 0; row < 5; ++row) {
        unsigned program = compileProgram(gl, rows[row]);
        for (int column = 0; column < 4; ++column)
            layerPipelines[std::size_t(row)][std::size_t(column)] = GpuPipeline{program, column, rows[row]};
    }
    // Column 0 falls to the default case in setBlend, which is alpha blending.
    layerBGRA = layerPipelines[rowBGRA][0];
    layerNV12 = layerPipelines[rowNV12][0];
    layerUYVY = layerPipelines[rowUYVY][0];
    layerHAP = layerPipelines[rowHAP][0];
    solid = layerPipelines[rowSolid][0];

    unsigned groupMix = compileProgram(gl, "group_mix");
    for (int column = 0; column < 4; ++column)
        groupBlendPipelines[std::size_t(column)] = GpuPipeline{groupMix, column, "group_mix"};
    // Column -1 disables blending for these passes.
    mix = GpuPipeline{compileProgram(gl, "mix"), -1, "mix"};
    present = GpuPipeline{compileProgram(gl, "present"), -1, "present"};
    screen = GpuPipeline{compileProgram(gl, "screen"), -1, "screen"};
    screenHalf = GpuPipeline{compileProgram(gl, "screen_half"), -1, "screen_half"};
    toUyvy = GpuPipeline{compileProgram(gl, "to_uyvy"), -1, "to_uyvy"};

    GLuint samplers[2];
    gl->glGenSamplers(2, samplers);
    linearSampler = samplers[0];
    nearestSampler = samplers[1];
    // Index 0 is the linear sampler and index 1 the nearest one; both clamp at the edges.
    for (int i = 0; i < 2; ++i) {
        GLint filter = i == 0 ? GL_LINEAR : GL_NEAREST;
        gl->glSamplerParameteri(samplers[i], GL_TEXTURE_MIN_FILTER, filter);
        gl->glSamplerParameteri(samplers[i], GL_TEXTURE_MAG_FILTER, filter);
        gl->glSamplerParameteri(samplers[i], GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
        gl->glSamplerParameteri(samplers[i], GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
    }
    // Other contexts may use the programs as soon as this returns.
    gl->glFinish();
}

unsigned GpuContext::compileProgram(GlFunctions *gl, const std::string &name) {
    // Built in this order: version line, shared uniforms, common fragment code, then the program's
    // own file.
    std::string source = "#version 330 core\n" + requiredShader("uniforms.glsl") + requiredShader("fragment.glsl") +
                         requiredShader(name + ".frag");
    GLuint fragment = compile(gl, GL_FRAGMENT_SHADER, source);
    GLuint program = gl->glCreateProgram();
    gl->glAttachShader(program, vertexShader_);
    gl->glAttachShader(program, fragment);
    gl->glLinkProgram(program);
    GLint ok = 0;
    gl->glGetProgramiv(program, GL_LINK_STATUS, &ok);
    if (!ok) {
        char log[4096] = {};
        gl->glGetProgramInfoLog(program, sizeof log, nullptr, log);
        fatal("Pipeline " + name + ": " + log);
    }
    // The fragment shader is no longer needed after linking; the vertex shader stays attached for
    // the next programs.
    gl->glDetachShader(program, fragment);
    gl->glDeleteShader(fragment);
    // Fixed for the program's life: the uniform block at binding 0, textures 0 and 1 on units 0
    // and 1. Nothing changes program state afterwards, so threads can share the programs.
    GLuint block = gl->glGetUniformBlockIndex(program, "LayerUniforms");
    // Binding point 0 matches the glBindBufferBase call in GpuRenderState::draw.
    if (block != GL_INVALID_INDEX)
        gl->glUniformBlockBinding(program, block, 0);
    gl->glUseProgram(program);
    GLint t0 = gl->glGetUniformLocation(program, "tex0");
    GLint t1 = gl->glGetUniformLocation(program, "tex1");
    if (t0 >= 0)
        gl->glUniform1i(t0, 0);
    if (t1 >= 0)
        gl->glUniform1i(t1, 1);
    gl->glUseProgram(0);
    return program;
}

void GpuContext::releaseTextures(std::vector<unsigned> names) {
    if (names.empty())
        return;
    QOpenGLContext *current = QOpenGLContext::currentContext();
    // When the current context shares with the root, the names are deleted at once; otherwise they
    // are queued for collectGarbage.
    if (current && QOpenGLContext::areSharing(current, shareRoot_)) {
        if (auto *gl = QOpenGLVersionFunctionsFactory::get<QOpenGLFunctions_3_3_Core>(current)) {
            gl->glDeleteTextures(GLsizei(names.size()), names.data());
            return;
        }
    }
    std::lock_guard guard(garbageLock_);
    garbageTextures_.insert(garbageTextures_.end(), names.begin(), names.end());
}

void GpuContext::releaseFence(void *fence) {
    // A null fence means nothing was uploaded.
    if (!fence)
        return;
    QOpenGLContext *current = QOpenGLContext::currentContext();
    if (current && QOpenGLContext::areSharing(current, shareRoot_)) {
        if (auto *gl = QOpenGLVersionFunctionsFactory::get<QOpenGLFunctions_3_3_Core>(current)) {
            gl->glDeleteSync(static_cast<GLsync>(fence));
            return;
        }
    }
    std::lock_guard guard(garbageLock_);
    garbageFences_.push_back(fence);
}

void GpuContext::releaseBuffers(std::vector<unsigned> names) {
    // Buffers are always queued, whichever context is current.
    std::lock_guard guard(garbageLock_);
    garbageBuffers_.insert(garbageBuffers_.end(), names.begin(), names.end());
}

void GpuContext::collectGarbage(GlFunctions *gl) {
    std::vector<unsigned> textures;
    std::vector<void *> fences;
    std::vector<unsigned> buffers;
    {
        // Swapping under the lock keeps releasing threads waiting only for the swap, not for the
        // GL calls.
        std::lock_guard guard(garbageLock_);
        textures.swap(garbageTextures_);
        fences.swap(garbageFences_);
        buffers.swap(garbageBuffers_);
    }
    if (!textures.empty())
        gl->glDeleteTextures(GLsizei(textures.size()), textures.data());
    if (!buffers.empty())
        gl->glDeleteBuffers(GLsizei(buffers.size()), buffers.data());
    for (void *fence : fences)
        gl->glDeleteSync(static_cast<GLsync>(fence));
}

// ---------------------------------------------------------------------------------------------

GpuRenderState::GpuRenderState(GlFunctions *gl) : gl_(gl) {
    // The uniform buffer holds one LayerUniforms, refilled on every draw.
    gl_->glGenVertexArrays(1, &vao_);
    gl_->glGenBuffers(1, &ubo_);
    gl_->glBindBuffer(GL_UNIFORM_BUFFER, ubo_);
    gl_->glBufferData(GL_UNIFORM_BUFFER, sizeof(LayerUniforms), nullptr, GL_STREAM_DRAW);
    gl_->glBindBuffer(GL_UNIFORM_BUFFER, 0);
    gl_->glGenFramebuffers(1, &fbo_);
}

GpuRenderState::~GpuRenderState() {
    // An abandoned state deletes nothing here.
    if (abandoned_)
        return;
    gl_->glDeleteFramebuffers(1, &fbo_);
    gl_->glDeleteBuffers(1, &ubo_);
    gl_->glDeleteVertexArrays(1, &vao_);
}

void GpuRenderState::abandon() {
    abandoned_ = true;
    // Only the buffer is queued: buffers are shared across the group, while vertex arrays and
    // framebuffers belong to a single context.
    GpuContext::shared().releaseBuffers({ubo_});
}

void GpuRenderState::beginTexturePass(unsigned texture, int width, int height, bool clear, GpuColor color) {
    gl_->glBindFramebuffer(GL_FRAMEBUFFER, fbo_);
    // An offscreen pass draws into `texture` through this state's own framebuffer.
    gl_->glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, texture, 0);
    width_ = width;
    height_ = height;
    // Makes draw flip y, so that a later readPixels returns the rows top-down.
    topDown_ = true;
    gl_->glViewport(0, 0, width, height);
    if (clear) {
        gl_->glClearColor(color.r, color.g, color.b, color.a);
        gl_->glClear(GL_COLOR_BUFFER_BIT);
    }
}

void GpuRenderState::beginScreenPass(unsigned fbo, int width, int height, bool clear, GpuColor color) {
    // A screen pass uses the caller's framebuffer, such as a widget's default one, without
    // flipping.
    gl_->glBindFramebuffer(GL_FRAMEBUFFER, fbo);
    width_ = width;
    height_ = height;
    topDown_ = false;
    gl_->glViewport(0, 0, width, height);
    if (clear) {
        gl_->glClearColor(color.r, color.g, color.b, color.a);
        gl_->glClear(GL_COLOR_BUFFER_BIT);
    }
}

void GpuRenderState::draw(const GpuPipeline &pipeline, const LayerUniforms &uniforms, unsigned texture0,
                          unsigned texture1, unsigned sampler) {
    LayerUniforms u = uniforms;
    if (topDown_) {
        // Row 0 of an offscreen target is the picture's top row: the picture is drawn upside down
        // in GL terms so that it reads back top-down.
        u.dst[1] = -u.dst[1];
        u.dst[3] = -u.dst[3];
    }
    gl_->glBindVertexArray(vao_);
    gl_->glBindBuffer(GL_UNIFORM_BUFFER, ubo_);
    gl_->glBufferData(GL_UNIFORM_BUFFER, sizeof(LayerUniforms), &u, GL_STREAM_DRAW);
    gl_->glBindBufferBase(GL_UNIFORM_BUFFER, 0, ubo_);
    pipeline.bind(gl_);
    gl_->glActiveTexture(GL_TEXTURE1);
    // Unit 1 falls back to the first texture, so a sampler in a one-texture shader never reads an
    // unbound unit.
    gl_->glBindTexture(GL_TEXTURE_2D, texture1 ? texture1 : texture0);
    gl_->glBindSampler(1, sampler);
    gl_->glActiveTexture(GL_TEXTURE0);
    gl_->glBindTexture(GL_TEXTURE_2D, texture0);
    gl_->glBindSampler(0, sampler);
    gl_->glDrawArrays(GL_TRIANGLE_STRIP, 0, 4);
}

bool GpuRenderState::readPixels(PixelBuffer &into) {
    // Reads only offscreen passes, into a BGRA buffer at least as large as the pass.
    if (!topDown_ || into.format() != PixelFormat::bgra || into.width() < width_ || into.height() < height_)
        return false;
    // Earlier errors are drained so that the check at the end reflects this read alone.
    while (gl_->glGetError() != GL_NO_ERROR) {
    }
    gl_->glPixelStorei(GL_PACK_ALIGNMENT, 4);
    // Row length is counted in pixels: a buffer with 7744 bytes per row gives 1936.
    gl_->glPixelStorei(GL_PACK_ROW_LENGTH, GLint(into.bytesPerRow() / 4));
    gl_->glReadPixels(0, 0, width_, height_, GL_BGRA, GL_UNSIGNED_BYTE, into.baseAddress());
    // Reset so that later reads into tightly packed memory are not spread out.
    gl_->glPixelStorei(GL_PACK_ROW_LENGTH, 0);
    return gl_->glGetError() == GL_NO_ERROR;
}

std::string shaderSource(const std::string &name) {
    // Shaders are read from Qt resources under :/shaders/.
    QFile file(QString::fromStdString(":/shaders/" + name));
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return file.readAll().toStdString();
}

unsigned compileShader(GlFunctions *gl, unsigned type, const std::string &source, std::string &log) {
    GLuint shader = gl->glCreateShader(type);
    const char *text = source.c_str();
    gl->glShaderSource(shader, 1, &text, nullptr);
    gl->glCompileShader(shader);
    GLint ok = 0;
    gl->glGetShaderiv(shader, GL_COMPILE_STATUS, &ok);
    // On failure the shader is deleted, `log` gets the compiler message and 0 is returned.
    if (ok)
        return shader;
    char message[4096] = {};
    gl->glGetShaderInfoLog(shader, sizeof message, nullptr, message);
    log = message;
    gl->glDeleteShader(shader);
    return 0;
}

unsigned createColorTexture(GlFunctions *gl, int width, int height) {
    GLuint texture = 0;
    gl->glGenTextures(1, &texture);
    if (!texture)
        return 0;
    gl->glBindTexture(GL_TEXTURE_2D, texture);
    // A single level makes the texture complete without mipmaps.
    gl->glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAX_LEVEL, 0);
    gl->glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
    gl->glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
    gl->glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
    gl->glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
    // Drains earlier errors so that the check below reports only this allocation.
    while (gl->glGetError() != GL_NO_ERROR) {
    }
    // Storage is allocated without data; if that fails, the texture is deleted and 0 is returned.
    gl->glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, width, height, 0, GL_RGBA, GL_UNSIGNED_BYTE, nullptr);
    if (gl->glGetError() != GL_NO_ERROR) {
        gl->glDeleteTextures(1, &texture);
        return 0;
    }
    return texture;
}

} // namespace dorv
