#pragma once
#include "DorvCore/util/UnfairLock.h"
#include "SarvondelStudio/audio/MixerSource.h"

#include <memory>
#include <utility>
#include <vector>

namespace dorv {

class ClipAudio;

// The decks' sound as one stereo source of the audio mixer, plus the solo (pre-listen) mix collected on
// the side. The main thread says which feeds are on air, which are only monitored (read with every block
// so they keep pace, never heard) and which are soloed; the mixer thread pulls one block at a time and
// then takes the solo block. Feeds are compared by identity and apply their own gains when read; the
// source only sums.
//
// A feed that leaves every list is detached once (handed back to its own clock). It is never read again
// after that: when the mixer is inside a block that may still read it, the detach waits for the start of
// the next block, which no longer sees it.
class DeckAudioSource : public MixerSource {
public:
    using Feed = std::shared_ptr<ClipAudio>;
    using SoloFeed = std::pair<Feed, float>;

    DeckAudioSource();
    ~DeckAudioSource() override;
    DeckAudioSource(const DeckAudioSource &) = delete;
    DeckAudioSource &operator=(const DeckAudioSource &) = delete;

    // Main thread. A monitored feed that is also on air counts as on air only.
    void setDecoders(std::vector<Feed> onAir, std::vector<Feed> monitored);
    // Main thread. The same feeds with the same gains in the same order change nothing.
    void setSolo(std::vector<SoloFeed> solo);

    // Mixer thread: the sum of the on-air feeds (no limiting). Allocates nothing while `frames` stays
    // within the largest block asked for so far (480 frames from the start).
    void read(float *out, int frames) override;
    // Mixer thread: copies the solo mix of the last `read` into `dst` when that block had `frames` frames
    // and a solo list; true when copied. Consumes the block either way.
    bool takeSolo(float *dst, int frames) override;

    // Tests: the feeds in each list now.
    std::vector<Feed> onAirFeeds() const;
    std::vector<Feed> monitoredFeeds() const;
    std::vector<SoloFeed> soloFeeds() const;

private:
    struct Lists {
        std::vector<Feed> decoders;
        std::vector<Feed> monitored;
        std::vector<SoloFeed> solo;
        std::vector<Feed> all() const;
    };

    // Swaps the lists under the lock and detaches what left them, now or at the next block.
    void replace(std::shared_ptr<const Lists> next);

    mutable UnfairLock lock_;
    std::shared_ptr<const Lists> lists_;
    bool reading_ = false;            // a block is being mixed from a snapshot taken under `lock_`
    std::vector<Feed> pendingDetach_; // left every list while a block was being mixed

    // Mixer thread only.
    std::vector<float> tmp_;
    std::vector<float> soloBlock_;
    std::vector<Feed> detachNow_;
    int soloFrames_ = 0;
};

} // namespace dorv
