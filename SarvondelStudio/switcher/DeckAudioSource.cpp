/*
 * Keeps the main thread's feed lists as one immutable snapshot behind `lock_` that is replaced
 * whole on each change, so the mixer thread's `read` can hold a snapshot for a block without
 * locking while it mixes. `setDecoders` and `setSolo` each build a new Lists from their own
 * argument plus the other's current part, and `replace` works out which feeds left the union. It
 * detaches them at once, or defers them to `pendingDetach_` while `reading_` is set. `read` first
 * detaches the deferred feeds, then sums the on-air feeds into `out` and gathers the solo mix in
 * `soloBlock_`, which `takeSolo` hands on once.
 */
#include "SarvondelStudio/switcher/DeckAudioSource.h"

#include "SarvondelStudio/render/LayerVideoSource.h"

#include <algorithm>
#include <cstring>

namespace dorv {

namespace {

// Feed is a shared_ptr, so == matches the same ClipAudio object, not equal content.
bool contains(const std::vector<DeckAudioSource::Feed> &list, const DeckAudioSource::Feed &feed) {
    return std::find(list.begin(), list.end(), feed) != list.end();
}

// The solo gain of `feed`: the first entry that names it, else none.
const DeckAudioSource::SoloFeed *soloEntry(const std::vector<DeckAudioSource::SoloFeed> &solo,
                                           const DeckAudioSource::Feed &feed) {
    for (const auto &entry : solo)
        if (entry.first == feed)
            return &entry;
    return nullptr;
}

constexpr std::size_t initialValues = 960; // 480 stereo frames

} // namespace

// decoders and monitored are appended as they are (setDecoders keeps them disjoint); solo feeds
// are added only when not already present. replace compares these unions before and after a
// change.
std::vector<DeckAudioSource::Feed> DeckAudioSource::Lists::all() const {
    std::vector<Feed> feeds = decoders;
    feeds.insert(feeds.end(), monitored.begin(), monitored.end());
    for (const auto &entry : solo)
        if (!contains(feeds, entry.first))
            feeds.push_back(entry.first);
    return feeds;
}

DeckAudioSource::DeckAudioSource()
    : lists_(std::make_shared<const Lists>()), tmp_(initialValues, 0.0f), soloBlock_(initialValues, 0.0f) {}

DeckAudioSource::~DeckAudioSource() = default;

void DeckAudioSource::setDecoders(std::vector<Feed> onAir, std::vector<Feed> monitored) {
    // Drops monitored feeds already on air, so no feed is pulled twice per block: onAir {A} with
    // monitored {A, B} leaves monitored {B}.
    std::erase_if(monitored, [&](const Feed &feed) { return contains(onAir, feed); });
    auto next = std::make_shared<Lists>();
    next->decoders = std::move(onAir);
    next->monitored = std::move(monitored);
    // Keeps the current solo list, so changing the decoders never changes the solo.
    lock_.withLock([&] { next->solo = lists_->solo; });
    replace(std::move(next));
}

void DeckAudioSource::setSolo(std::vector<SoloFeed> solo) {
    // Pairs compare pointer identity and gain, and vectors compare order, so an identical list
    // causes no swap and no detach pass.
    bool same = lock_.withLock([&] { return lists_->solo == solo; });
    if (same)
        return;
    auto next = std::make_shared<Lists>();
    lock_.withLock([&] {
        next->decoders = lists_->decoders;
        next->monitored = lists_->monitored;
    });
    next->solo = std::move(solo);
    replace(std::move(next));
}

void DeckAudioSource::replace(std::shared_ptr<const Lists> next) {
    // Both setters run on the main thread only, so nothing else replaces the lists between the copy
    // above and the swap here.
    std::vector<Feed> after = next->all();
    // Deduplicated because the old union may name a feed more than once; a feed in both the old
    // and the new union stays attached.
    std::vector<Feed> removed;
    lock_.withLock([&] {
        for (const auto &feed : lists_->all())
            if (!contains(after, feed) && !contains(removed, feed))
                removed.push_back(feed);
        // A feed deferred earlier that is back in the new lists must not be detached at the next
        // block.
        std::erase_if(pendingDetach_, [&](const Feed &feed) { return contains(after, feed); });
        lists_ = std::move(next);
        if (reading_) {
            // The block being mixed may still read them: the next block detaches them.
            for (auto &feed : removed)
                if (!contains(pendingDetach_, feed))
                    pendingDetach_.push_back(std::move(feed));
            removed.clear();
        }
    });
    // Detaching happens outside the lock; only feeds that left while no block was being mixed
    // remain here.
    for (const auto &feed : removed)
        feed->detach();
}

void DeckAudioSource::read(float *out, int frames) {
    if (frames < 1)
        return;
    // Interleaved stereo, two floats per frame: 480 frames give 960 floats, the initial capacity.
    const std::size_t n = 2 * std::size_t(frames);
    std::memset(out, 0, n * sizeof(float));
    // The buffers only grow; a larger block reallocates once, and smaller ones reuse the space.
    if (tmp_.size() < n) {
        tmp_.assign(n, 0.0f);
        soloBlock_.assign(n, 0.0f);
    }
    std::memset(soloBlock_.data(), 0, n * sizeof(float));

    std::shared_ptr<const Lists> lists;
    // The snapshot, the reading flag and the hand-over of deferred feeds happen in one locked
    // step, so any replace after this point defers its removals to the next block.
    lock_.withLock([&] {
        lists = lists_;
        reading_ = true;
        detachNow_.swap(pendingDetach_);
    });
    // Whatever waits here left the lists while the previous block was mixed; this block no longer
    // sees it.
    for (const auto &feed : detachNow_)
        feed->detach();
    detachNow_.clear();

    float *tmp = tmp_.data();
    float *soloBlock = soloBlock_.data();
    // A feed gets its listed solo gain; only a positive gain passes soloBlock for it to add into,
    // otherwise null. The feed's own block lands in tmp.
    auto pull = [&](const Feed &feed) {
        const SoloFeed *entry = soloEntry(lists->solo, feed);
        float gain = entry ? entry->second : 0.0f;
        feed->read(tmp, frames, gain > 0 ? soloBlock : nullptr, gain);
    };
    for (const auto &feed : lists->decoders) {
        pull(feed);
        for (std::size_t i = 0; i < n; ++i)
            out[i] += tmp[i];
    }
    // Monitored feeds are read so they keep pace; their tmp output is discarded.
    for (const auto &feed : lists->monitored)
        pull(feed);
    // Feeds that are only soloed are read here for the solo block alone; soloed feeds in the other
    // lists were already given their gain in pull.
    for (const auto &[feed, gain] : lists->solo) {
        if (!(gain > 0) || contains(lists->decoders, feed) || contains(lists->monitored, feed))
            continue;
        feed->read(tmp, frames, soloBlock, gain);
    }
    // Marks the solo block as ready for takeSolo with this block's size, or as absent when nothing
    // is soloed.
    soloFrames_ = lists->solo.empty() ? 0 : frames;
    lock_.withLock([&] { reading_ = false; });
}

bool DeckAudioSource::takeSolo(float *dst, int frames) {
    // A size mismatch, such as a 480-frame read followed by takeSolo for 512 frames, copies
    // nothing but still clears soloFrames_.
    bool match = frames == soloFrames_;
    if (match && frames > 0)
        std::memcpy(dst, soloBlock_.data(), 2 * std::size_t(frames) * sizeof(float));
    soloFrames_ = 0;
    return match;
}

std::vector<DeckAudioSource::Feed> DeckAudioSource::onAirFeeds() const {
    return lock_.withLock([&] { return lists_->decoders; });
}

std::vector<DeckAudioSource::Feed> DeckAudioSource::monitoredFeeds() const {
    return lock_.withLock([&] { return lists_->monitored; });
}

std::vector<DeckAudioSource::SoloFeed> DeckAudioSource::soloFeeds() const {
    return lock_.withLock([&] { return lists_->solo; });
}

} // namespace dorv
