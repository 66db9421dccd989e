/*
 * Checks how DeckAudioSource mixes its feeds. Feeds on air are summed into the output, monitored
 * feeds are read but not heard, and soloed feeds are mixed into a separate solo block that
 * takeSolo hands out. It also checks that a feed is detached only after it has left every list and
 * any block still reading it has ended. FakeFeed stands in for a ClipAudio that plays a constant
 * value and counts its reads and detaches. It can also stop inside read so a test can hold a block
 * in flight on another thread while the main thread changes the lists.
 */
#include "SarvondelStudio/switcher/DeckAudioSource.h"

#include "SarvondelStudio/render/LayerVideoSource.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <future>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

namespace dorv {
namespace {

using namespace std::chrono_literals;

// A feed that plays a constant sample value and records how it is used.
class FakeFeed : public ClipAudio {
public:
    explicit FakeFeed(float value, float gain = 1.0f) : value_(value), gain_(gain) {}

    float gain() const override { return gain_; }
    void setGain(float gain) override { gain_ = gain; }
    float peak() const override { return value_; }
    // out is overwritten with value*gain, while solo is added to with value*soloGain, so several
    // soloed feeds sum. Example: 0.1 with gain 0.5 writes 0.05.
    int read(float *out, int frames, float *solo, float soloGain) override {
        if (blockReads) {
            std::unique_lock hold(gate_);
            inside_ = true;
            changed_.notify_all();
            // released_ stays true, so after release every later blocking read passes straight
            // through.
            changed_.wait(hold, [&] { return released_; });
        }
        ++reads;
        // Counts reads after any detach.
        if (detaches > 0)
            ++readsAfterDetach;
        for (int i = 0; i < 2 * frames; ++i) {
            out[i] = value_ * gain_;
            if (solo)
                solo[i] += value_ * soloGain;
        }
        return 2 * frames;
    }
    void detach() override { ++detaches; }

    // A read waits in `read` until `release`.
    bool waitInside(std::chrono::milliseconds limit) {
        std::unique_lock hold(gate_);
        return changed_.wait_for(hold, limit, [&] { return inside_; });
    }
    void release() {
        std::lock_guard hold(gate_);
        released_ = true;
        changed_.notify_all();
    }

    // Atomic because read runs on the mixer thread while the test thread reads the counts.
    std::atomic<bool> blockReads{false};
    std::atomic<int> reads{0};
    std::atomic<int> detaches{0};
    std::atomic<int> readsAfterDetach{0};

private:
    float value_;
    float gain_;
    std::mutex gate_;
    std::condition_variable changed_;
    bool inside_ = false;
    bool released_ = false;
};

std::shared_ptr<FakeFeed> feed(float value, float gain = 1.0f) {
    return std::make_shared<FakeFeed>(value, gain);
}

// One 480-frame block: the output and, when there was one, the solo block (empty otherwise).
struct Block {
    std::vector<float> out;
    std::vector<float> solo;
};

Block mix(DeckAudioSource &source, int frames = 480) {
    // Both buffers start at 9.0, so any sample the source leaves unwritten shows up. The solo
    // buffer is cleared when takeSolo reports no block.
    Block block{std::vector<float>(2 * std::size_t(frames), 9.0f), std::vector<float>(2 * std::size_t(frames), 9.0f)};
    source.read(block.out.data(), frames);
    if (!source.takeSolo(block.solo.data(), frames))
        block.solo.clear();
    return block;
}

void expectAll(const std::vector<float> &values, float expected, const char *what) {
    // An empty vector would pass the loop, so it fails here first.
    ASSERT_FALSE(values.empty()) << what;
    for (float v : values)
        ASSERT_FLOAT_EQ(v, expected) << what;
}

TEST(DeckAudioSourceTest, SumsOnAirFeedsAndCollectsTheSoloMix) {
    struct Case {
        const char *name;
        // Which of the three feeds (0.1, 0.2, 0.4; each with gain 0.5) go where, and the solo gains.
        std::vector<int> onAir, monitored;
        std::vector<std::pair<int, float>> solo;
        // Example: "two on air" gives 0.1*0.5 + 0.2*0.5 = 0.15. The solo block uses the solo gain
        // and not the feed's gain: 0.4*0.8 = 0.32.
        float out;                       // expected output sample
        std::optional<float> soloSample; // expected solo sample; none: no solo block
        std::vector<int> reads;          // reads per feed after one block
    };
    const Case cases[] = {
        {"nothing", {}, {}, {}, 0.0f, std::nullopt, {0, 0, 0}},
        {"two on air", {0, 1}, {}, {}, 0.15f, std::nullopt, {1, 1, 0}},
        {"monitored is read, not heard", {0}, {2}, {}, 0.05f, std::nullopt, {1, 0, 1}},
        {"monitored soloed reaches only the solo block", {0}, {2}, {{2, 0.8f}}, 0.05f, 0.32f, {1, 0, 1}},
        {"on air and monitored is read once, as on air", {1}, {1}, {}, 0.1f, std::nullopt, {0, 1, 0}},
        {"solo-only feed is read for the solo block", {0}, {}, {{1, 1.0f}}, 0.05f, 0.2f, {1, 1, 0}},
        {"solo gain 0 is not read", {0}, {}, {{1, 0.0f}}, 0.05f, 0.0f, {1, 0, 0}},
        {"soloed on-air feed is heard and soloed", {2}, {}, {{2, 0.5f}}, 0.2f, 0.2f, {0, 0, 1}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<std::shared_ptr<FakeFeed>> feeds{feed(0.1f, 0.5f), feed(0.2f, 0.5f), feed(0.4f, 0.5f)};
        DeckAudioSource source;
        std::vector<DeckAudioSource::Feed> onAir, monitored;
        std::vector<DeckAudioSource::SoloFeed> solo;
        for (int i : c.onAir)
            onAir.push_back(feeds[std::size_t(i)]);
        for (int i : c.monitored)
            monitored.push_back(feeds[std::size_t(i)]);
        for (auto [i, g] : c.solo)
            solo.emplace_back(feeds[std::size_t(i)], g);
        source.setDecoders(onAir, monitored);
        source.setSolo(solo);
        Block block = mix(source);
        expectAll(block.out, c.out, "output");
        if (c.soloSample)
            expectAll(block.solo, *c.soloSample, "solo");
        else
            EXPECT_TRUE(block.solo.empty());
        // Each feed is read at most once per block, even when it is in several lists.
        for (std::size_t i = 0; i < feeds.size(); ++i)
            EXPECT_EQ(feeds[i]->reads, c.reads[i]) << "feed " << i;
    }
}

TEST(DeckAudioSourceTest, TakeSoloHandsOutEachBlockOnceAndOnlyAtItsSize) {
    auto a = feed(0.25f);
    DeckAudioSource source;
    source.setSolo({{a, 1.0f}});
    std::vector<float> out(960), solo(2000, 9.0f);
    // The first block's solo is never taken, and asking for it at 240 frames is refused.
    source.read(out.data(), 480);
    EXPECT_FALSE(source.takeSolo(solo.data(), 240)) << "another size";
    source.read(out.data(), 480);
    EXPECT_TRUE(source.takeSolo(solo.data(), 480));
    // 480 stereo frames fill samples 0 to 959.
    EXPECT_FLOAT_EQ(solo[959], 0.25f);
    EXPECT_FLOAT_EQ(solo[960], 9.0f) << "nothing written past the block";
    EXPECT_FALSE(source.takeSolo(solo.data(), 480)) << "already taken";
}

TEST(DeckAudioSourceTest, LargerBlocksGrowTheBuffersAndStayCorrect) {
    auto a = feed(0.5f);
    DeckAudioSource source;
    source.setDecoders({a}, {});
    source.setSolo({{a, 2.0f}});
    // Both blocks of 1000 frames are larger than 480; the expected output is 0.5 and the solo
    // 0.5*2.0 = 1.0.
    for (int frames : {1000, 480, 1000}) {
        SCOPED_TRACE(frames);
        Block block = mix(source, frames);
        ASSERT_EQ(block.out.size(), 2 * std::size_t(frames));
        expectAll(block.out, 0.5f, "output");
        expectAll(block.solo, 1.0f, "solo");
    }
}

TEST(DeckAudioSourceTest, FeedsAreDetachedOnceWhenTheyLeaveEveryList) {
    auto previewFeed = feed(0.1f), programFeed = feed(0.2f), soloed = feed(0.3f);
    DeckAudioSource source;
    source.setDecoders({programFeed}, {previewFeed});
    source.setSolo({{soloed, 1.0f}});

    // A take: the preview's feed goes on air, the program's moves to the monitored list.
    source.setDecoders({previewFeed}, {programFeed});
    EXPECT_EQ(previewFeed->detaches + programFeed->detaches, 0);

    // The same solo list again changes nothing; a new gain does, without detaching the feed.
    source.setSolo({{soloed, 1.0f}});
    source.setSolo({{soloed, 0.5f}});
    EXPECT_EQ(soloed->detaches, 0);

    // The old program leaves every list; the soloed feed stays while it is soloed.
    source.setDecoders({previewFeed}, {});
    // The same lists a second time do not detach the feed again.
    source.setDecoders({previewFeed}, {});
    EXPECT_EQ(programFeed->detaches, 1);
    source.setSolo({});
    EXPECT_EQ(soloed->detaches, 1);
    EXPECT_EQ(previewFeed->detaches, 0);
}

TEST(DeckAudioSourceTest, AFeedRemovedDuringABlockIsDetachedAfterItsLastRead) {
    auto a = feed(0.5f);
    DeckAudioSource source;
    source.setDecoders({a}, {});
    a->blockReads = true;

    std::vector<float> out(960);
    // The mixer runs on its own thread and stops inside a's read until release.
    auto mixer = std::async(std::launch::async, [&] { source.read(out.data(), 480); });
    ASSERT_TRUE(a->waitInside(10s));

    // The main thread changes the lists while the mixer is inside the feed's read: it must not wait
    // for the mixer, and must not detach a feed the mixer is still reading.
    auto main = std::async(std::launch::async, [&] { source.setDecoders({}, {}); });
    ASSERT_EQ(main.wait_for(10s), std::future_status::ready) << "setDecoders waited for the mixer";
    EXPECT_EQ(a->detaches, 0);

    a->release();
    ASSERT_EQ(mixer.wait_for(10s), std::future_status::ready);
    EXPECT_FLOAT_EQ(out[0], 0.5f) << "the block in flight still had the feed";

    a->blockReads = false;
    // The first block after the removal detaches a, without reading it, and mixes silence.
    source.read(out.data(), 480);
    EXPECT_EQ(a->detaches, 1);
    EXPECT_FLOAT_EQ(out[0], 0.0f);
    source.read(out.data(), 480);
    EXPECT_EQ(a->detaches, 1);
    EXPECT_EQ(a->readsAfterDetach, 0);
    EXPECT_EQ(a->reads, 1);
}

TEST(DeckAudioSourceTest, AFeedPutBackBeforeTheNextBlockIsNotDetached) {
    auto a = feed(0.5f);
    DeckAudioSource source;
    source.setDecoders({a}, {});
    a->blockReads = true;
    std::vector<float> out(960);
    auto mixer = std::async(std::launch::async, [&] { source.read(out.data(), 480); });
    ASSERT_TRUE(a->waitInside(10s));
    // a is removed and then put back as monitored while the block that reads it is still in
    // flight.
    source.setDecoders({}, {});
    source.setDecoders({}, {a});
    a->release();
    ASSERT_EQ(mixer.wait_for(10s), std::future_status::ready);
    a->blockReads = false;
    source.read(out.data(), 480);
    EXPECT_EQ(a->detaches, 0);
    EXPECT_EQ(source.monitoredFeeds().size(), 1u);
}

} // namespace
} // namespace dorv
