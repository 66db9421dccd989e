/*
 * These tests drive LayerVideoDecoder from start() through its ended, failed and sourceSize
 * signals. They check real-time pacing for each codec, seeking, pausing, looping, scaling to a
 * maximum width, an external clock, rejected sources and a live stream that stops. Signals arrive
 * on the main loop, so every wait goes through waitFor, which pumps Qt events while polling a
 * condition. Observed records what each decoder reported, and pictures are read back through
 * decoder.frame(), whose version grows with each published picture. PixelBufferPool::spareBytes
 * shows whether a paused or disposed decoder releases its pooled memory. LayerPictureWriter's CPU
 * Hap path is compared byte for byte against libav's own decoding of the same first packet.
 */
#include "SarvondelStudio/render/LayerVideoDecoder.h"
#include "SarvondelStudio/render/FFmpeg.h"
#include "SarvondelStudio/render/FrameSlot.h"
#include "SarvondelStudio/render/PixelBufferPool.h"

#include "core/CoreWait.h"
#include "core/MediaMaker.h"
#include "core/ProcessRun.h"
#include "core/TempDir.h"
#include "core/ThreadWakeups.h"

#include <QCoreApplication>
#include <gtest/gtest.h>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
}

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <thread>
#include <utility>

namespace dorv {
namespace {

using test::MediaMaker::VideoSpec;
using Steady = std::chrono::steady_clock;

// Runs the main loop (signals arrive there) until `done` holds or `seconds` passed.
bool waitFor(const std::function<bool()> &done, double seconds) {
    // The deadline is fixed once, and fractional seconds such as 0.2 become a steady-clock
    // duration here.
    auto deadline = Steady::now() + std::chrono::duration<double>(seconds);
    // The condition is tested before the deadline, so one that already holds returns true even
    // with a zero timeout.
    while (!done()) {
        if (Steady::now() > deadline)
            return false;
        // Runs queued events for at most 5 ms, which is where the decoder's signal handlers
        // execute on this thread; the short sleep keeps the loop from spinning.
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return true;
}

// Only the fields these tests vary are set; everything else keeps VideoSpec's defaults, such as
// the extension the live-stream test overrides.
VideoSpec spec(const std::string &codec, int width, int height, double seconds, int fps = 25) {
    VideoSpec v;
    v.codec = codec;
    v.width = width;
    v.height = height;
    v.seconds = seconds;
    v.fps = fps;
    return v;
}

// What one decoder reported through its signals.
struct Observed {
    // Each counts or lists one emission per entry, so tests can assert exact totals, for example
    // exactly one ended and one size.
    int ended = 0;
    std::vector<std::string> failures;
    std::vector<std::pair<int, int>> sizes;
    // Kept so the destructor can cancel them: the handlers capture this, and no signal may reach
    // them after the object is gone.
    std::vector<SignalToken> tokens;

    // Declared after the decoder in every test, so it is destroyed first and its subscriptions are
    // cancelled before the decoder goes away.
    explicit Observed(LayerVideoDecoder &decoder) {
        tokens.push_back(decoder.ended().add([this] { ++ended; }));
        tokens.push_back(decoder.failed().add([this](const std::string &m) { failures.push_back(m); }));
        tokens.push_back(decoder.sourceSize().add([this](int w, int h) { sizes.emplace_back(w, h); }));
    }
    ~Observed() {
        for (auto &t : tokens)
            t.cancel();
    }
};

TEST(LayerVideoDecoderTest, EveryCodecPlaysToItsEndInRealTime) {
    test::TempDir dir;
    // Includes the three Hap variants as well as the usual delivery codecs, each in a fresh
    // one-second 320x240 clip.
    for (std::string codec : {"h264", "hevc", "prores", "vp9", "hap", "hap_alpha", "hap_q"}) {
        SCOPED_TRACE(codec);
        auto file = test::MediaMaker::makeVideo(dir.path(), codec, spec(codec, 320, 240, 1.0));
        // A maximum width of 0 leaves the 320x240 size as it is, in contrast with the 320 limit in
        // the wide-source test; false is what every file source here passes.
        LayerVideoDecoder decoder(file.string(), false, 0);
        Observed seen(decoder);
        auto started = Steady::now();
        // Created before start so that its longest wait covers the whole playback being timed.
        const test::CoreWait coreWait;
        decoder.start();
        // The 60 s bound only stops a hung decoder; either an end or a failure ends the wait, and
        // the checks below sort them out.
        ASSERT_TRUE(waitFor([&] { return seen.ended > 0 || !seen.failures.empty(); }, 60));
        double took = std::chrono::duration<double>(Steady::now() - started).count();
        // What a busy machine added: the longest that one of the decoder's threads (or this one) stood
        // ready without a core.
        const double waited = coreWait.longestSeconds();
        // gtest evaluates the streamed message only when the expectation fails, so front() is read
        // only when failures is not empty.
        EXPECT_TRUE(seen.failures.empty()) << seen.failures.front();
        EXPECT_EQ(seen.ended, 1);
        // A one-second clip that ends before 0.85 s would mean frames were published as fast as
        // they decoded.
        EXPECT_GT(took, 0.85); // paced on the clock, not as fast as decoding goes
        // A second of picture plays in about a second, whatever else the machine runs meanwhile.
        EXPECT_LT(took - waited, 4.0) << "took " << took << " s, " << waited << " s of it waiting for a core";
        EXPECT_NEAR(decoder.durationSeconds(), 1.0, 0.1);
        // At 25 fps the last of 25 frames starts at 24 / 25 = 0.96 s, which is where the position
        // rests at the end.
        EXPECT_NEAR(decoder.positionSeconds(), 0.96, 0.05);
        // Exactly one size report, and it is the source's unscaled size.
        ASSERT_EQ(seen.sizes, (std::vector<std::pair<int, int>>{{320, 240}}));
        EXPECT_TRUE(decoder.frame()->hasFrame());
        EXPECT_EQ(decoder.frame()->width(), 320);
        // Released inside the loop so that each codec's threads stop before the next decoder
        // starts.
        decoder.dispose();
    }
}

// A 0.6 s clip at 25 fps has 15 frames, which keeps the end quick to reach.
TEST(LayerVideoDecoderTest, SeekAfterTheEndPlaysAgainAndLoopRestarts) {
    test::TempDir dir;
    auto file = test::MediaMaker::makeVideo(dir.path(), "clip", spec("h264", 160, 120, 0.6));
    LayerVideoDecoder decoder(file.string(), false, 0);
    Observed seen(decoder);
    decoder.start();
    ASSERT_TRUE(waitFor([&] { return seen.ended == 1; }, 10));
    // Seeking after the end restarts playback, so a second ended arrives once the clip has played
    // again.
    decoder.seek(-3); // a negative time means the start
    ASSERT_TRUE(waitFor([&] { return seen.ended == 2; }, 10));

    auto version = decoder.frame()->version();
    decoder.setLoop(true);
    // More than 20 new pictures from a 15-frame clip can only come from wrapping around at least
    // once.
    ASSERT_TRUE(waitFor([&] { return decoder.frame()->version() > version + 20; }, 10));
    EXPECT_EQ(seen.ended, 2); // looping emits no further end
    EXPECT_TRUE(seen.failures.empty());
}

TEST(LayerVideoDecoderTest, SeekWhilePausedShowsOnePictureAtTheTarget) {
    test::TempDir dir;
    // Four seconds of 25 fps gives frames every 0.04 s, so the 2.5 s target lies between frames at
    // 2.48 and 2.52.
    auto file = test::MediaMaker::makeVideo(dir.path(), "clip", spec("h264", 160, 120, 4.0));
    LayerVideoDecoder decoder(file.string(), false, 0);
    decoder.start();
    ASSERT_TRUE(waitFor([&] { return decoder.frame()->hasFrame(); }, 10));
    decoder.pause();
    // Gives the pause time to take hold before the version is snapshotted, so in-flight pictures
    // are not counted as the seek's.
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    auto before = decoder.frame()->version();
    decoder.seek(2.5);
    ASSERT_TRUE(waitFor([&] { return decoder.frame()->version() > before; }, 10));
    // The tolerance admits 2.48 but not 2.52, so the picture shown is the last frame not after the
    // target.
    EXPECT_NEAR(decoder.positionSeconds(), 2.48, 0.03);
    auto after = decoder.frame()->version();
    // No new version in 300 ms shows the seek published one picture and playback did not go on.
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    EXPECT_EQ(decoder.frame()->version(), after) << "stays paused";
    EXPECT_NEAR(decoder.positionSeconds(), 2.48, 0.03);
    decoder.resume();
    // Resuming continues from the seek target, past 2.8 s.
    ASSERT_TRUE(waitFor([&] { return decoder.positionSeconds() > 2.8; }, 10));
}

TEST(LayerVideoDecoderTest, APausedOrClosedDecoderKeepsOnlyItsPictureAndAPausedOneSleeps) {
    test::TempDir dir;
    // A long 640x360 clip gives buffers large enough to register in spareBytes and keeps playback
    // going for the whole test.
    auto file = test::MediaMaker::makeVideo(dir.path(), "clip", spec("h264", 640, 360, 8.0));
    // spareBytes is a process-wide total, so this test measures against its own baseline rather
    // than zero.
    const std::size_t keptBefore = PixelBufferPool::spareBytes();
    LayerVideoDecoder decoder(file.string(), false, 0);
    decoder.start();
    // Playing: shown pictures come back to the pool for reuse.
    ASSERT_TRUE(
        waitFor([&] { return decoder.frame()->version() > 5 && PixelBufferPool::spareBytes() > keptBefore; }, 20));

    // Pausing should stop publishing and let spare buffers go back to the baseline.
    decoder.pause();
    // Held once no picture is published any more and only the shown one is left.
    std::int64_t lastVersion = -1;
    // Each call sleeps 100 ms and compares the version with the previous call's via std::exchange;
    // the first call compares against -1, so it can only succeed from the second call on.
    ASSERT_TRUE(waitFor(
        [&] {
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
            std::int64_t version = decoder.frame()->version();
            return std::exchange(lastVersion, version) == version && PixelBufferPool::spareBytes() == keptBefore;
        },
        20))
        << PixelBufferPool::spareBytes() - keptBefore << " bytes still kept";
    // Pausing keeps the picture on screen even though its spare buffers were released.
    EXPECT_TRUE(decoder.frame()->hasFrame());
    const double position = decoder.positionSeconds();

    // The decode thread and the codec's threads stay asleep while nothing changes (polling every 10 or
    // 20 ms would wake them 50 to 100 times in this second).
    const long long woken = test::wakeups("Layer ");
    // Counts wakeups of the threads matched by "Layer " over one idle second.
    std::this_thread::sleep_for(std::chrono::seconds(1));
    EXPECT_LT(test::wakeups("Layer ") - woken, 10);
    // The version is still the one recorded when the hold was detected.
    EXPECT_EQ(decoder.frame()->version(), lastVersion);
    EXPECT_EQ(PixelBufferPool::spareBytes(), keptBefore);

    decoder.resume();
    // More than five new pictures show that decoding really resumed.
    ASSERT_TRUE(waitFor([&] { return decoder.frame()->version() > lastVersion + 5; }, 20));
    EXPECT_GT(decoder.positionSeconds(), position);
    // The upper bound rejects a jump far ahead; a restart from zero would already fail the line
    // above.
    EXPECT_LT(decoder.positionSeconds(), position + 4) << "goes on from where it was held";

    // Closed while its last picture is still drawn: nothing else of it stays allocated.
    ASSERT_TRUE(waitFor([&] { return PixelBufferPool::spareBytes() > keptBefore; }, 20));
    // Holding the slot's shared pointer keeps the last picture alive after dispose, as a renderer
    // still drawing it would.
    auto slot = decoder.frame();
    decoder.dispose();
    EXPECT_TRUE(slot->hasFrame());
    // Only the shown picture survives; the pool kept nothing spare.
    EXPECT_EQ(PixelBufferPool::spareBytes(), keptBefore);
}

TEST(LayerVideoDecoderTest, WideSourcesAreScaledDownAndTinyOnesPublishNothing) {
    test::TempDir dir;
    auto wide = test::MediaMaker::makeVideo(dir.path(), "wide", spec("h264", 640, 360, 0.4));
    // With a 320 limit, 640x360 scales by half to 320x180, keeping the proportions: 360 * 320 /
    // 640 = 180.
    LayerVideoDecoder decoder(wide.string(), false, 320);
    Observed seen(decoder);
    decoder.start();
    ASSERT_TRUE(waitFor([&] { return seen.ended > 0; }, 10));
    EXPECT_EQ(seen.sizes, (std::vector<std::pair<int, int>>{{320, 180}}));
    EXPECT_EQ(decoder.frame()->height(), 180);

    auto tiny = dir.file("tiny.nut");
    // Makes a 1x1 raw yuv444p clip by scaling a lavfi colour source down, which no media maker
    // helper produces.
    auto made = test::runProcess({"ffmpeg", "-v", "error", "-y", "-f", "lavfi", "-i",
                                  "color=c=red:s=16x16:r=25:d=0.2,scale=1:1", "-c:v", "rawvideo", "-pix_fmt", "yuv444p",
                                  tiny.string()});
    ASSERT_EQ(made.exitCode, 0) << made.err;
    LayerVideoDecoder small(tiny.string(), false, 0);
    Observed smallSeen(small);
    small.start();
    // Either outcome ends the wait; what matters is that nothing is published.
    ASSERT_TRUE(waitFor([&] { return smallSeen.ended > 0 || !smallSeen.failures.empty(); }, 10));
    // A 1x1 source publishes no picture and reports no size.
    EXPECT_FALSE(small.frame()->hasFrame());
    EXPECT_TRUE(smallSeen.sizes.empty());
}

TEST(LayerVideoDecoderTest, ExternalClockDrivesThePictureAndAJumpResynchronises) {
    test::TempDir dir;
    auto file = test::MediaMaker::makeVideo(dir.path(), "clip", spec("h264", 160, 120, 10.0));
    LayerVideoDecoder decoder(file.string(), false, 0);
    auto clock = std::make_shared<std::atomic<double>>(0.0);
    auto start = Steady::now();
    auto offset = std::make_shared<std::atomic<double>>(0.0);
    // The decoder reads time from this function: seconds since start plus an offset that the test
    // can jump.
    decoder.setExternalClock([clock, offset, start] {
        return std::chrono::duration<double>(Steady::now() - start).count() + offset->load();
    });
    decoder.start();
    // Plays about 0.3 s from the clock before the jump.
    ASSERT_TRUE(waitFor([&] { return decoder.positionSeconds() > 0.3; }, 10));
    *offset = 5.0;
    // Moving the clock 5 s ahead must move the picture past 5 s without a seek call.
    ASSERT_TRUE(waitFor([&] { return decoder.positionSeconds() > 5.0; }, 10));
    double now = std::chrono::duration<double>(Steady::now() - start).count() + 5.0;
    // After the jump the position follows the clock again, within 0.3 s.
    EXPECT_NEAR(decoder.positionSeconds(), now, 0.3);
}

TEST(LayerVideoDecoderTest, FailuresAndSourcesWithoutPicture) {
    test::TempDir dir;
    struct Case {
        std::string source;
        std::string message;
    };
    auto missing = (dir.path() / "missing.mp4").string();
    // A clip cut after its first kilobyte and a text file named as a clip.
    auto whole = test::MediaMaker::makeVideo(dir.path(), "whole", spec("h264", 160, 120, 1.0));
    // The first kilobyte of a valid clip, so the container starts correctly but the data runs out.
    std::string truncated = test::readFile(whole).substr(0, 1024);
    auto cut = dir.write("cut.mp4", truncated).string();
    auto words = dir.write("words.mp4", "this is not media at all, just words\n").string();
    // The cut clip and the text file both get this same sentence.
    const std::string invalid =
        "Não foi possível abrir a fonte: dados inválidos (o arquivo está danificado ou não é de mídia).";
    // The last three are refused before opening: by input format, by protocol, and by an option in
    // the source text.
    std::vector<Case> cases = {
        {missing, "Não foi possível abrir a fonte: arquivo não encontrado."},
        {cut, invalid},
        {words, invalid},
        {"fmt://lavfi?url=testsrc", "Fonte não permitida: formato de entrada \"lavfi\"."},
        {"concat:" + missing + "|" + missing, "Fonte não permitida: protocolo \"concat\"."},
        {"fmt://mpegts?url=" + missing + "&protocol_whitelist=file,http,tcp",
         "Fonte não permitida: opção \"protocol_whitelist\"."},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.source);
        LayerVideoDecoder decoder(c.source, false, 0);
        Observed seen(decoder);
        decoder.start();
        // Each case fails once, with exactly its expected sentence and no further failures.
        ASSERT_TRUE(waitFor([&] { return !seen.failures.empty(); }, 10));
        EXPECT_EQ(seen.failures, std::vector<std::string>{c.message});
        EXPECT_FALSE(decoder.frame()->hasFrame());
    }

    // A half-second tone with no video stream at all.
    auto audio = test::MediaMaker::makeSine(dir.path(), "tone", 440, 0.5);
    LayerVideoDecoder decoder(audio.string(), false, 0);
    Observed seen(decoder);
    decoder.start();
    // Once the source is open without video, hasVideoStream turns false.
    ASSERT_TRUE(waitFor([&] { return !decoder.hasVideoStream(); }, 10));
    // A condition that never holds just pumps the loop for 0.2 s, so a late end or failure signal
    // would still be seen.
    waitFor([] { return false; }, 0.2);
    // A source without picture neither ends nor fails.
    EXPECT_EQ(seen.ended, 0);
    EXPECT_TRUE(seen.failures.empty());
    EXPECT_FALSE(decoder.frame()->hasFrame());
}

TEST(LayerVideoDecoderTest, ALiveStreamThatStopsReportsTheFailure) {
    test::TempDir dir;
    VideoSpec v = spec("h264", 160, 120, 0.5);
    // A transport stream file read through mpegts stands in for a live feed that stops once the
    // 0.5 s of data runs out.
    v.extension = ".ts";
    auto stream = test::MediaMaker::makeVideo(dir.path(), "stream", v);
    // True marks the source as live, so running out of data is reported as a failure rather than
    // as an end.
    LayerVideoDecoder decoder("fmt://mpegts?url=" + stream.string(), true, 0);
    Observed seen(decoder);
    decoder.start();
    ASSERT_TRUE(waitFor([&] { return !seen.failures.empty(); }, 10));
    EXPECT_EQ(seen.failures, std::vector<std::string>{"A fonte ao vivo parou de enviar imagens."});
    // The last received picture stays published after the feed stops.
    EXPECT_TRUE(decoder.frame()->hasFrame());
    EXPECT_EQ(seen.ended, 0);
}

// The first picture of a clip, as a decode thread gets it: its Hap packet, and libav's decoding of it.
struct FirstPicture {
    AVFormatContext *format = nullptr;
    AVCodecContext *codec = nullptr;
    // Allocated in member initialisers so the destructor frees them even when the constructor
    // returns early.
    AVPacket *packet = av_packet_alloc();
    AVFrame *frame = av_frame_alloc();

    // Any step that fails returns early and leaves codec null or the frame empty, which the test
    // asserts against.
    explicit FirstPicture(const std::filesystem::path &file) {
        const AVCodec *decoder = nullptr;
        if (FFmpeg::openInput(&format, SourceUrl::parse(file.string()), true) < 0 ||
            avformat_find_stream_info(format, nullptr) < 0)
            return;
        int index = av_find_best_stream(format, AVMEDIA_TYPE_VIDEO, -1, -1, &decoder, 0);
        // The first packet read stays in packet so the test can pass its raw bytes to unpackHap.
        if (index < 0 || !decoder || av_read_frame(format, packet) < 0)
            return;
        codec = FFmpeg::openDecoder(decoder, format->streams[index], false);
        if (codec && avcodec_send_packet(codec, packet) >= 0) {
            // Sending null switches the decoder to draining, so the picture from the single packet
            // can be received now.
            avcodec_send_packet(codec, nullptr);
            // The result is not checked; a failure leaves frame->width at 0, which the test's
            // width check catches.
            avcodec_receive_frame(codec, frame);
        }
    }
    ~FirstPicture() {
        av_frame_free(&frame);
        av_packet_free(&packet);
        avcodec_free_context(&codec);
        avformat_close_input(&format);
    }
};

// Returns the largest absolute difference of any byte, reading width * 4 bytes per row, as four
// bytes per BGRA pixel.
int worstDifference(const PixelBuffer &a, const PixelBuffer &b) {
    int worst = 0;
    for (int y = 0; y < a.height(); ++y)
        for (int x = 0; x < a.width() * 4; ++x)
            worst = std::max(worst, std::abs(int(a.baseAddress()[std::size_t(y) * a.bytesPerRow() + std::size_t(x)]) -
                                             int(b.baseAddress()[std::size_t(y) * b.bytesPerRow() + std::size_t(x)])));
    return worst;
}

TEST(LayerPictureWriterTest, HapOnTheCpuGivesLibavsPictureAndLeavesWhatItCannotTake) {
    test::TempDir dir;
    for (std::string codec : {"hap", "hap_alpha", "hap_q"}) {
        SCOPED_TRACE(codec);
        // 0.04 s at 25 fps is a single frame.
        auto file = test::MediaMaker::makeVideo(dir.path(), codec, spec(codec, 64, 48, 0.04));
        FirstPicture first(file);
        ASSERT_TRUE(first.codec && first.frame->width == 64);
        auto slot = std::make_shared<FrameSlot>();
        // A maximum width of 1920, well above 64, means this writer needs no scaling.
        LayerPictureWriter writer(slot, 1920);

        auto viaLibav = writer.convert(first.frame);
        ASSERT_TRUE(viaLibav);
        // The raw Hap packet is handed over with the picture size it should decode to.
        ASSERT_TRUE(writer.unpackHap(first.packet->data, std::size_t(first.packet->size), 64, 48));
        auto onCpu = writer.decodeHapOnCpu(64, 48);
        ASSERT_TRUE(onCpu);
        EXPECT_EQ(onCpu->hasAlpha, codec == "hap_alpha");
        EXPECT_EQ(onCpu->hasAlpha, viaLibav->hasAlpha);
        EXPECT_FALSE(onCpu->hardware);
        ASSERT_EQ(onCpu->buffer->width(), 64);
        ASSERT_EQ(onCpu->buffer->height(), 48);
        // Different buffers, so the comparison below does not compare a buffer with itself.
        EXPECT_NE(onCpu->buffer.get(), viaLibav->buffer.get());
        // Both come out as premultiplied BGRA, and a difference of 3 per byte is allowed.
        EXPECT_LE(worstDifference(*onCpu->buffer, *viaLibav->buffer), 3); // both premultiplied BGRA

        // Publishing the CPU picture fills the slot at its full size.
        writer.write(std::move(*onCpu));
        EXPECT_EQ(slot->width(), 64);

        // A picture that would need scaling, and a frame cut short, are left to libav's decoder.
        LayerPictureWriter narrow(slot, 32);
        ASSERT_TRUE(narrow.unpackHap(first.packet->data, std::size_t(first.packet->size), 64, 48));
        EXPECT_FALSE(narrow.decodeHapOnCpu(64, 48));
        auto scaled = narrow.convert(first.frame);
        ASSERT_TRUE(scaled);
        // convert does the scaling instead: 64x48 halves to 32x24.
        EXPECT_EQ(scaled->buffer->width(), 32);
        EXPECT_EQ(scaled->buffer->height(), 24);
        // Half a packet is refused, and so is a size the packet does not hold.
        EXPECT_FALSE(writer.unpackHap(first.packet->data, std::size_t(first.packet->size) / 2, 64, 48));
        EXPECT_FALSE(writer.unpackHap(first.packet->data, std::size_t(first.packet->size), 128, 96));
    }
}

// Whether Hap goes to GPU textures is decided once per process, so this runs in a fresh process of
// its own (the death-test machinery re-executes the test program) with DORV_HAP_CPU set.
TEST(LayerVideoDecoderTest, HapWithoutGpuTexturesPlaysThroughTheCpuDecoder) {
    // Threadsafe style re-executes the test program for the child, so the child's process decides
    // its Hap path afresh.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    test::TempDir dir;
    auto file = test::MediaMaker::makeVideo(dir.path(), "clip", spec("hap_q", 64, 48, 0.4));
    auto playsOnTheCpu = [&] {
        // Set inside the child only, so the parent process keeps its own Hap decision.
        setenv("DORV_HAP_CPU", "", 1);
        LayerVideoDecoder decoder(file.string(), false, 0);
        Observed seen(decoder);
        decoder.start();
        bool ended = waitFor([&] { return seen.ended > 0 || !seen.failures.empty(); }, 10);
        auto picture = decoder.frame()->read();
        // A CPU picture is a pixel buffer with no texture, at 64 wide, from a decoder not using
        // hardware.
        bool onCpu = picture && picture->buffer && !picture->texture && picture->width == 64 && !decoder.hardware();
        // Each check becomes the exit code, which EXPECT_EXIT below compares with 0, accepting any
        // stderr.
        std::exit(ended && seen.failures.empty() && onCpu ? 0 : 1);
    };
    EXPECT_EXIT(playsOnTheCpu(), ::testing::ExitedWithCode(0), "");
}

TEST(LayerPictureWriterTest, DecoderThreadsFollowTheCoreCount) {
    struct Case {
        int cores, threads;
    };
    // Half the cores rounded down, at least 1 and at most 8: 15 gives 7, 3 gives 1, 64 gives 8.
    for (Case c : {Case{0, 1}, Case{1, 1}, Case{2, 1}, Case{3, 1}, Case{8, 4}, Case{15, 7}, Case{16, 8}, Case{64, 8}})
        EXPECT_EQ(FFmpeg::decoderThreads(c.cores), c.threads) << c.cores;
}

} // namespace
} // namespace dorv
