/*
 * Keeps small live pictures of the inputs current from a background thread. update swaps a new
 * target list in under the mutex; each pass copies that list, builds layer inputs from each
 * target's runtime, hashes them together with the runtime's address, and composes only the targets
 * whose hash changed. The new images go to the main thread in one posted closure, which drops any
 * whose row has since got another runtime or none. The compositor and the signature map are used
 * without a lock, so only one thread may run passes. The destructor clears running and wakes the
 * loop, which then releases the compositor's GPU state on its way out.
 */
#include "SarvondelStudio/medialist/LiveThumbnails.h"

#include "DorvCore/model/CompositeCanvas.h"
#include "SarvondelStudio/foundation/MainThread.h"
#include "SarvondelStudio/foundation/Thread.h"
#include "SarvondelStudio/medialist/MediaItemViewModel.h"
#include "SarvondelStudio/render/CompositeRenderer.h"
#include "SarvondelStudio/render/FrameCompositor.h"
#include "SarvondelStudio/render/LayerInput.h"
#include "SarvondelStudio/render/LayerRuntime.h"
#include "SarvondelStudio/render/PixelBuffers.h"

#include <QImage>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <unordered_map>
#include <unordered_set>

namespace dorv {

namespace {
// The box the canvas aspect is fitted into, and the picture size used as it is when the canvas has
// no valid size.
constexpr int boxWidth = 320;
constexpr int boxHeight = 180;
// The wait between passes; the destructor cuts it short through the condition variable.
constexpr auto passPause = std::chrono::milliseconds(200);
} // namespace

struct LiveThumbnails::Impl {
    std::mutex lock; // guards targets and running
    std::condition_variable wake;
    std::vector<Target> targets;
    bool running = true;
    // Atomic because compositions() may read it from any thread while the pass thread counts.
    std::atomic<std::int64_t> compositions{0};
    // The thread's own: no lock.
    FrameCompositor compositor{[](int w, int h) { return pictureSize(w, h); }, GpuColor{0, 0, 0, 1}};
    // The last layer hash per input id: an input is composed again only when its hash differs, and
    // ids no longer among the targets are pruned at the end of each pass.
    std::unordered_map<Uuid, std::uint64_t> signatures;
    Thread thread;

    bool isRunning() {
        std::lock_guard guard(lock);
        return running;
    }

    int pass();
    void loop() {
        for (;;) {
            pass();
            std::unique_lock guard(lock);
            // Returns after passPause, or sooner once the destructor clears running and notifies;
            // the predicate also covers spurious wakeups.
            wake.wait_for(guard, passPause, [&] { return !running; });
            if (!running)
                break;
        }
        // The GPU state is released on the thread that used it, after its last pass.
        compositor.releaseGpu();
    }
};

std::pair<int, int> LiveThumbnails::pictureSize(int canvasWidth, int canvasHeight) {
    if (canvasWidth <= 0 || canvasHeight <= 0)
        return {boxWidth, boxHeight};
    auto [w, h] = CompositeCanvas::fitInto(boxWidth, boxHeight, canvasWidth, canvasHeight);
    return {int(w), int(h)};
}

// The thread holds the Impl weakly; once it is locked, the strong reference lasts for the whole
// loop, which keeps the Impl alive for a thread the destructor has to detach.
LiveThumbnails::LiveThumbnails(bool startThread) : impl_(std::make_shared<Impl>()) {
    if (!startThread)
        return;
    std::weak_ptr<Impl> weak = impl_;
    impl_->thread = dorv::startThread("Dorv thumbnails", ThreadQos::utility, [weak] {
        if (auto impl = weak.lock())
            impl->loop();
    });
}

LiveThumbnails::~LiveThumbnails() {
    {
        std::lock_guard guard(impl_->lock);
        impl_->running = false;
    }
    impl_->wake.notify_all();
    // joinFor bounds the wait, so the destructor cannot hang on a pass that does not return.
    if (impl_->thread.joinable() && !impl_->thread.joinFor(10))
        impl_->thread.detach(); // a pass stuck in the driver: it still holds the state it needs
}

// The targets are built before the lock is taken, so the thread is kept waiting only for the swap.
// Each target keeps the runtime the row has now; a row that later gets another runtime needs a new
// update.
void LiveThumbnails::update(const std::vector<std::shared_ptr<MediaItemViewModel>> &items) {
    std::vector<Target> made;
    made.reserve(items.size());
    for (const auto &item : items)
        if (item)
            made.push_back({item, item->id(), item->runtime(), item->isCollapsed()});
    std::lock_guard guard(impl_->lock);
    impl_->targets.swap(made);
    // `made` now holds the old targets; their runtime references go after the lock is released.
}

int LiveThumbnails::tick() {
    return impl_->pass();
}

std::int64_t LiveThumbnails::compositions() const {
    return impl_->compositions.load();
}

int LiveThumbnails::Impl::pass() {
    // When ensureSize returns true, all signatures are dropped, so every visible input is composed
    // again in this pass.
    if (compositor.ensureSize())
        signatures.clear();
    std::vector<Target> current;
    {
        std::lock_guard guard(lock);
        // Copied under the lock so that update can swap in a new list while this pass composes.
        current = targets;
    }
    struct Result {
        std::weak_ptr<MediaItemViewModel> item;
        std::shared_ptr<CompositeRenderer> runtime;
        QImage image;
    };
    auto results = std::make_shared<std::vector<Result>>();
    std::unordered_set<Uuid> seen;
    int composed = 0;
    for (const auto &target : current) {
        // A shutdown stops the pass halfway, and the pictures composed so far are not posted.
        if (!isRunning())
            return composed;
        // Marked as seen even when skipped, so a collapsed or runtime-less input keeps its
        // signature and is not composed again when it reappears unchanged.
        seen.insert(target.id);
        if (!target.runtime || target.collapsed)
            continue;
        std::vector<LayerInput> inputs;
        for (const auto &layer : target.runtime->snapshot()) {
            LayerInput input;
            input.layer = layer->definition->snapshot();
            input.frame = layer->compositorFrame();
            input.autoFit = layer->autoFitFlag();
            input.gain = 1;
            input.blend = BlendMode::alpha;
            inputs.push_back(std::move(input));
        }
        LayerHasher hasher;
        // The runtime's address is part of the hash: another runtime for the same input always
        // gives a new signature, even with identical layers.
        hasher.feed(static_cast<const void *>(target.runtime.get()));
        for (const auto &input : inputs)
            input.hash(hasher);
        std::uint64_t signature = hasher.finish();
        auto known = signatures.find(target.id);
        if (known != signatures.end() && known->second == signature)
            continue;
        // Stored before composing, so a composition that fails or gives a null image is not tried
        // again until something in the hash changes.
        signatures[target.id] = signature;
        PixelBufferRef picture = compositor.compose(inputs, {}, 0, 0);
        // Counts every composition tried, including those that give no picture.
        ++compositions;
        ++composed;
        if (!picture)
            continue;
        QImage image = PixelBuffers::toImage(*picture, true);
        if (image.isNull())
            continue;
        // The runtime travels with the image so the main thread can check it is still the row's
        // own.
        results->push_back({target.item, target.runtime, std::move(image)});
    }
    if (!results->empty()) {
        // One hop to the main thread for all pictures of the pass; the shared vector lets the
        // closure move the images out.
        postToMain([results] {
            for (auto &result : *results) {
                auto item = result.item.lock();
                // A picture of a runtime the input no longer has shows something that is not on it.
                if (!item || !item->runtime() || item->runtime() != result.runtime)
                    continue;
                item->setLiveThumbnail(std::move(result.image));
            }
        });
    }
    // Drops the signatures of inputs that are no longer targets, so the map does not grow with
    // removed inputs and an input added again is composed afresh.
    for (auto it = signatures.begin(); it != signatures.end();) {
        if (seen.count(it->first))
            ++it;
        else
            it = signatures.erase(it);
    }
    return composed;
}

} // namespace dorv
