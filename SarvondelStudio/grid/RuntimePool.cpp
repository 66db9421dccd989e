/*
 * Keeps decoding runtimes ready for the grid's clips. `setWanted` lists inputs to prepare, and
 * `tick` turns the list into paused, silenced "warm" runtimes parked at each input's in point,
 * within a capacity and a per-tick creation budget. `take` hands a Clip out of a warm runtime, a
 * retiring one or a new one. Non-timeline inputs share the input's own runtime under a user count.
 * `release` returns runtimes to the warm set or to a delayed retire list, which `tick` later hands
 * to the reaper. A per-input generation, raised by `drop`, makes every runtime made before it
 * stale. `setPreview` plus `tick` build one looping preview runtime after a 150 ms wait.
 */
#include "SarvondelStudio/grid/RuntimePool.h"

#include "DorvCore/composition/CompositionRules.h"
#include "DorvCore/model/CompositeLayer.h"
#include "DorvCore/model/MediaItem.h"
#include "DorvCore/util/Clock.h"
#include "SarvondelStudio/medialist/MediaItemViewModel.h"
#include "SarvondelStudio/render/CompositeRenderer.h"
#include "SarvondelStudio/render/FrameSlot.h"
#include "SarvondelStudio/render/LayerRuntime.h"
#include "SarvondelStudio/render/LayerVideoSource.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace dorv {

namespace {

// A zero fade gain keeps an idle runtime inaudible. It is used on creation, on park and on
// deferred retire.
void silence(CompositeRenderer &runtime) {
    runtime.fadeGain = 0;
    runtime.applyGain();
}

// `!(ms > 0)` also catches NaN. Values from 9e15 up are clamped so the cast cannot overflow, and
// fractions are truncated: 1234.9 gives 1234.
std::int64_t wholeMs(double ms) {
    if (!(ms > 0))
        return 0;
    if (ms >= 9e15)
        return std::int64_t(9e15);
    return std::int64_t(ms);
}

} // namespace

RuntimePool::RuntimePool()
    : clock([] { return Clock::seconds() * 1000; }), reaper_(std::make_shared<RuntimeReaper>()) {}

RuntimePool::~RuntimePool() = default;

// The delay is never under 150 ms. At 10 fps (100 ms frames) it is 300 ms, and at 60 fps three
// frames are 50 ms, so it stays 150. An unset `frameMs` gives 150.
double RuntimePool::retireDelay() const {
    double frame = frameMs ? frameMs() : std::nan("");
    if (std::isnan(frame))
        return 150;
    return std::max(150.0, 3 * frame);
}

// An id never dropped is at generation 0, so its first `drop` makes it 1.
int RuntimePool::generationOf(const Uuid &id) const {
    auto found = generations_.find(id);
    return found == generations_.end() ? 0 : found->second;
}

// Composites and unset or non-positive out points give 0. Otherwise, 12.5 s gives 12500.
std::int64_t RuntimePool::outOf(const MediaItem &item) {
    if (item.kind == MediaKind::composite || !(item.outPoint > 0))
        return 0;
    return wholeMs(item.outPoint * 1000);
}

// The in point is read in seconds and clamped at 0. Composites and non-timeline media park at 0.
double RuntimePool::parkAt(const MediaItemViewModel &item) {
    if (item.model->kind == MediaKind::composite || !CompositionRules::isTimelineMedia(*item.model))
        return 0;
    return std::max(item.model->inPoint * 1000, 0.0);
}

// Clearing `endedRaised` lets a runtime that already ended report its end again after the seek.
// 1500.7 ms is truncated to 1500 and sought as 1.5 s.
void RuntimePool::seekRuntime(CompositeRenderer &runtime, double ms) {
    runtime.endedRaised = false;
    runtime.seekLayers(double(wholeMs(ms)) / 1000);
}

// Only file and capture layers count. A layer whose decoder exists but has no video stream is
// skipped, as is a layer with no compositor frame.
std::vector<std::shared_ptr<FrameSlot>> RuntimePool::videoSlots(const CompositeRenderer &runtime) {
    std::vector<std::shared_ptr<FrameSlot>> list;
    for (const auto &layer : runtime.layers()) {
        auto kind = layer->definition->get(&LayerData::kind);
        if (kind != LayerSourceKind::file && kind != LayerSourceKind::capture)
            continue;
        if (auto decoder = layer->decoder(); decoder && !decoder->hasVideoStream())
            continue;
        if (auto slot = layer->compositorFrame())
            list.push_back(std::move(slot));
    }
    return list;
}

// A snapshot of each video slot's version, keyed by slot address, that `hasPicture` later compares
// against.
SlotVersions RuntimePool::versions(const CompositeRenderer &runtime) {
    SlotVersions map;
    for (const auto &slot : videoSlots(runtime))
        map[slot.get()] = slot->version();
    return map;
}

// True only when every video slot has a frame newer than the snapshot; a slot missing from the
// snapshot compares against 0. A runtime with no video slots counts as ready.
bool RuntimePool::hasPicture(const CompositeRenderer &runtime, const SlotVersions &base) {
    for (const auto &slot : videoSlots(runtime)) {
        if (!slot->hasFrame())
            return false;
        auto found = base.find(slot.get());
        std::int64_t floor = found == base.end() ? 0 : found->second;
        if (slot->version() <= floor)
            return false;
    }
    return true;
}

// Returns null for a missing input or a failed creation. The input's volume and mute are applied
// first, and then the fade gain is zeroed, so the runtime starts silent.
std::shared_ptr<CompositeRenderer> RuntimePool::create(const MediaItemViewModel &item) {
    if (item.isMissing())
        return nullptr;
    auto runtime = InputRuntimes::create(item.model, item.layers());
    if (!runtime)
        return nullptr;
    runtime->inputGain = MediaItemViewModel::runtimeGain(item.volume());
    runtime->muted = item.muted();
    runtime->applyGain();
    silence(*runtime);
    return runtime;
}

// Leaves the runtime paused and silent at the in point, with its ready snapshot renewed and any
// pending park cleared.
void RuntimePool::park(Warm &warm) {
    warm.runtime->pause();
    silence(*warm.runtime);
    double pos = parkAt(*warm.item);
    warm.runtime->trimStartMs = wholeMs(pos);
    // Counted before the seek: a paused decoder may publish the picture at the in point before the
    // seek call returns, and a count taken after it would wait for a picture that never comes.
    warm.readyVersions = versions(*warm.runtime);
    seekRuntime(*warm.runtime, pos);
    warm.parkedAtMs = pos;
    warm.parkDueMs.reset();
}

// The runtime is paused and silenced at once but disposed only by a `tick` after `now` plus the
// retire delay. The input and generation are kept so `reclaim` can take it back; entries without
// an input are never matched.
void RuntimePool::deferRetire(const std::shared_ptr<CompositeRenderer> &runtime, double now,
                              std::shared_ptr<MediaItemViewModel> item, int generation) {
    runtime->pause();
    silence(*runtime);
    retiring_.push_back({runtime, now + retireDelay(), std::move(item), generation});
}

// Matches only the same view-model pointer at the current generation, so runtimes from before a
// `drop` are never reused. A null or missing input matches nothing.
std::vector<RuntimePool::Retiring>::iterator RuntimePool::retiringOf(const std::shared_ptr<MediaItemViewModel> &item) {
    if (!item || item->isMissing())
        return retiring_.end();
    int gen = generationOf(item->id());
    return std::find_if(retiring_.begin(), retiring_.end(),
                        [&](const Retiring &entry) { return entry.item == item && entry.generation == gen; });
}

// Removes the entry from the retire list, so the caller now holds its runtime.
std::optional<RuntimePool::Retiring> RuntimePool::reclaim(const std::shared_ptr<MediaItemViewModel> &item) {
    auto found = retiringOf(item);
    if (found == retiring_.end())
        return std::nullopt;
    Retiring entry = std::move(*found);
    retiring_.erase(found);
    return entry;
}

// `retire()` yields the disposal work, which is queued on the reaper with no delay.
void RuntimePool::retireNow(const std::shared_ptr<CompositeRenderer> &runtime) {
    auto disposal = runtime->retire();
    // The runtime object itself goes with the disposal, so its last reference also drops off the main thread.
    reaper_->enqueue([disposal = std::move(disposal), runtime]() mutable { disposal(); }, 0);
}

// Looks in order at the warm set, then the retire list, then a new runtime. The caller must pass a
// non-null input.
std::shared_ptr<Clip> RuntimePool::take(const std::shared_ptr<MediaItemViewModel> &item) {
    if (!CompositionRules::isTimelineMedia(*item->model))
        return share(item);
    Uuid id = item->id();
    int gen = generationOf(id);
    if (auto found = warm_.find(id); found != warm_.end()) {
        auto warm = found->second;
        warm_.erase(found);
        // A warm runtime released earlier may still be waiting for its park, so it is parked now
        // to start at the in point.
        if (warm->generation == gen && warm->item == item) {
            if (warm->parkDueMs)
                park(*warm);
            return clipOf(*warm);
        }
        // A warm runtime of an older generation, or one made for another view model with the same
        // id, is retired rather than handed out, and the search continues.
        deferRetire(warm->runtime, clock());
    }
    if (auto back = reclaim(item)) {
        // Left where it stopped playing: parked now, so the batch waits for its picture at the in point.
        Warm again;
        again.item = item;
        again.runtime = back->runtime;
        again.generation = gen;
        park(again);
        return clipOf(again);
    }
    auto runtime = create(*item);
    if (!runtime)
        return nullptr;
    // Counted so the next tick creates fewer: after one `take`, that tick may create only 1 of its
    // 2.
    ++createdSinceTick_;
    auto clip = std::make_shared<Clip>();
    clip->item = item;
    clip->runtime = runtime;
    clip->generation = gen;
    // Snapshot taken at creation, so readiness waits for the first new frame.
    clip->readyVersions = versions(*runtime);
    clip->parkedAtMs = parkAt(*item);
    return clip;
}

std::shared_ptr<Clip> RuntimePool::clipOf(const Warm &warm) {
    auto clip = std::make_shared<Clip>();
    clip->item = warm.item;
    clip->runtime = warm.runtime;
    clip->generation = warm.generation;
    clip->readyVersions = warm.readyVersions;
    clip->parkedAtMs = warm.parkedAtMs;
    return clip;
}

// Returns null when the input still has no runtime after `ensureRuntime`. The first user records
// the runtime's current fade gain so the last release can restore it.
std::shared_ptr<Clip> RuntimePool::share(const std::shared_ptr<MediaItemViewModel> &item) {
    item->ensureRuntime(true);
    auto runtime = item->runtime();
    if (!runtime)
        return nullptr;
    auto &use = shared_[runtime.get()];
    if (use.users == 0) {
        use.runtime = runtime;
        use.gain = runtime->fadeGain;
    }
    ++use.users;
    ++item->deckUsers;
    runtime->resume();
    auto clip = std::make_shared<Clip>();
    clip->item = item;
    clip->runtime = runtime;
    clip->shared = true;
    clip->generation = generationOf(item->id());
    return clip;
}

// A null clip is ignored. An owned runtime goes back to the warm set only while its id is still
// wanted, has no warm runtime already and is at the current generation; otherwise it is retired
// later. It stays at its stop position until its park falls due, in `tick` or `take`.
void RuntimePool::release(const std::shared_ptr<Clip> &clip, double now) {
    if (!clip)
        return;
    if (clip->shared) {
        releaseShared(clip, now);
        return;
    }
    Uuid id = clip->item->id();
    if (!wantedIds_.count(id) || warm_.count(id) || clip->generation != generationOf(id)) {
        deferRetire(clip->runtime, now, clip->item, clip->generation);
        return;
    }
    clip->runtime->pause();
    silence(*clip->runtime);
    auto warm = std::make_shared<Warm>();
    warm->item = clip->item;
    warm->runtime = clip->runtime;
    warm->generation = clip->generation;
    warm->parkedAtMs = clip->parkedAtMs;
    warm->parkDueMs = now + retireDelay();
    warm_[id] = warm;
}

// `deckUsers` never drops below 0. While other users remain, only the count falls. The last user
// restores the saved gain clamped to 0–1.5, with NaN giving 0.
void RuntimePool::releaseShared(const std::shared_ptr<Clip> &clip, double now) {
    auto &item = *clip->item;
    item.deckUsers = std::max(item.deckUsers - 1, 0);
    if (auto found = shared_.find(clip->runtime.get()); found != shared_.end()) {
        if (found->second.users > 1) {
            --found->second.users;
            return;
        }
        float gain = found->second.gain;
        shared_.erase(found);
        clip->runtime->fadeGain = std::isnan(gain) ? 0.0f : std::clamp(gain, 0.0f, 1.5f);
        clip->runtime->applyGain();
    }
    // The input got a different runtime meanwhile, so the clip's old one is retired.
    if (item.runtime() != clip->runtime) {
        deferRetire(clip->runtime, now);
        return;
    }
    // The runtime keeps running while the input still plays as an input, is an overlay or has
    // other deck users.
    if (item.deckUsers > 0 || item.isInputPlaying() || item.isOverlay())
        return;
    clip->runtime->pause();
}

// Changes the gain that the last shared release restores. Returns false for a runtime that is not
// shared.
bool RuntimePool::setSharedGain(const CompositeRenderer *runtime, float gain) {
    auto found = shared_.find(runtime);
    if (found == shared_.end())
        return false;
    found->second.gain = gain;
    return true;
}

// The list is rebuilt in order. Ids in `keep` are always admitted; others only while the non-kept
// admissions are below capacity. For example, with capacity 2, keep {C} and items A, B, C, D, the
// result is A, B, C, and D is skipped because 3−1 ≥ 2. Duplicates, missing inputs and non-timeline
// media are never admitted.
void RuntimePool::setWanted(const std::vector<std::shared_ptr<MediaItemViewModel>> &items,
                            const std::unordered_set<Uuid> &keep) {
    wanted_.clear();
    wantedIds_.clear();
    int cap = std::max(capacity ? capacity() : 0, 0);
    int kept = 0;
    for (const auto &item : items) {
        if (!item)
            continue;
        Uuid id = item->id();
        bool isKept = keep.count(id) > 0;
        if (!isKept && int(wanted_.size()) - kept >= cap)
            continue;
        if (!CompositionRules::isTimelineMedia(*item->model) || item->isMissing() || wantedIds_.count(id))
            continue;
        wanted_.push_back(item);
        wantedIds_.insert(id);
        if (isKept)
            ++kept;
    }
    // Kept inputs raise the warm limit in `tick`, so they do not push out capacity inputs.
    keptRoom_ = kept;
    for (auto &[id, warm] : warm_)
        if (wantedIds_.count(id))
            warm->unwantedSinceMs.reset();
}

// Picking another input restarts the 150 ms wait; repeating the same input keeps the running wait.
// A preview that no longer matches the wish, or whose generation is stale, is retired.
void RuntimePool::setPreview(const std::shared_ptr<MediaItemViewModel> &item, double now) {
    if (!item || !CompositionRules::isTimelineMedia(*item->model) || item->isMissing()) {
        previewWanted_ = nullptr;
    } else if (item != previewWanted_) {
        previewWanted_ = item;
        previewWantedSinceMs_ = now;
    }
    if (preview_) {
        bool keep = previewWanted_ == preview_->item && preview_->generation == generationOf(preview_->item->id());
        if (!keep) {
            auto old = std::exchange(preview_, nullptr);
            deferRetire(old->runtime, now, old->item, old->generation);
        }
    }
}

// The preview is returned only after it has shown a frame newer than its creation snapshot; before
// that the result is null.
std::shared_ptr<CompositeRenderer> RuntimePool::previewOf(const Uuid &id) const {
    if (preview_ && preview_->item->id() == id && hasPicture(*preview_->runtime, preview_->readyVersions))
        return preview_->runtime;
    return nullptr;
}

// Returns the warm and preview runtimes of the input only, not retiring, shared or handed-out
// ones.
std::vector<std::shared_ptr<CompositeRenderer>> RuntimePool::runtimesOf(const Uuid &id) const {
    std::vector<std::shared_ptr<CompositeRenderer>> list;
    if (auto found = warm_.find(id); found != warm_.end())
        list.push_back(found->second->runtime);
    if (preview_ && preview_->item->id() == id)
        list.push_back(preview_->runtime);
    return list;
}

// At most 2 runtimes are created per tick, fewer after `take` calls. With `hold`, nothing is
// created and due parks wait, but evictions and retires still run.
void RuntimePool::tick(double now, bool hold) {
    int budget = hold ? 0 : std::max(0, 2 - createdSinceTick_);
    createdSinceTick_ = 0;

    // The preview waits until the same wish has lasted 150 ms, costs one creation, loops from the
    // in point and is resumed.
    if (!preview_ && previewWanted_ && budget >= 1 && now - previewWantedSinceMs_ >= 150 &&
        !previewWanted_->isMissing()) {
        --budget;
        if (auto runtime = create(*previewWanted_)) {
            auto preview = std::make_shared<Preview>();
            preview->item = previewWanted_;
            preview->runtime = runtime;
            preview->generation = generationOf(previewWanted_->id());
            preview->readyVersions = versions(*runtime);
            runtime->trimStartMs = wholeMs(parkAt(*previewWanted_));
            runtime->setLoop(true);
            runtime->resume();
            preview_ = preview;
        }
    }

    if (!hold)
        for (auto &[id, warm] : warm_)
            if (warm->parkDueMs && *warm->parkDueMs <= now)
                park(*warm);

    // Warm runtimes that are unwanted or stale get a timestamp. They are evicted after 2000 ms
    // unwanted, or at once when their generation is stale.
    std::unordered_set<Uuid> marked;
    for (auto &[id, warm] : warm_) {
        if (wantedIds_.count(id) && warm->generation == generationOf(id))
            continue;
        if (!warm->unwantedSinceMs)
            warm->unwantedSinceMs = now;
        if (now - *warm->unwantedSinceMs >= 2000 || warm->generation != generationOf(id))
            marked.insert(id);
    }

    // Beyond `limit`, the runtimes unwanted longest go first. Wanted ones sort as infinity, so
    // they go last, and `stable_sort` keeps map order on ties. For example, with limit 3, 5 warm
    // runtimes and 1 marked, over is 1.
    int limit = std::max(capacity ? capacity() : 0, 0) + keptRoom_;
    int over = int(warm_.size()) - int(marked.size()) - limit;
    if (over > 0) {
        std::vector<std::shared_ptr<Warm>> rest;
        std::vector<Uuid> restIds;
        for (auto &[id, warm] : warm_)
            if (!marked.count(id)) {
                rest.push_back(warm);
                restIds.push_back(id);
            }
        std::vector<std::size_t> order(rest.size());
        for (std::size_t i = 0; i < order.size(); ++i)
            order[i] = i;
        std::stable_sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) {
            double ua = rest[a]->unwantedSinceMs.value_or(std::numeric_limits<double>::infinity());
            double ub = rest[b]->unwantedSinceMs.value_or(std::numeric_limits<double>::infinity());
            return ua < ub;
        });
        for (int i = 0; i < over && i < int(order.size()); ++i)
            marked.insert(restIds[order[std::size_t(i)]]);
    }
    for (const auto &id : marked) {
        auto warm = warm_[id];
        warm_.erase(id);
        deferRetire(warm->runtime, now, warm->item, warm->generation);
    }

    // Fills in list order. With no budget left, only inputs that have a retiring runtime to
    // reclaim get through.
    for (const auto &item : wanted_) {
        Uuid id = item->id();
        if (warm_.count(id) || item->isMissing())
            continue;
        // A runtime of the item still waiting to be retired comes back without using the budget.
        if (budget < 1 && retiringOf(item) == retiring_.end())
            continue;
        // At the limit, the longest-unwanted runtime not on the list is evicted. If every warm
        // runtime is wanted, filling stops for the rest of the list.
        if (int(warm_.size()) >= limit) {
            std::optional<Uuid> victim;
            double oldest = std::numeric_limits<double>::infinity();
            for (auto &[wid, warm] : warm_) {
                if (wantedIds_.count(wid))
                    continue;
                double since = warm->unwantedSinceMs.value_or(std::numeric_limits<double>::infinity());
                if (!victim || since < oldest) {
                    victim = wid;
                    oldest = since;
                }
            }
            if (!victim)
                break;
            auto evicted = warm_[*victim];
            warm_.erase(*victim);
            deferRetire(evicted->runtime, now, evicted->item, evicted->generation);
        }
        // A reclaimed runtime keeps its retire time as its park time and uses none of the budget.
        if (auto back = reclaim(item)) {
            // Like a released clip: left alone until its retire time, then parked.
            auto warm = std::make_shared<Warm>();
            warm->item = item;
            warm->runtime = back->runtime;
            warm->generation = generationOf(id);
            warm->parkedAtMs = parkAt(*item);
            warm->parkDueMs = back->dueMs;
            warm_[id] = warm;
            continue;
        }
        // The budget is spent even when creation fails, so a failing input cannot block others
        // within one tick.
        --budget;
        if (auto runtime = create(*item)) {
            auto warm = std::make_shared<Warm>();
            warm->item = item;
            warm->runtime = runtime;
            warm->generation = generationOf(id);
            warm->readyVersions = versions(*runtime);
            warm->parkedAtMs = parkAt(*item);
            warm_[id] = warm;
        }
    }

    // Due entries are disposed; the rest keep their order.
    std::vector<Retiring> waiting;
    auto due = std::move(retiring_);
    retiring_.clear();
    for (auto &entry : due) {
        if (entry.dueMs <= now)
            retireNow(entry.runtime);
        else
            waiting.push_back(std::move(entry));
    }
    // Retiring may not add entries, but keep anything queued meanwhile after the waiting ones.
    for (auto &entry : retiring_)
        waiting.push_back(std::move(entry));
    retiring_ = std::move(waiting);
}

// A warm runtime that is already parked is parked again at the current in point, while one with a
// pending park waits for it. The preview is only sought to the in point and keeps playing.
void RuntimePool::repark(const Uuid &id) {
    if (auto found = warm_.find(id); found != warm_.end() && !found->second->parkDueMs)
        park(*found->second);
    if (preview_ && preview_->item->id() == id)
        seekRuntime(*preview_->runtime, parkAt(*preview_->item));
}

// Raising the generation makes every older clip and retiring entry stale: `release` retires them
// and `reclaim` ignores them. The warm runtime and the preview are retired without their input, so
// they cannot come back. A live preview wish restarts its 150 ms wait.
void RuntimePool::drop(const Uuid &id, double now) {
    generations_[id] = generationOf(id) + 1;
    if (auto found = warm_.find(id); found != warm_.end()) {
        auto runtime = found->second->runtime;
        warm_.erase(found);
        deferRetire(runtime, now);
    }
    if (preview_ && preview_->item->id() == id) {
        auto runtime = preview_->runtime;
        preview_ = nullptr;
        deferRetire(runtime, now);
    }
    if (previewWanted_ && previewWanted_->id() == id)
        previewWantedSinceMs_ = now;
}

// Warm and preview runtimes are retired with their input, so a `take` or `tick` may still reclaim
// them before they are due. Shared runtimes and the retire list are left as they are.
void RuntimePool::clear(double now) {
    for (auto &[id, warm] : warm_)
        deferRetire(warm->runtime, now, warm->item, warm->generation);
    warm_.clear();
    wanted_.clear();
    wantedIds_.clear();
    keptRoom_ = 0;
    if (auto old = std::exchange(preview_, nullptr))
        deferRetire(old->runtime, now, old->item, old->generation);
    previewWanted_ = nullptr;
}

// Everything is disposed at once, without waiting for due times, and the call then waits up to the
// timeout for the reaper to finish. Clips still held by callers are not touched here.
void RuntimePool::shutdown(double timeoutSeconds) {
    for (auto &[id, warm] : warm_)
        retiring_.push_back({warm->runtime, 0, nullptr, 0});
    warm_.clear();
    if (preview_)
        retiring_.push_back({preview_->runtime, 0, nullptr, 0});
    preview_ = nullptr;
    previewWanted_ = nullptr;
    wanted_.clear();
    wantedIds_.clear();
    auto all = std::move(retiring_);
    retiring_.clear();
    for (auto &entry : all)
        retireNow(entry.runtime);
    reaper_->waitIdle(timeoutSeconds);
}

// True while anything remains for `tick` to create, park, evict or retire.
bool RuntimePool::hasWork() const {
    return !retiring_.empty() || !warm_.empty() || !wanted_.empty() || preview_ || previewWanted_;
}

} // namespace dorv
