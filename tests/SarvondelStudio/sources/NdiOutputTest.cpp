/*
 * Tests the NDI output side against the fake NDI library that the test support loads: the static
 * rate, timecode and size rules, the sender's frame slots, failover and closing, and an output
 * screen that subscribes to a frame source and sends the program so that an NdiReceiver on the
 * same fake network gets it back. The fake exposes query functions by symbol name through
 * test::fakeNdi, which the tests use to read what the last send carried. ManualSource lets a test
 * push pictures by hand, while one test drives a real ProgramCompositor instead. Log expectations
 * read the shared ndi.log and search it by each test's own sender name.
 */
#include "DorvCore/model/CompositeCanvas.h"
#include "SarvondelStudio/cards/ScreenTestCard.h"
#include "SarvondelStudio/outputs/NdiOutputScreen.h"
#include "SarvondelStudio/outputs/NdiSender.h"
#include "SarvondelStudio/render/FrameSlot.h"
#include "SarvondelStudio/render/LayerInput.h"
#include "SarvondelStudio/render/PixelConverter.h"
#include "SarvondelStudio/render/ProgramCompositor.h"
#include "SarvondelStudio/sources/NdiReceiver.h"
#include "tests/SarvondelStudio/sources/SourcesTestSupport.h"

#include <gtest/gtest.h>

#include <cstring>
#include <mutex>
#include <set>

namespace dorv {
namespace {

using Sent = std::int64_t (*)(const char *, std::int64_t *, int *, int *, std::uint32_t *, int *);
using Failover = const char *(*)(const char *);

// What the fake reports for a sender's last frame; every query overwrites all fields, and count is
// the number of frames the sender has sent so far.
struct LastSent {
    std::int64_t count = -1, timecode = 0;
    int rateN = 0, rateD = 0, width = 0;
    std::uint32_t code = 0;
};

// Looks up the fake's fakendi_sent query, which fills the timecode, rate, FourCC and width
// out-parameters for the named sender and returns its frame count.
LastSent lastSent(const char *sender) {
    LastSent s;
    s.count = test::fakeNdi<Sent>("fakendi_sent")(sender, &s.timecode, &s.rateN, &s.rateD, &s.code, &s.width);
    return s;
}

TEST(NdiSender, RatesTimecodesSlotsAndClosing) {
    struct Case {
        double fps;
        std::int32_t n, d;
    } cases[] = {{30, 30000, 1000}, {29.97, 30000, 1001}, {59.94, 60000, 1001}, {23.976, 24000, 1001},
                 {25, 25000, 1000}, {0.5, 1000, 1000},    {300, 240000, 1000},  {30.004, 30000, 1000}};
    // Expected rates: integer rates become N×1000/1000, the rates 29.97, 59.94 and 23.976 become
    // N/1001, 0.5 is raised to 1000/1000, 300 is lowered to 240000/1000, and 30.004 snaps to
    // 30000/1000.
    for (const auto &c : cases)
        EXPECT_EQ(NdiSender::frameRate(c.fps), std::pair(c.n, c.d)) << c.fps;
    // Timecodes are in 100 ns units: frame 90 at 30000/1001 starts at 90 × 1001 / 30000 = 3.003 s,
    // that is 30 030 000; at 25000/1000 it is 3.6 s, that is 36 000 000.
    EXPECT_EQ(NdiSender::timecode(90, 30000, 1001), 30030000);
    EXPECT_EQ(NdiSender::timecode(90, 25000, 1000), 36000000);

    auto sender = NdiSender::create("Slots");
    std::vector<std::uint8_t> small(4 * 4 * 4, 0x11), large(8 * 8 * 4, 0x22);
    // Frames 0 and 2 carry the 4×4 picture and frame 1 the 8×8 one; the capacities below show
    // frames 0 and 2 sharing slot 0 while frame 1 goes to slot 1.
    EXPECT_TRUE(sender->sendCopy(small.data(), 4, 4, 0, 30));
    EXPECT_TRUE(sender->sendCopy(large.data(), 8, 8, 1, 30));
    EXPECT_TRUE(sender->sendCopy(small.data(), 4, 4, 2, 30));
    EXPECT_EQ(sender->slotCapacity(0), large.size() / 4); // the small picture's size, never shrunk
    EXPECT_EQ(sender->slotCapacity(1), large.size());
    // A zero width is refused and not counted, so the count below stays at 3.
    EXPECT_FALSE(sender->sendCopy(small.data(), 0, 4, 3, 30));
    LastSent s = lastSent("Slots");
    EXPECT_EQ(s.count, 3);
    // Copies sent from memory are labelled BGRX.
    EXPECT_EQ(s.code, sources::ndi::fourCC("BGRX"));

    // The fake reports the failover as name and address joined by a bar, with an empty address for
    // nullopt; clearing both leaves an empty text.
    sender->setFailover(std::string("PARTNER (Program)"), std::nullopt);
    EXPECT_STREQ(test::fakeNdi<Failover>("fakendi_failover")("Slots"), "PARTNER (Program)|");
    sender->setFailover(std::nullopt, std::nullopt);
    EXPECT_STREQ(test::fakeNdi<Failover>("fakendi_failover")("Slots"), "");
    // Closing twice must log the close only once, with the frame count, and a closed sender
    // refuses further frames.
    sender->close();
    sender->close();
    EXPECT_EQ(sender->connections(), 0);
    EXPECT_FALSE(sender->sendCopy(small.data(), 4, 4, 4, 30));
    std::string log = test::logText("ndi.log");
    EXPECT_NE(log.find("sender created: Slots"), std::string::npos);
    auto closed = log.find("sender closed: Slots (3 frames)");
    ASSERT_NE(closed, std::string::npos);
    EXPECT_EQ(log.find("sender closed: Slots", closed + 1), std::string::npos);
}

// A compositor stand-in whose pictures the test hands out.
class ManualSource : public ComposedFrameSource {
public:
    // Stores the handler under a fresh id; the returned token removes exactly that id, so
    // cancelling one subscription leaves the others. The token captures this, so the source must
    // outlive its tokens.
    SignalToken subscribe(Handler handler) override {
        std::lock_guard hold(mutex_);
        int id = ++next_;
        handlers_.push_back({id, std::move(handler)});
        return SignalToken([this, id] {
            std::lock_guard hold(mutex_);
            std::erase_if(handlers_, [&](const auto &h) { return h.first == id; });
        });
    }
    // Copies the handlers under the lock and calls them after releasing it, so a handler that
    // subscribes or cancels during delivery does not block on mutex_.
    void push(const PixelBufferRef &picture, std::int64_t index) {
        std::vector<Handler> copy;
        {
            std::lock_guard hold(mutex_);
            for (auto &h : handlers_)
                copy.push_back(h.second);
        }
        for (auto &h : copy)
            h(picture, index);
    }
    // Lets tests check that switching sources subscribes and unsubscribes exactly once.
    int subscribers() {
        std::lock_guard hold(mutex_);
        return int(handlers_.size());
    }

private:
    std::mutex mutex_;
    int next_ = 0;
    // Pairs of subscription id and handler; next_ only grows, so ids are not reused.
    std::vector<std::pair<int, Handler>> handlers_;
};

// Left half red, right half blue.
PixelBufferRef halves(int w, int h) {
    auto buffer = PixelBuffer::create(PixelFormat::bgra, w, h);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            std::uint8_t *p = buffer->baseAddress() + buffer->bytesPerRow() * std::size_t(y) + std::size_t(x) * 4;
            bool left = x < w / 2;
            // Bytes are in BGRA order: the left half gets blue 0 and red 255, the right half blue
            // 255 and red 0; for w = 128 the split is at x = 64.
            p[0] = left ? 0 : 255, p[1] = 0, p[2] = left ? 255 : 0, p[3] = 255;
        }
    return buffer;
}

// Returns blue, green, red of one BGRA pixel, so index 2 is red and index 0 is blue.
std::array<int, 3> bgrAt(const PixelBufferRef &bgra, int x, int y) {
    const std::uint8_t *p = bgra->baseAddress() + bgra->bytesPerRow() * std::size_t(y) + std::size_t(x) * 4;
    return {p[0], p[1], p[2]};
}

// Width is rounded down to even while height is kept, and both lie between 2 and 16384: 1921×1081
// gives 1920×1081, 1×0 gives 2×2, 3×3 gives 2×3.
TEST(NdiOutputScreen, SizeRule) {
    EXPECT_EQ(NdiOutputScreen::limitSize(1921, 1081), std::pair(1920, 1081));
    EXPECT_EQ(NdiOutputScreen::limitSize(1, 0), std::pair(2, 2));
    EXPECT_EQ(NdiOutputScreen::limitSize(20000, 20000), std::pair(16384, 16384));
    EXPECT_EQ(NdiOutputScreen::limitSize(3, 3), std::pair(2, 3));
}

// The program sent by an output screen and received by an NDI layer of another input, on both paths.
TEST(NdiOutputScreen, TheProgramMakesTheRoundTrip) {
    // Runs once on the GPU path, which sends UYVY, and once on the CPU path, which sends BGRX;
    // each run uses its own sender name so the receiver and the fake's queries do not see the
    // other run's sender.
    for (bool gpu : {true, false}) {
        SCOPED_TRACE(gpu ? "GPU" : "CPU");
        std::string name = gpu ? "Program" : "ProgramCpu";
        auto source = std::make_shared<ManualSource>();
        auto screen = NdiOutputScreen::make(
            name, source, [] { return 29.97; }, false, 64, 32, nullptr);
        screen->setGpuAllowed(gpu);
        // The receiver asks for the name the fake lists for the sender, the host followed by the
        // sender name in brackets.
        sources::NdiReceiver receiver("HOST (" + name + ")");
        receiver.setReceiveAudio(false);
        receiver.start();
        // The 128×64 input is larger than the 64×32 output, so the sent width of 64 shows the
        // screen scaled it.
        PixelBufferRef picture = halves(128, 64);
        std::int64_t index = 80;
        // Pushes indexes 80 to 89 once each, then repeats 90 until the receiver has at least one
        // frame.
        ASSERT_TRUE(test::waitUntil([&] {
            source->push(picture, index < 90 ? index++ : index);
            return receiver.framesReceived() >= 1 && index >= 90;
        }));
        // Frame 90 at 30000/1001 must carry timecode 30 030 000, showing that the pushed index
        // becomes the sent timecode.
        source->push(picture, 90);
        ASSERT_TRUE(test::waitUntil([&] { return lastSent(name.c_str()).timecode == 30030000; }))
            << lastSent(name.c_str()).count << " " << lastSent(name.c_str()).timecode;
        LastSent s = lastSent(name.c_str());
        EXPECT_EQ(s.rateN, 30000);
        EXPECT_EQ(s.rateD, 1001);
        EXPECT_EQ(s.width, 64);
        EXPECT_EQ(s.code, sources::ndi::fourCC(gpu ? "UYVY" : "BGRX"));
        EXPECT_TRUE(test::waitUntil([&] { return screen->connections() == 1; }));
        EXPECT_NEAR(receiver.frameRate(), 29.97, 0.01);
        auto frame = receiver.frame()->read();
        ASSERT_TRUE(frame && frame->buffer);
        auto bgra = PixelConverter::shared().toBGRA(*frame->buffer, frame->width, frame->height);
        // x = 8 lies in the red half and x = 56 in the blue half of the 64-wide frame; the
        // tolerance of 30 allows for colour conversion.
        auto left = bgrAt(bgra, 8, 16), right = bgrAt(bgra, 56, 16);
        EXPECT_NEAR(left[2], 255, 30);
        EXPECT_NEAR(left[0], 0, 30);
        EXPECT_NEAR(right[0], 255, 30);
        EXPECT_NEAR(right[2], 0, 30);
        EXPECT_FALSE(screen->error());

        // A test card in place of the picture: its bar moves from frame to frame.
        TestCardSpec spec;
        spec.width = 64;
        spec.height = 32;
        spec.label = "NDI";
        auto card = ScreenTestCard::render(spec);
        ASSERT_TRUE(card);
        screen->setTestCard(card);
        // The input picture stays the same: the received pictures differ only by the moving bar.
        std::set<std::string> pictures;
        // Each round pushes the same picture, sleeps 50 ms through an inner wait that never
        // succeeds, and records the received frame's raw bytes; four distinct byte strings show
        // the test card is being sent and changes.
        test::waitUntil([&] {
            source->push(picture, ++index);
            test::waitUntil([] { return false; }, 0.05);
            if (auto f = receiver.frame()->read(); f && f->buffer)
                pictures.insert(std::string(reinterpret_cast<const char *>(f->buffer->baseAddress()),
                                            f->buffer->bytesPerRow() * std::size_t(f->height)));
            return pictures.size() >= 4;
        });
        EXPECT_GE(pictures.size(), 4u);
        // Disposing twice must be harmless and leave no connections.
        screen->dispose();
        screen->dispose();
        EXPECT_EQ(screen->connections(), 0);
        receiver.dispose();
    }
}

// The loop through a real program compositor at 29.97 fps: the receiver of another input shows the
// program, the frames carry the program's rate and index, and the sender counts its receiver.
TEST(NdiOutputScreen, AProgramCompositorFeedsTheNetwork) {
    // The slot holds a 64×36 red-and-blue picture that the compositor draws as its only layer.
    auto slot = std::make_shared<FrameSlot>();
    slot->write(halves(64, 36), false);
    auto program = std::make_shared<ProgramCompositor>(
        [](int w, int h) {
            return std::pair{w / 30, h / 30};
        },
        30000.0 / 1001);
    // When called, adds one layer covering the whole current canvas, drawn from the slot.
    program->source = [slot](std::vector<LayerInput> &layers) {
        LayerInput input;
        input.layer.x = input.layer.y = 0;
        input.layer.width = double(CompositeCanvas::current().width);
        input.layer.height = double(CompositeCanvas::current().height);
        input.frame = slot;
        layers.push_back(input);
        return 0.0;
    };
    program->start();
    // This overload takes no rate function, and the test expects the compositor's 30000/1001 rate
    // on the wire.
    auto screen = NdiOutputScreen::make("Loop", program, true, 64, 36, nullptr);
    sources::NdiReceiver receiver("HOST (Loop)");
    receiver.setReceiveAudio(false);
    receiver.start();
    ASSERT_TRUE(test::waitUntil([&] { return receiver.framesReceived() >= 3 && program->frameIndex() >= 90; }));
    LastSent s = lastSent("Loop");
    EXPECT_EQ(std::pair(s.rateN, s.rateD), std::pair(30000, 1001));
    // Inverts the timecode to a frame index, index = timecode × 30000 / (10^7 × 1001), so 30 030
    // 000 gives 90; converting back must give the same timecode exactly.
    std::int64_t index = std::llround(double(s.timecode) * 30000 / (1e7 * 1001));
    EXPECT_GE(index, 80);
    EXPECT_EQ(NdiSender::timecode(index, 30000, 1001), s.timecode);
    EXPECT_TRUE(test::waitUntil([&] { return screen->connections() == 1; }));
    auto frame = receiver.frame()->read();
    ASSERT_TRUE(frame && frame->buffer);
    auto bgra = PixelConverter::shared().toBGRA(*frame->buffer, frame->width, frame->height);
    // Row 18 is the middle of 36 rows; x = 8 must be red and x = 56 blue.
    EXPECT_NEAR(bgrAt(bgra, 8, 18)[2], 255, 30);
    EXPECT_NEAR(bgrAt(bgra, 56, 18)[0], 255, 30);
    // Receiver and screen are disposed before the compositor stops, and the test then waits up to
    // 10 s for it to finish.
    receiver.dispose();
    screen->dispose();
    program->stop();
    EXPECT_TRUE(program->waitUntilStopped(10));
}

TEST(NdiOutputScreen, SwitchingSourcesAndFailover) {
    auto first = std::make_shared<ManualSource>();
    auto second = std::make_shared<ManualSource>();
    auto screen = NdiOutputScreen::make(
        "Aux 2", first, [] { return 30.0; }, true, 32, 16, nullptr);
    screen->setGpuAllowed(false);
    auto rate = [] { return 30.0; };
    // Setting the source the screen already has must not add a second subscription; switching must
    // drop the first and subscribe to the second.
    screen->setSource(first, rate, true);
    EXPECT_EQ(first->subscribers(), 1);
    screen->setSource(second, rate, true);
    EXPECT_EQ(first->subscribers(), 0);
    EXPECT_EQ(second->subscribers(), 1);
    second->push(halves(32, 16), 5);
    EXPECT_TRUE(test::waitUntil([&] { return screen->framesSent() == 1; }));

    // The same failover set twice is logged once, and clearing it logs none.
    screen->setFailover(std::string("PC2 (Program)"), std::string("10.0.0.2:5961"));
    screen->setFailover(std::string("PC2 (Program)"), std::string("10.0.0.2:5961"));
    screen->setFailover(std::nullopt, std::nullopt);
    std::string log = test::logText("ndi.log");
    auto set = log.find("failover of Aux 2: PC2 (Program) (10.0.0.2:5961)");
    ASSERT_NE(set, std::string::npos);
    EXPECT_EQ(log.find("failover of Aux 2: PC2 (Program)", set + 1), std::string::npos);
    EXPECT_NE(log.find("failover of Aux 2: none"), std::string::npos);

    // A picture that cannot be drawn: the error text, one log line.
    auto odd = PixelBuffer::create(PixelFormat::uyvy, 32, 16);
    for (int i = 0; i < 3; ++i)
        second->push(odd, 10 + i);
    EXPECT_TRUE(test::waitUntil([&] { return screen->error() == "A saída NDI não conseguiu desenhar a imagem."; }));
    second->push(halves(32, 16), 20);
    EXPECT_TRUE(test::waitUntil([&] { return !screen->error(); }));
    log = test::logText("ndi.log");
    auto lost = log.find("Aux 2: quadro perdido (não conseguiu desenhar a imagem)");
    ASSERT_NE(lost, std::string::npos);
    EXPECT_EQ(log.find("Aux 2: quadro perdido", lost + 1), std::string::npos);
    screen->dispose();
}

} // namespace
} // namespace dorv
