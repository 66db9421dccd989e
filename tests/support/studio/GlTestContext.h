#pragma once
#include <memory>

class QOpenGLContext;
class QOffscreenSurface;
class QOpenGLExtraFunctions;

namespace dorv::test {

// An OpenGL 3.3 core context on an offscreen surface, current on the creating thread for its whole
// life. Works under Xvfb with Mesa's software renderer. `valid()` is false when no such context can
// be had (the test then fails with `why()`).
class GlTestContext {
public:
    GlTestContext();
    ~GlTestContext();
    GlTestContext(const GlTestContext&) = delete;
    GlTestContext& operator=(const GlTestContext&) = delete;

    bool valid() const;
    const char* why() const { return why_; }
    QOpenGLContext* context() const { return context_.get(); }
    QOffscreenSurface* surface() const { return surface_.get(); }
    QOpenGLExtraFunctions* gl() const;
    void makeCurrent();

private:
    std::unique_ptr<QOffscreenSurface> surface_;
    std::unique_ptr<QOpenGLContext> context_;
    const char* why_ = "";
};

} // namespace dorv::test
