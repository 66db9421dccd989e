/*
 * These tests check EncoderFrameSource, which feeds an encoder from a FakeProgram. A picture
 * already at the encoder's size is passed on at once. A larger one is scaled through a Render
 * function and handed out one frame later, while the previous picture goes again in the meantime.
 * When a render fails, the last scaled picture is repeated. Each handed picture keeps the moment
 * of the upstream picture it shows. FakeProgram::emit calls its handlers on the emitting thread,
 * so every assertion can follow right after an emit. The last test checks that SharedEncoderScaler
 * gives all feeders of one size a single source.
 */
#include "SarvondelStudio/encoding/EncoderFrameSource.h"
#include "tests/SarvondelStudio/encoding/EncodingTestSupport.h"
#include "tests/SarvondelStudio/foundation/TestDataHome.h"

#include <gtest/gtest.h>

#include <cmath>
#include <map>
#include <thread>

namespace dorv {
namespace {

using test::FakeProgram;

struct Renders {
    int calls = 0;
    bool fail = false;
    ScreenPlan last;
    // Keyed by the raw pointer of each returned buffer, so a test can learn which emitted picture
    // a delivered scaled picture was made from.
    std::map<PixelBuffer *, PixelBufferRef> sourceOf; // each scaled picture's upstream picture
    EncoderFrameSource::Render fn() {
        return [this](const ScreenPlan &plan, const PixelBufferRef &picture) -> PixelBufferRef {
            ++calls;
            last = plan;
            if (fail)
                return nullptr;
            auto out = PixelBuffer::create(PixelFormat::bgra, int(plan.width), int(plan.height));
            sourceOf[out.get()] = picture;
            return out;
        };
    }
};

TEST(EncoderFrameSourceTest, PassesScalesOnceAndResendsOnFailure) {
    auto program = std::make_shared<FakeProgram>(1280, 720);
    Renders renders;
    // A 1 x 0 request is expected to report a width of 2, not the width it was asked for.
    EXPECT_EQ(EncoderFrameSource::create(program, 1, 0, renders.fn())->width(), 2);
    auto source = EncoderFrameSource::create(program, 1280, 720, renders.fn());
    EXPECT_FALSE(source->isSubscribed());
    std::vector<std::pair<PixelBufferRef, std::int64_t>> got;
    SignalToken token = source->subscribe([&](const PixelBufferRef &p, std::int64_t i) { got.emplace_back(p, i); });
    EXPECT_TRUE(source->isSubscribed());
    auto same = program->picture(1280, 720, 1);
    program->emit(same, 4);
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got[0].first, same); // the encoder size already: passed on as it is, at once
    EXPECT_EQ(got[0].second, 4);
    EXPECT_EQ(renders.calls, 0);

    // A scaled picture comes out at the next frame; meanwhile the previous picture goes again.
    auto big = program->picture(1920, 1080, 2);
    // Frame 5 starts the scaling of `big` and hands out `same` again. Frame 6 hands out the scaled
    // `big`. Frame 7 brings the same `big`, so the scaled result is reused rather than rendered
    // again, giving four deliveries and one render.
    program->emit(big, 5);
    program->emit(big, 6);
    program->emit(big, 7); // the same picture again: scaled once
    ASSERT_EQ(got.size(), 4u);
    EXPECT_EQ(renders.calls, 1);
    EXPECT_EQ(got[1].first, same);
    EXPECT_EQ(got[1].second, 5);
    EXPECT_EQ(renders.sourceOf[got[2].first.get()], big);
    EXPECT_EQ(got[2].second, 6);
    EXPECT_EQ(got[2].first, got[3].first);
    EXPECT_EQ(got[2].first->width(), 1280);
    // 1920 x 1080 and 1280 x 720 are both 16:9, so the single draw spans the whole 1280 width with
    // no bars.
    EXPECT_EQ(renders.last.draws.at(0).x1 - renders.last.draws.at(0).x0, 1280); // same aspect: fills the frame

    // While rendering fails, frames 8 and 9 each repeat the last good scaled picture rather than
    // delivering nothing.
    renders.fail = true;
    program->emit(program->picture(1920, 1080, 3), 8);
    program->emit(program->picture(1920, 1080, 4), 9);
    ASSERT_EQ(got.size(), 6u);
    EXPECT_EQ(got[4].first, got[2].first); // the previous scaled picture again
    EXPECT_EQ(got[5].first, got[2].first);
    // Cancelling the only subscription also ends the source's own subscription to the program.
    token.cancel();
    EXPECT_FALSE(source->isSubscribed());

    // Nothing scaled yet and the first render fails: nobody is called.
    auto fresh = EncoderFrameSource::create(program, 640, 360, renders.fn());
    int calls = 0;
    SignalToken t2 = fresh->subscribe([&](const PixelBufferRef &, std::int64_t) { ++calls; });
    // Rendering still fails here and this source has never scaled anything, so it has nothing to
    // repeat.
    program->emit(program->picture(1920, 1080, 4), 8);
    program->emit(program->picture(1920, 1080, 5), 9);
    EXPECT_EQ(calls, 0);
    // After dispose, even a successful render delivers nothing. Both sources have left the
    // program, so it has no handlers.
    fresh->dispose();
    renders.fail = false;
    program->emit(program->picture(1920, 1080, 5), 9);
    EXPECT_EQ(calls, 0);
    EXPECT_EQ(program->handlerCount(), 0u);
}

// Every picture here needs scaling, so each delivery carries the index of the frame that fetched
// it and shows the picture emitted one frame earlier.
TEST(EncoderFrameSourceTest, ScaledPicturesComeOneFrameLateAndNeverFromAnEarlierSubscription) {
    auto program = std::make_shared<FakeProgram>(3840, 2160);
    Renders renders;
    auto source = EncoderFrameSource::create(program, 1280, 720, renders.fn());
    std::vector<std::pair<PixelBufferRef, std::int64_t>> got;
    auto record = [&](const PixelBufferRef &p, std::int64_t i) { got.emplace_back(p, i); };
    SignalToken token = source->subscribe(record);
    std::vector<PixelBufferRef> sent;
    for (std::int64_t i = 10; i < 14; ++i) {
        sent.push_back(program->picture(1920, 1080, std::uint8_t(i)));
        program->emit(sent.back(), i);
    }
    // Four emits at indexes 10 to 13 give three deliveries, with indexes 11, 12 and 13, showing
    // sent[0], sent[1] and sent[2].
    ASSERT_EQ(got.size(), 3u); // the first frame hands out nothing
    for (std::size_t k = 0; k < got.size(); ++k) {
        EXPECT_EQ(got[k].second, std::int64_t(11 + k)) << "the index of the frame that fetched it";
        EXPECT_EQ(renders.sourceOf[got[k].first.get()], sent[k]);
    }

    // The last subscriber leaves with a picture begun; a later subscription starts afresh.
    token.cancel();
    got.clear();
    // The scaling of sent[3] that was begun at frame 13 must not reach this new subscription.
    token = source->subscribe(record);
    auto next = program->picture(1920, 1080, 20);
    program->emit(next, 30);
    EXPECT_TRUE(got.empty()) << "neither the begun picture nor an older one is handed out";
    program->emit(next, 31);
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(renders.sourceOf[got[0].first.get()], next);
}

// Trace: frame 1 hands out nothing. Frames 2 to 4 show the pictures of frames 1 to 3 with moments
// 100, 101 and 102. Frame 5 repeats big 3 with frame 4's moment, 103. Frames 6 and 7 pass `same`
// with their own moments. Frame 8 has no moment, so the result is NaN.
TEST(EncoderFrameSourceTest, EachPictureIsHandedOnWithTheMomentOfThePictureItShows) {
    // A scaled picture shows the upstream picture of the frame before (also when that one is handed again):
    // it keeps that one's moment. A picture of the encoder's size goes on with its own; an unknown moment
    // stays unknown.
    auto program = std::make_shared<FakeProgram>(1920, 1080);
    Renders renders;
    auto source = EncoderFrameSource::create(program, 1280, 720, renders.fn());
    std::vector<double> moments;
    SignalToken token =
        source->subscribe([&](const PixelBufferRef &, std::int64_t) { moments.push_back(source->pictureMoment()); });
    auto big = program->picture(1920, 1080, 1);
    program->emit(big, 1, 100);
    program->emit(program->picture(1920, 1080, 2), 2, 101);
    big = program->picture(1920, 1080, 3);
    program->emit(big, 3, 102);
    program->emit(big, 4, 103);
    program->emit(big, 5, 104);
    auto same = program->picture(1280, 720, 4);
    program->emit(same, 6, 105);
    program->emit(same, 7, 106);
    program->emit(same, 8);
    ASSERT_EQ(moments.size(), 7u);
    const std::vector<double> expected{100, 101, 102, 103, 105, 106};
    for (std::size_t i = 0; i < expected.size(); ++i)
        EXPECT_EQ(moments[i], expected[i]) << "picture " << i;
    EXPECT_TRUE(std::isnan(moments.back()));
}

// The real GPU path: a picture halved exactly, fetched at the next frame, reads back as the average of
// each 2 x 2 block.
TEST(EncoderFrameSourceTest, HalvesOnTheGpuAFrameLater) {
    // No Render is given, so create uses its own scaler. 128 x 72 to 64 x 36 is an exact halving,
    // and the expected output is a plain 2 x 2 box average.
    auto program = std::make_shared<FakeProgram>(128, 72);
    auto source = EncoderFrameSource::create(program, 64, 36);
    std::vector<std::pair<PixelBufferRef, std::int64_t>> got;
    SignalToken token = source->subscribe([&](const PixelBufferRef &p, std::int64_t i) { got.emplace_back(p, i); });
    // The channels follow different functions of x, y and seed, so neighbouring pixels and the two
    // frames all differ, and a wrong block or a swapped frame would show up.
    auto paint = [](int seed) {
        auto p = PixelBuffer::create(PixelFormat::bgra, 128, 72);
        for (int y = 0; y < 72; ++y)
            for (int x = 0; x < 128; ++x) {
                std::uint8_t *px = p->baseAddress() + std::size_t(y) * p->bytesPerRow() + std::size_t(x) * 4;
                px[0] = std::uint8_t((x * 37 + y * 11 + seed) % 256);
                px[1] = std::uint8_t((x * 5 + y * 71 + seed * 3) % 256);
                px[2] = std::uint8_t((x * y + seed) % 256);
                px[3] = 255;
            }
        return p;
    };
    auto first = paint(0), second = paint(100);
    // The emits come from a separate thread. The join comes before any check, so every delivery
    // has finished by then.
    std::thread producer([&] {
        program->emit(first, 1);
        program->emit(second, 2);
        program->emit(second, 3);
    });
    producer.join();
    ASSERT_EQ(got.size(), 2u);
    // first is handed out at index 2 and second at index 3. Index 1 delivers nothing.
    EXPECT_EQ(got[0].second, 2);
    EXPECT_EQ(got[1].second, 3);
    for (std::size_t k = 0; k < 2; ++k) {
        const PixelBuffer &in = k == 0 ? *first : *second;
        const PixelBuffer &out = *got[k].first;
        ASSERT_EQ(out.width(), 64);
        ASSERT_EQ(out.height(), 36);
        for (int y = 0; y < 36; ++y)
            for (int x = 0; x < 64; ++x)
                for (int c = 0; c < 4; ++c) {
                    auto at = [&](int px, int py) {
                        return int(in.baseAddress()[std::size_t(py) * in.bytesPerRow() + std::size_t(px) * 4 +
                                                    std::size_t(c)]);
                    };
                    double mean =
                        (at(2 * x, 2 * y) + at(2 * x + 1, 2 * y) + at(2 * x, 2 * y + 1) + at(2 * x + 1, 2 * y + 1)) /
                        4.0;
                    int value =
                        out.baseAddress()[std::size_t(y) * out.bytesPerRow() + std::size_t(x) * 4 + std::size_t(c)];
                    // One unit of tolerance allows for rounding of the averaged 8-bit value.
                    ASSERT_LE(std::abs(value - mean), 1.0)
                        << "frame " << k << " at " << x << "," << y << " channel " << c;
                }
    }
}

// 1920 x 1200 (16:10) into 1280 x 720 (16:9) fits the height. The scale is 720 / 1200 = 0.6, which
// gives a width of about 1152 and bars of about 64 on each side, kept even.
TEST(EncoderFrameSourceTest, LetterboxPlan) {
    auto program = std::make_shared<FakeProgram>(1920, 1200);
    auto source = EncoderFrameSource::create(program, 1280, 720);
    ScreenPlan plan = source->planFor(1920, 1200);
    ASSERT_EQ(plan.draws.size(), 1u);
    const SliceDraw &d = plan.draws[0];
    EXPECT_EQ(d.y0, 0);
    EXPECT_EQ(d.y1, 720);
    EXPECT_EQ((d.x1 - d.x0) % 2, 0);
    EXPECT_EQ(d.x0 % 2, 0);
    EXPECT_GT(d.x0, 0);
    EXPECT_NEAR(double(d.x0), double(1280 - d.x1), 2.0); // centred: bars left and right
    EXPECT_TRUE(plan.scaled);
    // The source is not an exact multiple of the target, so the draw is marked as not exact, and
    // it reads the full 1920 source width.
    EXPECT_FALSE(d.exact);
    EXPECT_EQ(d.srcW, 1920);
}

// The feeder callback stands in for an encoder. Each Sink subscribes to the source it is given,
// and disposing it cancels that subscription.
TEST(EncoderFrameSourceTest, SharedScalerSharesOneSourcePerSize) {
    auto program = std::make_shared<FakeProgram>(3840, 2160);
    Renders renders;
    std::vector<ComposedFrameSource *> fed;
    struct Sink : Disposable {
        explicit Sink(ComposedFrameSource &s) : token(s.subscribe([](const PixelBufferRef &, std::int64_t) {})) {}
        void dispose() override { token.cancel(); }
        SignalToken token;
    };
    auto scaler = SharedEncoderScaler::create(renders.fn(), [&](ComposedFrameSource &s, int) {
        fed.push_back(&s);
        return std::make_shared<Sink>(s);
    });
    // liveSize is empty while no shared source exists.
    EXPECT_FALSE(scaler->liveSize());
    auto a = scaler->feeder(program, 1280, 720, -1);
    auto b = scaler->feeder(program, 1280, 720, -1);
    EXPECT_EQ(fed[0], fed[1]);
    EXPECT_EQ(scaler->users(), 2);
    EXPECT_EQ(scaler->liveSize(), std::make_pair(1280, 720));
    // A second size gets its own source. users and liveSize count only the shared source of the
    // first size.
    auto other = scaler->feeder(program, 640, 360, -1); // another size: a private source
    EXPECT_NE(fed[2], fed[0]);
    EXPECT_EQ(scaler->users(), 2);
    other->dispose();
    EXPECT_EQ(scaler->liveSize(), std::make_pair(1280, 720));
    a->dispose();
    EXPECT_EQ(scaler->users(), 1);
    // Only the shared source, now held by `b`, is still subscribed to the program. The private 640
    // x 360 source has left it.
    EXPECT_EQ(program->handlerCount(), 1u);
    program->emit(program->picture(3840, 2160, 1), 1);
    EXPECT_EQ(renders.calls, 1); // one scaling for every encode of the size
    b->dispose();
    // A second dispose of the same feeder is expected to change nothing.
    b->dispose();
    EXPECT_FALSE(scaler->liveSize());
    EXPECT_EQ(program->handlerCount(), 0u);
}

} // namespace
} // namespace dorv
