/*
 * Creates a GL context for the calling thread on the first `begin`, together with a render state
 * and a texture cache, and tears them down in `release`. The thread that first succeeds owns it,
 * and `begin` fails on any other thread. A failed creation stays failed for good.
 */
#include "SarvondelStudio/render/GpuWorkspace.h"

#include <QOpenGLContext>

namespace dorv {

GpuWorkspace::GpuWorkspace() = default;

GpuWorkspace::~GpuWorkspace() {
    release();
}

bool GpuWorkspace::begin() {
    if (context_) {
        if (std::this_thread::get_id() != owner_ || !context_->makeCurrent())
            return false;
        // Carries out deletions that other threads deferred to the shared group.
        GpuContext::shared().collectGarbage(context_->gl());
        return true;
    }
    if (failed_)
        return false;
    GpuContext::shared(); // the group exists before the first context joins it
    auto context = std::make_unique<GpuThreadContext>();
    if (!context->valid() || !context->makeCurrent()) {
        failed_ = true;
        return false;
    }
    owner_ = std::this_thread::get_id();
    state_ = std::make_unique<GpuRenderState>(context->gl());
    cache_ = std::make_unique<GpuTextureCache>(context->gl());
    context_ = std::move(context);
    return true;
}

GlFunctions *GpuWorkspace::gl() const {
    return context_ ? context_->gl() : nullptr;
}

void GpuWorkspace::release() {
    if (!context_)
        return;
    if (std::this_thread::get_id() == owner_) {
        // Brings back the context that the caller had current when making this one current for the
        // teardown.
        GpuCurrentScope keep;
        if (context_->makeCurrent()) {
            // The cache and state are destroyed while their context is current and before it goes,
            // because they delete through its GL functions.
            cache_.reset();
            state_.reset();
            context_->context()->doneCurrent();
        }
    } else {
        // Another thread cannot make this context current, so its objects are handed to the shared
        // group and left undeleted.
        cache_->abandon();
        state_->abandon();
    }
    cache_.reset();
    state_.reset();
    context_.reset();
}

} // namespace dorv
