/*
 * Builds a 3.3 core format, creates an offscreen surface and a context with that format, and makes
 * the context current at once. Each step that fails leaves its reason in `why_` and stops there,
 * and `valid()` then reports false.
 */
#include "studio/GlTestContext.h"

#include <QOffscreenSurface>
#include <QOpenGLContext>
#include <QOpenGLExtraFunctions>
#include <QSurfaceFormat>

namespace dorv::test {

GlTestContext::GlTestContext() {
    QSurfaceFormat format;
    format.setRenderableType(QSurfaceFormat::OpenGL);
    format.setVersion(3, 3);
    format.setProfile(QSurfaceFormat::CoreProfile);
    surface_ = std::make_unique<QOffscreenSurface>();
    surface_->setFormat(format);
    surface_->create();
    context_ = std::make_unique<QOpenGLContext>();
    context_->setFormat(format);
    // Sharing with the global share context lets objects made elsewhere be used in this context.
    if (QOpenGLContext* shared = QOpenGLContext::globalShareContext())
        context_->setShareContext(shared);
    if (!context_->create()) {
        why_ = "no OpenGL 3.3 core context could be created";
        return;
    }
    if (!context_->makeCurrent(surface_.get())) {
        why_ = "the OpenGL context cannot be made current";
        return;
    }
    auto version = context_->format().version();
    // The driver may grant an older version than the one requested.
    if (version < qMakePair(3, 3))
        why_ = "the OpenGL context is older than 3.3";
}

GlTestContext::~GlTestContext() {
    if (context_ && context_->isValid())
        context_->doneCurrent();
}

bool GlTestContext::valid() const { return context_ && context_->isValid() && why_[0] == '\0'; }

QOpenGLExtraFunctions* GlTestContext::gl() const { return context_->extraFunctions(); }

void GlTestContext::makeCurrent() { context_->makeCurrent(surface_.get()); }

} // namespace dorv::test
