#pragma once
// The clip grid's cache of clip runtimes. Runtimes of the clips that may be fired next are made ahead of
// time, parked paused and silent at their in point, and handed out by `take`; clips that leave the air
// come back through `release`, stay untouched for a short delay and are then parked again or retired.
// Retired runtimes are disposed of by the reaper, never on the main thread. Media without a timeline
// (live sources, stills, generated pictures) gets no runtime of the grid's own: the grid shares the
// input's runtime and only counts its users.
//
// Main thread only, except the reaper. Times are monotonic milliseconds given by the caller.
#include "DorvCore/util/Uuid.h"
#include "SarvondelStudio/render/RuntimeReaper.h"

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <unordered_map>
#include <unordered_set>
#include <vector>

namespace dorv {

class CompositeRenderer;
class FrameSlot;
class MediaItem;
class MediaItemViewModel;

using SlotVersions = std::map<const FrameSlot *, std::int64_t>;

// One clip runtime held by a layer player, a start batch or the pool.
class Clip {
public:
    std::optional<Uuid> columnId; // none while the pool holds it
    std::shared_ptr<MediaItemViewModel> item;
    std::shared_ptr<CompositeRenderer> runtime;
    bool shared = false; // the input's own runtime: never sought, paused or reconfigured by the grid
    int generation = 0;
    SlotVersions readyVersions; // frame versions when parked: a newer version is a new picture
    double parkedAtMs = 0;
};

class RuntimePool {
public:
    struct Warm {
        std::shared_ptr<MediaItemViewModel> item;
        std::shared_ptr<CompositeRenderer> runtime;
        int generation = 0;
        SlotVersions readyVersions;
        double parkedAtMs = 0;
        std::optional<double> parkDueMs;
        std::optional<double> unwantedSinceMs;
    };
    struct Preview {
        std::shared_ptr<MediaItemViewModel> item;
        std::shared_ptr<CompositeRenderer> runtime;
        int generation = 0;
        SlotVersions readyVersions;
    };

    RuntimePool();
    ~RuntimePool();
    RuntimePool(const RuntimePool &) = delete;
    RuntimePool &operator=(const RuntimePool &) = delete;

    // Suppliers set by the owner: one program frame in ms, and how many runtimes may be warm.
    std::function<double()> frameMs = [] { return 1000.0 / 30.0; };
    std::function<int()> capacity = [] { return 8; };
    // The monotonic clock in ms (only `take` reads it); replaceable for tests.
    std::function<double()> clock;

    std::shared_ptr<Clip> take(const std::shared_ptr<MediaItemViewModel> &item);
    void release(const std::shared_ptr<Clip> &clip, double now);
    // `hold`: clips fired a moment ago are on their way to the program picture; nothing is created or
    // parked in this tick, so their decoders and the compositor are not slowed down (taking back a
    // runtime that waits to be retired costs nothing and still happens).
    void tick(double now, bool hold = false);
    void setWanted(const std::vector<std::shared_ptr<MediaItemViewModel>> &items, const std::unordered_set<Uuid> &keep);
    void setPreview(const std::shared_ptr<MediaItemViewModel> &item, double now);
    std::shared_ptr<CompositeRenderer> previewOf(const Uuid &id) const;
    std::vector<std::shared_ptr<CompositeRenderer>> runtimesOf(const Uuid &id) const;
    // An input's own runtime the grid shares gets `gain` back when the grid lets it go; false when the
    // grid does not share it.
    bool setSharedGain(const CompositeRenderer *runtime, float gain);
    void repark(const Uuid &id);
    void drop(const Uuid &id, double now);
    void clear(double now);
    // Retires everything the pool holds at once and waits up to `timeoutSeconds` for the reaper.
    void shutdown(double timeoutSeconds);
    bool hasWork() const;

    int generationOf(const Uuid &id) const;
    const std::map<Uuid, std::shared_ptr<Warm>> &warm() const { return warm_; }
    const std::shared_ptr<RuntimeReaper> &reaper() const { return reaper_; }
    std::size_t retiringCount() const { return retiring_.size(); }
    const std::vector<std::shared_ptr<MediaItemViewModel>> &wanted() const { return wanted_; }

    // The frame slots whose pictures decide whether a runtime shows its media.
    static std::vector<std::shared_ptr<FrameSlot>> videoSlots(const CompositeRenderer &runtime);
    static SlotVersions versions(const CompositeRenderer &runtime);
    // Every video slot has a frame newer than `base` holds for it (above 0 where it holds nothing).
    static bool hasPicture(const CompositeRenderer &runtime, const SlotVersions &base);
    // The out point in ms (0: none; composites have none).
    static std::int64_t outOf(const MediaItem &item);
    // Where a runtime of the item is parked: its in point in ms for timeline media, else 0.
    static double parkAt(const MediaItemViewModel &item);
    // Moves every layer of the runtime to `ms` (clearing its end state).
    static void seekRuntime(CompositeRenderer &runtime, double ms);

private:
    struct SharedUse {
        std::shared_ptr<CompositeRenderer> runtime;
        int users = 0;
        float gain = 1;
    };
    std::shared_ptr<Clip> share(const std::shared_ptr<MediaItemViewModel> &item);
    void releaseShared(const std::shared_ptr<Clip> &clip, double now);
    // A runtime waiting to be retired, with the input and generation it still fits (none: it fits nothing).
    struct Retiring {
        std::shared_ptr<CompositeRenderer> runtime;
        double dueMs = 0;
        std::shared_ptr<MediaItemViewModel> item;
        int generation = 0;
    };
    std::shared_ptr<CompositeRenderer> create(const MediaItemViewModel &item);
    void park(Warm &warm);
    void deferRetire(const std::shared_ptr<CompositeRenderer> &runtime, double now,
                     std::shared_ptr<MediaItemViewModel> item = nullptr, int generation = 0);
    // Takes back a runtime of this very item and its current generation that still waits to be
    // retired, so that an item wanted again within the retire delay is not opened and decoded anew.
    std::optional<Retiring> reclaim(const std::shared_ptr<MediaItemViewModel> &item);
    std::vector<Retiring>::iterator retiringOf(const std::shared_ptr<MediaItemViewModel> &item);
    static std::shared_ptr<Clip> clipOf(const Warm &warm);
    void retireNow(const std::shared_ptr<CompositeRenderer> &runtime);
    double retireDelay() const;

    std::shared_ptr<RuntimeReaper> reaper_;
    std::map<Uuid, std::shared_ptr<Warm>> warm_;
    std::shared_ptr<Preview> preview_;
    std::shared_ptr<MediaItemViewModel> previewWanted_;
    double previewWantedSinceMs_ = 0;
    std::vector<std::shared_ptr<MediaItemViewModel>> wanted_;
    std::unordered_set<Uuid> wantedIds_;
    int keptRoom_ = 0;
    std::vector<Retiring> retiring_;
    std::unordered_map<const CompositeRenderer *, SharedUse> shared_;
    std::unordered_map<Uuid, int> generations_;
    int createdSinceTick_ = 0;
};

} // namespace dorv
