#include "SarvondelStudio/encoding/EncoderFrameSource.h"
#include "tests/SarvondelStudio/encoding/EncodingTestSupport.h"
#include "tests/SarvondelStudio/foundation/TestDataHome.h"

#include <gtest/gtest.h>

namespace dorv {
namespace {

using test::FakeProgram;

struct Renders {
    int calls = 0;
    bool fail = false;
    ScreenPlan last;
    EncoderFrameSource::Render fn() {
        return [this](const ScreenPlan &plan, const PixelBufferRef &) -> PixelBufferRef {
            ++calls;
            last = plan;
            if (fail)
                return nullptr;
            return PixelBuffer::create(PixelFormat::bgra, int(plan.width), int(plan.height));
        };
    }
};

TEST(EncoderFrameSourceTest, PassesScalesOnceAndResendsOnFailure) {
    auto program = std::make_shared<FakeProgram>(1280, 720);
    Renders renders;
    EXPECT_EQ(EncoderFrameSource::create(program, 1, 0, renders.fn())->width(), 2);
    auto source = EncoderFrameSource::create(program, 1280, 720, renders.fn());
    EXPECT_FALSE(source->isSubscribed());
    std::vector<std::pair<PixelBufferRef, std::int64_t>> got;
    SignalToken token = source->subscribe([&](const PixelBufferRef &p, std::int64_t i) { got.emplace_back(p, i); });
    EXPECT_TRUE(source->isSubscribed());
    auto same = program->picture(1280, 720, 1);
    program->emit(same, 4);
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got[0].first, same); // the encoder size already: passed on as it is
    EXPECT_EQ(got[0].second, 4);
    EXPECT_EQ(renders.calls, 0);

    auto big = program->picture(1920, 1080, 2);
    program->emit(big, 5);
    program->emit(big, 6); // the same picture again: scaled once
    ASSERT_EQ(got.size(), 3u);
    EXPECT_EQ(renders.calls, 1);
    EXPECT_EQ(got[1].first, got[2].first);
    EXPECT_EQ(got[1].first->width(), 1280);
    EXPECT_EQ(renders.last.draws.at(0).x1 - renders.last.draws.at(0).x0, 1280); // same aspect: fills the frame

    renders.fail = true;
    program->emit(program->picture(1920, 1080, 3), 7);
    ASSERT_EQ(got.size(), 4u);
    EXPECT_EQ(got[3].first, got[2].first); // the previous scaled picture again
    token.cancel();
    EXPECT_FALSE(source->isSubscribed());

    // Nothing scaled yet and the first render fails: nobody is called.
    auto fresh = EncoderFrameSource::create(program, 640, 360, renders.fn());
    int calls = 0;
    SignalToken t2 = fresh->subscribe([&](const PixelBufferRef &, std::int64_t) { ++calls; });
    program->emit(program->picture(1920, 1080, 4), 8);
    EXPECT_EQ(calls, 0);
    fresh->dispose();
    renders.fail = false;
    program->emit(program->picture(1920, 1080, 5), 9);
    EXPECT_EQ(calls, 0);
    EXPECT_EQ(program->handlerCount(), 0u);
}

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
    EXPECT_FALSE(d.exact);
    EXPECT_EQ(d.srcW, 1920);
}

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
    EXPECT_FALSE(scaler->liveSize());
    auto a = scaler->feeder(program, 1280, 720, -1);
    auto b = scaler->feeder(program, 1280, 720, -1);
    EXPECT_EQ(fed[0], fed[1]);
    EXPECT_EQ(scaler->users(), 2);
    EXPECT_EQ(scaler->liveSize(), std::make_pair(1280, 720));
    auto other = scaler->feeder(program, 640, 360, -1); // another size: a private source
    EXPECT_NE(fed[2], fed[0]);
    EXPECT_EQ(scaler->users(), 2);
    other->dispose();
    EXPECT_EQ(scaler->liveSize(), std::make_pair(1280, 720));
    a->dispose();
    EXPECT_EQ(scaler->users(), 1);
    EXPECT_EQ(program->handlerCount(), 1u);
    program->emit(program->picture(3840, 2160, 1), 1);
    EXPECT_EQ(renders.calls, 1); // one scaling for every encode of the size
    b->dispose();
    b->dispose();
    EXPECT_FALSE(scaler->liveSize());
    EXPECT_EQ(program->handlerCount(), 0u);
}

} // namespace
} // namespace dorv
