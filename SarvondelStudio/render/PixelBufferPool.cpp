#include "SarvondelStudio/render/PixelBufferPool.h"

#include <cstdlib>
#include <mutex>
#include <vector>

namespace dorv {

// The memory of one pool generation. Buffers hold it through their release action, so it outlives
// a pool that has moved on to another size.
struct PixelBufferPool::Generation {
    std::uint32_t format;
    int width;
    int height;
    std::size_t bytes;
    std::mutex mutex;
    std::vector<std::uint8_t *> spare;
    int outstanding = 0;

    Generation(std::uint32_t f, int w, int h)
        : format(f), width(w), height(h), bytes(PixelBuffer::storageBytes(f, w, h)) {}
    ~Generation() {
        for (auto *memory : spare)
            std::free(memory);
    }

    static PixelBufferRef take(const std::shared_ptr<Generation> &core) {
        std::uint8_t *memory = nullptr;
        {
            std::lock_guard guard(core->mutex);
            if (core->outstanding >= allocationThreshold)
                return nullptr;
            if (!core->spare.empty()) {
                memory = core->spare.back();
                core->spare.pop_back();
            }
            ++core->outstanding;
        }
        if (!memory)
            memory = static_cast<std::uint8_t *>(std::aligned_alloc(64, (core->bytes + 63) / 64 * 64));
        if (!memory) {
            std::lock_guard guard(core->mutex);
            --core->outstanding;
            return nullptr;
        }
        // The release action keeps the generation alive until every buffer of it has come back.
        return std::make_shared<PixelBuffer>(core->format, core->width, core->height, memory, [core, memory] {
            {
                std::lock_guard guard(core->mutex);
                --core->outstanding;
                if (int(core->spare.size()) < minimumBufferCount) {
                    core->spare.push_back(memory);
                    return;
                }
            }
            // A burst (a reader that held pictures for a while) must not stay allocated for good.
            std::free(memory);
        });
    }
};

PixelBufferPool::PixelBufferPool(std::uint32_t format) : format_(format) {}

PixelBufferPool::~PixelBufferPool() = default;

PixelBufferRef PixelBufferPool::get(int width, int height) {
    std::shared_ptr<Generation> core = lock_.withLock([&] {
        if (!pool_ || width != w_ || height != h_) {
            w_ = width;
            h_ = height;
            bool poolable = width > 0 && height > 0 && PixelBuffer::storageBytes(format_, width, height) > 0;
            pool_ = poolable ? std::make_shared<Generation>(format_, width, height) : nullptr;
        }
        return pool_;
    });
    if (core)
        if (auto buffer = Generation::take(core))
            return buffer;
    return PixelBuffer::create(format_, width, height);
}

int PixelBufferPool::spare() const {
    auto core = lock_.withLock([&] { return pool_; });
    if (!core)
        return 0;
    std::lock_guard guard(core->mutex);
    return int(core->spare.size());
}

int PixelBufferPool::outstanding() const {
    auto core = lock_.withLock([&] { return pool_; });
    if (!core)
        return 0;
    std::lock_guard guard(core->mutex);
    return core->outstanding;
}

} // namespace dorv
