#pragma once
#include "SarvondelStudio/render/GpuContext.h"
#include "SarvondelStudio/render/GpuTextureCache.h"

#include <memory>
#include <thread>

namespace dorv {

// The GL context and drawing state of one renderer (a compositor, a screen renderer), made on
// the first thread that draws with it and used by that thread alone. `release()` on that thread
// deletes everything in its context; from another thread the shared textures are handed to the
// group for deletion and the rest goes with the context.
class GpuWorkspace {
public:
    GpuWorkspace();
    ~GpuWorkspace();
    GpuWorkspace(const GpuWorkspace &) = delete;
    GpuWorkspace &operator=(const GpuWorkspace &) = delete;

    // Makes the context current on the calling thread, creating it on first use. False when no
    // context can be made, or when another thread made it.
    bool begin();
    GlFunctions *gl() const;
    GpuRenderState &state() { return *state_; }
    GpuTextureCache &cache() { return *cache_; }

    void release();

private:
    std::unique_ptr<GpuThreadContext> context_;
    std::unique_ptr<GpuRenderState> state_;
    std::unique_ptr<GpuTextureCache> cache_;
    std::thread::id owner_;
    bool failed_ = false;
};

} // namespace dorv
