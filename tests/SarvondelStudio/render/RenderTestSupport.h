/*
 * Shared by the render tests. ManualSource lets a test push pictures to subscribers itself. Bgra,
 * with pixelAt, setPixel and near, reads, writes and compares 4-byte pixels at each row's stride.
 * makeBgra and solidBgra build CPU pictures, and GpuBench owns a thread context with its render
 * state and texture cache. A GPU test checks valid(), calls begin() for a cleared target, draws,
 * then calls read(); every target begin() made is deleted with the bench.
 */
#pragma once
// Helpers of the GPU tests: a context of the shared group, passes into small targets, pixels read
// back top-down, pictures made on the CPU.
#include "DorvCore/model/CompositeCanvas.h"
#include "SarvondelStudio/render/ComposedFrameSource.h"
#include "SarvondelStudio/render/GpuContext.h"
#include "SarvondelStudio/render/GpuTextureCache.h"
#include "SarvondelStudio/render/PixelBuffer.h"

#include <QOpenGLFunctions_3_3_Core>
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstdint>
#include <functional>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

namespace dorv::test {

// A source whose pictures the test hands out itself, on the test's thread.
class ManualSource : public ComposedFrameSource {
public:
    SignalToken subscribe(Handler handler) override {
        handlers_.push_back(std::move(handler));
        std::size_t index = handlers_.size() - 1;
        // Cancelling clears the slot instead of erasing it, so the indices held by other tokens
        // stay valid; the cancel action writes into this source, which must still exist when it
        // runs.
        return SignalToken([this, index] { handlers_[index] = nullptr; });
    }
    void deliver(const PixelBufferRef &picture) {
        // The first delivery carries index 1, and every live handler gets the same index; cleared
        // handlers are skipped.
        ++index_;
        for (auto &handler : handlers_)
            if (handler)
                handler(picture, index_);
    }

private:
    std::vector<Handler> handlers_;
    std::int64_t index_ = 0;
};

// Restores the canvas size a test changed.
struct CanvasGuard {
    CompositeCanvas::Size before = CompositeCanvas::current();
    ~CanvasGuard() { CompositeCanvas::set(before.width, before.height); }
};

// B, G, R, A as bytes in memory.
struct Bgra {
    int b = 0, g = 0, r = 0, a = 0;
    bool operator==(const Bgra &) const = default;
};

inline std::ostream &operator<<(std::ostream &out, const Bgra &p) {
    return out << "(B " << p.b << ", G " << p.g << ", R " << p.r << ", A " << p.a << ")";
}

inline Bgra pixelAt(const PixelBuffer &buffer, int x, int y) {
    // Reads plane 0 only, 4 bytes per pixel; the size_t cast keeps y × bytesPerRow from
    // overflowing int.
    const std::uint8_t *p = buffer.baseAddress() + std::size_t(y) * buffer.bytesPerRow() + std::size_t(x) * 4;
    return {p[0], p[1], p[2], p[3]};
}

inline void setPixel(PixelBuffer &buffer, int x, int y, Bgra value) {
    std::uint8_t *p = buffer.baseAddress() + std::size_t(y) * buffer.bytesPerRow() + std::size_t(x) * 4;
    // Values outside 0 to 255 wrap modulo 256 in these casts.
    p[0] = std::uint8_t(value.b);
    p[1] = std::uint8_t(value.g);
    p[2] = std::uint8_t(value.r);
    p[3] = std::uint8_t(value.a);
}

inline ::testing::AssertionResult near(const Bgra &got, const Bgra &want, int tolerance) {
    // Each channel is checked on its own, bounds included: with tolerance 4, R 251 against 255
    // passes and 250 fails.
    if (std::abs(got.b - want.b) <= tolerance && std::abs(got.g - want.g) <= tolerance &&
        std::abs(got.r - want.r) <= tolerance && std::abs(got.a - want.a) <= tolerance)
        return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << "got " << got << ", want " << want << " within " << tolerance;
}

// A BGRA picture filled by `paint(x, y)`.
inline PixelBufferRef makeBgra(int width, int height, const std::function<Bgra(int, int)> &paint) {
    auto buffer = PixelBuffer::create(PixelFormat::bgra, width, height);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            setPixel(*buffer, x, y, paint(x, y));
    return buffer;
}

inline PixelBufferRef solidBgra(int width, int height, Bgra value) {
    return makeBgra(width, height, [&](int, int) { return value; });
}

// A context of the shared group current on the test's thread, with drawing state and a cache.
class GpuBench {
public:
    GpuBench() {
        // On failure state_ and cache_ stay null, so valid() is false and state() or cache() would
        // dereference null.
        if (!context_.valid() || !context_.makeCurrent())
            return;
        state_ = std::make_unique<GpuRenderState>(context_.gl());
        cache_ = std::make_unique<GpuTextureCache>(context_.gl());
    }
    ~GpuBench() {
        // Textures are deleted through the current context, so it is made current first, and the
        // cache and state are released only after the targets.
        context_.makeCurrent();
        for (unsigned texture : targets_)
            context_.gl()->glDeleteTextures(1, &texture);
        cache_.reset();
        state_.reset();
    }
    bool valid() const { return state_ != nullptr; }
    GlFunctions *gl() const { return context_.gl(); }
    GpuRenderState &state() { return *state_; }
    GpuTextureCache &cache() { return *cache_; }
    // Returns the shared context, not this bench's own thread context.
    GpuContext &gpu() { return GpuContext::shared(); }

    // A fresh target, cleared, bound for drawing.
    void begin(int width, int height, GpuColor clear = {0, 0, 0, 0}) {
        context_.makeCurrent();
        unsigned texture = createColorTexture(gl(), width, height);
        targets_.push_back(texture);
        state_->beginTexturePass(texture, width, height, true, clear);
    }
    unsigned texture(const PixelBufferRef &buffer, int plane = 0) {
        // beginUse comes before each lookup; a buffer the cache cannot map gives texture 0.
        cache_->beginUse();
        auto planes = cache_->textures(buffer);
        return planes ? planes->texture[plane] : 0;
    }
    PixelBufferRef read() {
        auto out = PixelBuffer::create(PixelFormat::bgra, state_->targetWidth(), state_->targetHeight());
        // Sized to the target of the last begin(); a failed read fails the test but the buffer is
        // still returned.
        EXPECT_TRUE(state_->readPixels(*out));
        return out;
    }

private:
    GpuThreadContext context_;
    std::unique_ptr<GpuRenderState> state_;
    std::unique_ptr<GpuTextureCache> cache_;
    std::vector<unsigned> targets_;
};

} // namespace dorv::test
