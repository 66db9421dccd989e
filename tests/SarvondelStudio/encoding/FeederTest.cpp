#include "SarvondelStudio/encoding/BusFeeder.h"
#include "SarvondelStudio/encoding/EncodeClock.h"
#include "SarvondelStudio/encoding/RawVideoFeeder.h"
#include "tests/SarvondelStudio/encoding/EncodingTestSupport.h"
#include "tests/SarvondelStudio/foundation/TestDataHome.h"

#include "core/CoreWait.h"
#include "core/TempDir.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <cstring>
#include <deque>
#include <fcntl.h>
#include <limits>
#include <memory>
#include <poll.h>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

namespace dorv {
namespace {

using test::FakeProgram;
using test::FakeTaps;
using test::StalledFifo;
using test::waitFor;

TEST(BusFeederTest, SampleConversionAndLeadingSilence) {
    struct Sample {
        float in;
        std::int16_t out;
    };
    const Sample samples[] = {{1.0f, 32767}, {-1.0f, -32767}, {-2.0f, -32768},
                              {2.0f, 32767}, {0.00001f, 0},   {std::numeric_limits<float>::quiet_NaN(), 0}};
    for (const auto &s : samples)
        EXPECT_EQ(BusFeeder::toS16(s.in), s.out) << s.in;
    struct Silence {
        double seconds;
        std::int64_t frames;
    };
    const Silence silences[] = {{0, 0}, {-1, 0}, {0.25, 12000}, {0.5, 24000}, {25, 480000}, {30, 480000}};
    for (const auto &s : silences)
        EXPECT_EQ(BusFeeder::silenceFrames(s.seconds), s.frames) << s.seconds;
}

TEST(BusFeederTest, QueuesSilenceForSkippedBlocksAndCapsTheQueue) {
    test::TempDir dir;
    StalledFifo fifo(dir.file("audio.pcm"));
    auto taps = std::make_shared<FakeTaps>();
    taps->skipped = 7;
    // 10 s of leading silence fills the pipe at once, so the writer blocks and everything later queues.
    auto feeder = BusFeeder::create(taps, AudioBusId::a, fifo.writer, 10.0);
    ASSERT_TRUE(waitFor([&] { return feeder->queuedEntries() == 0; }, 5));
    std::vector<float> block(960, 0.5f);
    taps->play(block.data(), 480);
    taps->skipped = 12; // five blocks skipped between two callbacks
    taps->play(block.data(), 480);
    EXPECT_EQ(feeder->queuedSizes(), (std::vector<std::size_t>{1920, 5 * 1920, 1920}));
    taps->skipped = 10012; // a jump beyond the cap
    taps->play(block.data(), 480);
    EXPECT_EQ(feeder->queuedSizes().at(3), 3000u * 1920);
    taps->skipped = 5; // a counter that went down adds nothing
    taps->play(block.data(), 480);
    EXPECT_EQ(feeder->queuedEntries(), 6u);
    for (int i = 0; i < 400; ++i)
        taps->play(block.data(), 480);
    EXPECT_EQ(feeder->queuedEntries(), 301u); // above 300 the oldest goes before each append
    EXPECT_EQ(taps->tapCount(), 1u);
    double took = test::secondsLessCoreWait([&] { feeder->dispose(); });
    EXPECT_LT(took, 1.0);
    EXPECT_EQ(taps->tapCount(), 0u);
}

TEST(BusFeederTest, FinishWritesWhatIsQueuedThenEndsThePipe) {
    test::TempDir dir;
    StalledFifo fifo(dir.file("audio.pcm"));
    auto taps = std::make_shared<FakeTaps>();
    // A second of leading silence fills the pipe, so the blocks played next wait in the queue.
    auto feeder = BusFeeder::create(taps, AudioBusId::master, fifo.writer, 1.0);
    ::close(std::exchange(fifo.writer, -1)); // the feeder writes through its own descriptor
    std::vector<float> block(960, 0.25f);
    for (int i = 0; i < 3; ++i)
        taps->play(block.data(), 480);
    std::thread finisher([&] { feeder->finish(10); });
    std::string got;
    bool ended = false;
    ASSERT_TRUE(waitFor(
        [&] {
            char buf[65536];
            ssize_t n = ::read(fifo.reader, buf, sizeof buf);
            if (n > 0)
                got.append(buf, std::size_t(n));
            ended = n == 0;
            return ended;
        },
        10));
    finisher.join();
    EXPECT_EQ(got.size(), 48000u * 4 + 3 * 1920) << "every queued block reached the reader before the end";
    EXPECT_EQ(got.substr(got.size() - 4), std::string("\x00\x20\x00\x20", 4));
    EXPECT_EQ(taps->tapCount(), 0u);
    EXPECT_TRUE(feeder->writerFinished());
}

TEST(BusFeederTest, WritesLittleEndianBlocksAndEndsWhenTheReaderGoes) {
    test::TempDir dir;
    StalledFifo fifo(dir.file("audio.pcm"));
    auto taps = std::make_shared<FakeTaps>();
    auto feeder = BusFeeder::create(taps, AudioBusId::master, fifo.writer, 0.0005);
    std::vector<float> block{1.0f, -1.0f};
    taps->play(block.data(), 1);
    std::string got;
    ASSERT_TRUE(waitFor([&] { return (got += fifo.drain()).size() >= 24 * 4 + 4; }, 5));
    ASSERT_EQ(got.size(), 100u);
    EXPECT_EQ(got.substr(0, 96), std::string(96, '\0')); // 24 frames of leading silence
    EXPECT_EQ(got.substr(96), std::string("\xff\x7f\x01\x80", 4));
    // Later blocks of other lengths reuse the written blocks' buffers: each is written at its own size.
    for (std::size_t frames : {3u, 1u, 2u}) {
        std::vector<float> samples(frames * 2, 0.5f);
        samples[0] = -0.5f;
        taps->play(samples.data(), int(frames));
        std::string more;
        ASSERT_TRUE(waitFor([&] { return (more += fifo.drain()).size() >= frames * 4; }, 5));
        std::string want(frames * 4, '\0');
        for (std::size_t i = 0; i < frames * 2; ++i) {
            auto v = std::uint16_t(BusFeeder::toS16(samples[i]));
            want[i * 2] = char(v & 0xff);
            want[i * 2 + 1] = char(v >> 8);
        }
        EXPECT_EQ(more, want) << frames << " frames";
    }
    fifo.closeReader();
    taps->play(block.data(), 1);
    EXPECT_TRUE(waitFor([&] { return feeder->writerFinished(); }, 5));
    EXPECT_LT(test::secondsLessCoreWait([&] { feeder->dispose(); }), 0.1);
    EXPECT_LT(test::secondsLessCoreWait([&] { feeder->dispose(); }), 0.1);
}

TEST(RawVideoFeederTest, OwesFramesForSkippedIndexesAndPaysWhenIdle) {
    test::TempDir dir;
    StalledFifo fifo(dir.file("video.bgra"));
    FakeProgram program(4, 2);
    auto feeder = RawVideoFeeder::create(program, fifo.writer);
    auto frame = [&](std::uint8_t shade) { return program.picture(4, 2, shade); };
    program.emit(frame(10), 10);
    program.emit(frame(11), 11);
    program.emit(frame(14), 14);
    // Indexes 12 and 13 are owed: frame 14 goes out twice (no newer frame waits), one unit stays.
    std::string got;
    ASSERT_TRUE(waitFor([&] { return (got += fifo.drain()).size() >= 4 * 32; }, 5));
    EXPECT_EQ(got.size(), 4u * 32);
    EXPECT_EQ(got.substr(64), std::string(64, char(14)));
    EXPECT_EQ(feeder->stats().dupDebt, 1);
    program.emit(frame(15), 15);
    ASSERT_TRUE(waitFor([&] { return (got += fifo.drain()).size() >= 6 * 32; }, 5));
    EXPECT_EQ(got.substr(4 * 32), std::string(64, char(15)));
    EXPECT_EQ(feeder->stats().dupDebt, 0);
    EXPECT_EQ(feeder->stats().framesDropped, 2);
    // A jump of 5000 owes 1800, not 4999.
    program.emit(frame(16), 5015);
    EXPECT_EQ(feeder->stats().framesDropped, 2 + 1800);
    feeder->dispose();
}

// A full queue lets go of a picture like the one before it, never the first picture of a new scene while
// another can go, and of those the one whose neighbours lie closest together.
TEST(RawVideoFeederTest, AFullQueueKeepsTheFirstPictureOfANewScene) {
    struct Case {
        const char *name;
        std::vector<std::uint8_t> shades; // the queue's pictures, made 1/30 s apart but where `madeAt` says
        std::vector<double> madeAt;
        std::size_t dropped;
    };
    const double p = 1.0 / 30;
    const std::vector<Case> cases{
        {"evenly spread: the first after the next to write", {20, 22, 24, 26}, {0, p, 2 * p, 3 * p}, 1},
        {"closest neighbours", {20, 22, 24, 26}, {0, p, 1.2 * p, 2.1 * p}, 2},
        {"a cut with the closest neighbours stays", {20, 200, 202, 204}, {0, 0.1 * p, 0.2 * p, 3 * p}, 2},
        {"the cut back stays too", {200, 20, 202, 204}, {0, 0.1 * p, 2 * p, 3 * p}, 3},
        {"only cuts: the closest neighbours go", {20, 200, 20, 200}, {0, 1.5 * p, 1.6 * p, 1.7 * p}, 2},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        std::deque<std::unique_ptr<RawVideoFrameBuffer>> queue;
        for (std::size_t i = 0; i < c.shades.size(); ++i) {
            auto frame = std::make_unique<RawVideoFrameBuffer>(64 * 36 * 4);
            std::memset(frame->bytes, c.shades[i], frame->size);
            frame->madeAt = c.madeAt[i];
            RawVideoFeeder::takeLook(*frame);
            queue.push_back(std::move(frame));
        }
        EXPECT_EQ(RawVideoFeeder::pictureToDrop(queue, c.madeAt.back() + p), c.dropped);
    }
}

TEST(RawVideoFeederTest, DropsOtherSizesAndOverflowAndDisposesWhileBlocked) {
    test::TempDir dir;
    StalledFifo fifo(dir.file("video.bgra"));
    FakeProgram program(1280, 720);
    auto feeder = RawVideoFeeder::create(program, fifo.writer);
    // A 3.7 MB picture cannot fit the pipe: the writer blocks inside its first write.
    program.emit(program.picture(1280, 720, 1), 0);
    ASSERT_TRUE(waitFor([&] { return feeder->stats().queued == 0; }, 5));
    for (int i = 1; i <= 12; ++i)
        program.emit(program.picture(1280, 720, 1), i);
    EXPECT_EQ(feeder->stats().queued, 12u);
    EXPECT_EQ(feeder->stats().dupDebt, 0);
    program.emit(program.picture(1280, 720, 1), 13); // the 13th pushes the oldest out
    EXPECT_EQ(feeder->stats().queued, 12u);
    EXPECT_EQ(feeder->stats().dupDebt, 1);
    program.emit(program.picture(640, 360, 1), 14); // another size: dropped, nothing else changes
    EXPECT_EQ(feeder->stats().framesDropped, 2);
    EXPECT_EQ(feeder->stats().queued, 12u);
    EXPECT_EQ(program.handlerCount(), 1u);
    double took = test::secondsLessCoreWait([&] { feeder->dispose(); });
    EXPECT_LT(took, 0.6);
    EXPECT_EQ(program.handlerCount(), 0u);
    // The blocked write ends once the reader goes.
    fifo.closeReader();
    EXPECT_TRUE(waitFor([&] { return feeder->stats().writerDone; }, 5));
}

// Frames larger than the pipe have most of their pages lent to it rather than copied; the feeder
// reuses a buffer as soon as its frame is written, so a lent page still in the pipe would reach the
// reader holding a later frame. A reader that lags shows it.
TEST(RawVideoFeederTest, FramesReachTheReaderIntactWhileTheirBuffersAreReused) {
    test::TempDir dir;
    StalledFifo fifo(dir.file("video.bgra"));
    ASSERT_GT(::fcntl(fifo.writer, F_SETPIPE_SZ, 1 << 20), 0);
    const int width = 1280, height = 720, frames = 16;
    const std::size_t frameBytes = std::size_t(width) * height * 4;
    FakeProgram program(width, height);
    auto feeder = RawVideoFeeder::create(program, fifo.writer);
    const std::size_t total = frameBytes * frames;
    std::string got;
    std::atomic<std::size_t> received{0};
    std::atomic<bool> done{false};
    std::thread reader([&] {
        std::vector<char> chunk(16384);
        while (got.size() < total && !done) {
            pollfd readable{fifo.reader, POLLIN, 0};
            if (::poll(&readable, 1, 100) <= 0)
                continue;
            ssize_t n = ::read(fifo.reader, chunk.data(), chunk.size());
            if (n > 0)
                got.append(chunk.data(), std::size_t(n));
            received = got.size();
        }
    });
    for (int i = 0; i < frames; ++i) {
        ASSERT_TRUE(waitFor([&] { return feeder->stats().queued == 0; }, 10));
        program.emit(program.picture(width, height, std::uint8_t(i + 1)), i);
    }
    bool all = waitFor([&] { return received == total; }, 30);
    done = true;
    reader.join();
    ASSERT_TRUE(all) << got.size() << " bytes of " << total;
    EXPECT_EQ(feeder->stats().framesWritten, frames);
    for (int i = 0; i < frames; ++i) {
        std::string_view frame(got.data() + frameBytes * std::size_t(i), frameBytes);
        auto wrong = frame.find_first_not_of(char(i + 1));
        EXPECT_EQ(wrong, std::string_view::npos) << "frame " << i << " holds another frame's byte at " << wrong;
    }
    feeder->dispose();
}

// An encoder's reading, as ffmpeg does it: sound as it comes, and the next picture only once it has the
// sound of the pictures it already has (it waits for the input whose output lags); at most `rate`
// pictures a second, and nothing from the picture pipe while held.
struct EncoderReader {
    EncoderReader(int video, int audio, std::size_t pictureBytes, double rate)
        : video(video), audio(audio), pictureBytes(pictureBytes), rate(rate) {
        thread = std::thread([this] { run(); });
    }
    ~EncoderReader() {
        done = true;
        thread.join();
    }
    void run() {
        std::vector<char> buf(65536);
        std::size_t partial = 0;
        double next = Clock::seconds();
        double waitingSince = -1;
        while (!done) {
            for (ssize_t n; (n = ::read(audio, buf.data(), buf.size())) > 0;) {
                soundFrames += n / 4;
                for (ssize_t i = 0; i + 3 < n; i += 4) {
                    if (buf[std::size_t(i)] || buf[std::size_t(i) + 1] || buf[std::size_t(i) + 2] ||
                        buf[std::size_t(i) + 3]) {
                        heard = true;
                        quiet = 0;
                    } else if (heard) {
                        longestSilence = std::max(longestSilence.load(), ++quiet);
                    }
                }
            }
            const bool owed = double(soundFrames) < double(pictures) * 48000 / 30;
            const double now = Clock::seconds();
            if (owed && !held) {
                waitingSince = waitingSince < 0 ? now : waitingSince;
                longestWait = std::max(longestWait.load(), now - waitingSince);
            } else {
                waitingSince = -1;
            }
            if (held || owed || now < next) {
                std::this_thread::sleep_for(std::chrono::milliseconds(2));
                continue;
            }
            ssize_t n = ::read(video, buf.data(), std::min(buf.size(), pictureBytes - partial));
            if (n <= 0) {
                std::this_thread::sleep_for(std::chrono::milliseconds(2));
                continue;
            }
            partial += std::size_t(n);
            if (partial == pictureBytes) {
                partial = 0;
                ++pictures;
                next = now + 1 / rate;
            }
        }
    }
    int video, audio;
    std::size_t pictureBytes;
    double rate;
    std::atomic<std::int64_t> pictures{0}, soundFrames{0};
    // Sample frames of the longest run of silence after the first sound.
    std::atomic<std::int64_t> longestSilence{0};
    bool heard = false;
    std::int64_t quiet = 0;
    std::atomic<double> longestWait{0};
    std::atomic<bool> held{false}, done{false};
    std::thread thread;
};

// A picture feeder and a sound feeder sharing one clock, writing into pipes an `EncoderReader` reads, fed 30
// pictures a second of 64 x 36 and the master bus; stopped and disposed of when it goes.
struct FeederPair {
    test::TempDir dir;
    StalledFifo video{dir.file("video.bgra")}, audio{dir.file("audio.pcm")};
    FakeProgram program{64, 36};
    std::shared_ptr<FakeTaps> taps = std::make_shared<FakeTaps>();
    std::shared_ptr<EncodeClock> clock = std::make_shared<EncodeClock>(30);
    std::shared_ptr<RawVideoFeeder> pictures = RawVideoFeeder::create(program, video.writer, clock);
    std::shared_ptr<BusFeeder> sound = BusFeeder::create(taps, AudioBusId::master, audio.writer, 0, clock);

    FeederPair() {
        program.startClock(30);
        taps->startClock();
    }
    ~FeederPair() { stop(); }
    // Before the encoder reading the pipes goes; at the latest when the pair goes.
    void stop() {
        if (std::exchange(stopped, true))
            return;
        program.stopClock();
        taps->stopClock();
        pictures->dispose();
        sound->dispose();
    }
    bool stopped = false;
};

// The picture feeder blocked on a full pipe while the pictures it drops are owed: the sound feeder still
// writes the sound of every picture in the pipe, so the encoder never waits for sound for long, and no
// sound of pictures that may still be dropped, so it never runs ahead of them.
TEST(FeederPairTest, SoundCoversThePicturesInThePipeWhateverIsOwed) {
    FeederPair pair;
    auto &[dir, video, audio, program, taps, clock, pictures, sound, stopped] = pair;
    // A slow encoder: ten pictures a second of thirty, so pictures are dropped and owed all along.
    EncoderReader encoder(video.reader, audio.reader, 64 * 36 * 4, 10);
    auto sampleFrames = [](std::int64_t pictures) { return pictures * 48000 / 30; };
    // The encoder has the sound of every picture written but the last, within a block.
    auto covered = [&] {
        const std::int64_t had = encoder.soundFrames;
        return had >= sampleFrames(pictures->stats().framesWritten - 1) - 480;
    };
    for (const bool held : {false, true, false}) {
        encoder.held = held;
        const std::int64_t before = pictures->stats().framesDropped;
        const std::int64_t read = encoder.pictures;
        // Two seconds of each phase, more on a machine too busy to run the producers.
        ASSERT_TRUE(waitFor(
            [&] { return pictures->stats().framesDropped > before + 30 && (held || encoder.pictures > read + 10); },
            30))
            << (held ? "held" : "reading");
        EXPECT_TRUE(waitFor(covered, 5)) << encoder.soundFrames << " frames of sound for "
                                         << pictures->stats().framesWritten << " pictures";
        EXPECT_LT(encoder.longestWait, 3.0) << "the encoder waited for sound";
        // Never sound far past the pictures: at most the lead past the one going in, and the block begun
        // before its end.
        const double had = double(encoder.soundFrames) / 48000;
        EXPECT_LE(had,
                  double(pictures->stats().framesWritten + 1) / 30 + double(EncodeClock::soundLead) / 48000 + 0.02);
    }
    pair.stop();
}

// An encoder far behind, three pictures a second of thirty: a picture waits in the queue longer than the
// sound feeder keeps sound, so the sound of the time it waited for is let go of. The timeline leaves that
// time out for the pictures too, so the encoder hears no silence; and the time it cannot keep up with is
// left out rather than filled with pictures written again, so it gets a fresh picture each time.
TEST(FeederPairTest, AnEncoderFarBehindGetsFreshPicturesAndNoSilence) {
    FeederPair pair;
    auto &[dir, video, audio, program, taps, clock, pictures, sound, stopped] = pair;
    EncoderReader encoder(video.reader, audio.reader, 64 * 36 * 4, 3);
    // Long enough for pictures to wait more than the sound feeder's queue holds.
    ASSERT_TRUE(waitFor([&] { return encoder.pictures >= 36; }, 60));
    const RawVideoFeeder::Stats stats = pictures->stats();
    EXPECT_LT(stats.framesRepeated * 10, stats.framesWritten)
        << stats.framesRepeated << " of " << stats.framesWritten << " pictures written again";
    EXPECT_LE(encoder.longestSilence, 480) << "silence of " << encoder.longestSilence << " sample frames";
    pair.stop();
}

} // namespace
} // namespace dorv
