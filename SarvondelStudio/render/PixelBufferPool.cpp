#include "SarvondelStudio/render/PixelBufferPool.h"

#include <sys/mman.h>

#include <atomic>
#include <cstdlib>
#include <mutex>
#include <utility>
#include <vector>

namespace dorv {

namespace {

std::atomic<std::size_t> keptBytes{0};

// Pictures of a megabyte and more get a mapping of their own, which goes back to the system as soon
// as it is freed. From malloc they would come out of an arena shared with every other thread, where
// the memory of a closed decoder's pictures stays allocated among smaller blocks still in use.
constexpr std::size_t mappedFrom = std::size_t(1) << 20;

std::uint8_t *allocate(std::size_t bytes) {
    if (bytes >= mappedFrom) {
        void *memory = ::mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        return memory == MAP_FAILED ? nullptr : static_cast<std::uint8_t *>(memory);
    }
    return static_cast<std::uint8_t *>(std::aligned_alloc(64, (bytes + 63) / 64 * 64));
}

void release(std::uint8_t *memory, std::size_t bytes) {
    if (bytes >= mappedFrom)
        ::munmap(memory, bytes);
    else
        std::free(memory);
}

} // namespace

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
    int keep = minimumBufferCount; // how many returned buffers are kept for reuse

    Generation(std::uint32_t f, int w, int h)
        : format(f), width(w), height(h), bytes(PixelBuffer::storageBytes(f, w, h)) {}
    ~Generation() { trim(); }

    // Frees the kept buffers and keeps no more until `keep` is raised again.
    void trim() {
        std::vector<std::uint8_t *> freed;
        {
            std::lock_guard guard(mutex);
            keep = 0;
            freed.swap(spare);
            keptBytes -= freed.size() * bytes;
        }
        for (auto *memory : freed)
            release(memory, bytes);
    }

    static PixelBufferRef take(const std::shared_ptr<Generation> &core) {
        std::uint8_t *memory = nullptr;
        {
            std::lock_guard guard(core->mutex);
            if (core->outstanding >= allocationThreshold)
                return nullptr;
            core->keep = minimumBufferCount;
            if (!core->spare.empty()) {
                memory = core->spare.back();
                core->spare.pop_back();
                keptBytes -= core->bytes;
            }
            ++core->outstanding;
        }
        if (!memory)
            memory = allocate(core->bytes);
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
                if (int(core->spare.size()) < core->keep) {
                    core->spare.push_back(memory);
                    keptBytes += core->bytes;
                    return;
                }
            }
            // A burst (a reader that held pictures for a while) must not stay allocated for good.
            release(memory, core->bytes);
        });
    }
};

PixelBufferPool::PixelBufferPool(std::uint32_t format) : format_(format) {}

PixelBufferPool::~PixelBufferPool() {
    // Buffers still out (a slot's last picture) outlive the pool; nothing waits for reuse any more.
    if (pool_)
        pool_->trim();
}

PixelBufferRef PixelBufferPool::get(int width, int height) {
    std::shared_ptr<Generation> previous;
    std::shared_ptr<Generation> core = lock_.withLock([&] {
        if (!pool_ || width != w_ || height != h_) {
            w_ = width;
            h_ = height;
            bool poolable = width > 0 && height > 0 && PixelBuffer::storageBytes(format_, width, height) > 0;
            previous = std::exchange(pool_, poolable ? std::make_shared<Generation>(format_, width, height) : nullptr);
        }
        return pool_;
    });
    if (previous)
        previous->trim();
    if (core)
        if (auto buffer = Generation::take(core))
            return buffer;
    return PixelBuffer::create(format_, width, height);
}

void PixelBufferPool::trim() {
    if (auto core = lock_.withLock([&] { return pool_; }))
        core->trim();
}

std::size_t PixelBufferPool::spareBytes() {
    return keptBytes.load();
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
