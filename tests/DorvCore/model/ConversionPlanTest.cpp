/*
 * Checks ProjectFormat, which rates a probed MediaItem's codec and, given a FrameRateChoice, a
 * ConversionCodec, an optional output folder, an optional colour matrix and a path-existence
 * predicate, returns either no plan (the file already fits) or a plan holding size, rate, crop,
 * HAP chunk count, summary, target path and byte estimate. A plan then turns into an ffmpeg filter
 * chain and an argument vector. Plan sizes are capped by the global CompositeCanvas, so the
 * fixture pins it to 1920×1080. The last test runs the real ffmpeg and ffprobe to confirm that the
 * plan's size, codec and rate appear in the produced file.
 */
#include "DorvCore/model/ConversionPlan.h"
#include "DorvCore/model/CompositeCanvas.h"
#include "DorvCore/model/MediaItem.h"
#include "core/MediaMaker.h"
#include "core/ProcessRun.h"
#include "core/RequiredTool.h"
#include "core/TempDir.h"

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <set>

using namespace dorv;

namespace {

// CompositeCanvas::set changes shared global state, so both SetUp and TearDown restore 1920×1080;
// without the TearDown the 480×270 canvas set in the ffmpeg test would leak into whichever test
// runs next.
struct ConversionPlanTest : ::testing::Test {
    void SetUp() override { CompositeCanvas::set(1920, 1080); }
    void TearDown() override { CompositeCanvas::set(1920, 1080); }
};

// Builds an item as if probed, overwriting width, height, fps and codec; the duration is pinned at
// 10 seconds, which is the factor in every byte estimate below.
std::shared_ptr<MediaItem> video(std::int64_t w, std::int64_t h, double fps, std::string codec = "h264",
                                 std::string path = "/m/clip.mov") {
    auto item = MediaItem::fromFile(path);
    item->width = w;
    item->height = h;
    item->fps = fps;
    item->codec = std::move(codec);
    item->duration = 10;
    return item;
}

// Existence predicate that reports every path as free, so targetPath settles on its first,
// unnumbered name.
const auto nothingExists = [](const std::string &) { return false; };
// With the flag set the choice yields the 1001-divided rate (the HAP plan below expects
// 30000/1001); at30 is exactly 30.
const FrameRateChoice ntsc30(30, true);
const FrameRateChoice at30(30, false);

} // namespace

// Codec names match without regard to case ("HAP" and "hap" are both ideal) and an empty name
// rates none; whole items rate none when they are stills (png with fps 0) or unprobed (width 0),
// whatever their codec.
TEST_F(ConversionPlanTest, RatesCodecsOfProbedVideoFiles) {
    struct Case {
        const char *codec;
        CodecRating rating;
    } cases[] = {{"HAP", CodecRating::ideal}, {"dxv", CodecRating::ideal},    {"HEVC", CodecRating::ok},
                 {"h264", CodecRating::ok},   {"prores", CodecRating::heavy}, {"", CodecRating::none}};
    for (const auto &c : cases)
        EXPECT_EQ(CodecRatings::of(std::string_view(c.codec)), c.rating) << c.codec;
    auto image = video(1920, 1080, 0, "png", "/m/foto.png");
    EXPECT_EQ(CodecRatings::of(*image), CodecRating::none);
    auto unprobed = video(0, 1080, 25, "hap");
    EXPECT_EQ(CodecRatings::of(*unprobed), CodecRating::none);
    EXPECT_EQ(CodecRatings::of(*video(1920, 1080, 25, "hap")), CodecRating::ideal);
}

TEST_F(ConversionPlanTest, BitRatesAndChunkCounts) {
    // The expected kbps fit width·height·fps/4000 held between 4000 and 80000: 1920·1080·30/4000 =
    // 15552, 640·360·25/4000 = 1440 is lifted to 4000, 7680·4320·60/4000 = 497664 drops to 80000,
    // and a NaN rate lands on the 4000 floor.
    EXPECT_EQ(ProjectFormat::h264Kbps(1920, 1080, 30), 15552);
    EXPECT_EQ(ProjectFormat::h264Kbps(640, 360, 25), 4000);
    EXPECT_EQ(ProjectFormat::h264Kbps(7680, 4320, 60), 80000);
    EXPECT_EQ(ProjectFormat::h264Kbps(1920, 1080, std::nan("")), 4000);
    // The chunk counts fit the largest of 1..8 that divides height/4: 1080/4 = 270 gives 6, 1088/4
    // = 272 gives 8, 1036/4 = 259 = 7·37 gives 7, 20/4 = 5 gives 5, 44/4 = 11 falls to 1, and 0 is
    // divisible by every count so gives 8.
    struct Case {
        std::int64_t height, chunks;
    } cases[] = {{1080, 6}, {720, 6}, {1088, 8}, {1036, 7}, {20, 5}, {44, 1}, {0, 8}};
    for (const auto &c : cases)
        EXPECT_EQ(ProjectFormat::hapChunks(c.height), c.chunks) << c.height;
}

TEST_F(ConversionPlanTest, TargetPathCountsUpToAFreeName) {
    // The first candidate is the name with " (T)"; numbering starts at 2, so with both of these
    // taken the next free one ends in " 3".
    std::set<std::string> taken{"/m/clip (T).mov", "/m/clip (T) 2.mov"};
    auto exists = [&](const std::string &p) { return taken.count(p) > 0; };
    EXPECT_EQ(ProjectFormat::targetPath("/m/clip.mov", "T", "mov", nothingExists), "/m/clip (T).mov");
    EXPECT_EQ(ProjectFormat::targetPath("/m/clip.mov", "T", "mov", exists), "/m/clip (T) 3.mov");
}

TEST_F(ConversionPlanTest, FilesAlreadyInTheFormatNeedNoPlan) {
    // An h264 file at 29.97 under the NTSC 30 choice, and a HAP file under a HAP Q request,
    // already count as in the format and get no plan.
    EXPECT_FALSE(ProjectFormat::plan(*video(1920, 1080, 29.97, "h264"), ntsc30, ConversionCodec::h264, std::nullopt,
                                     std::nullopt, nothingExists));
    EXPECT_FALSE(ProjectFormat::plan(*video(1920, 1080, 30, "HAP"), at30, ConversionCodec::hapQ, std::nullopt,
                                     std::nullopt, nothingExists));
    // Changing only the codec yields a plan at the source size with no rate change (29.97 already
    // matches), 6 chunks for 1080 rows, and a label whose rate uses a comma decimal; the matrix
    // defaults to bt709 when none is passed.
    auto hap = ProjectFormat::plan(*video(1920, 1080, 29.97, "h264"), ntsc30, ConversionCodec::hap, std::nullopt,
                                   std::nullopt, nothingExists);
    ASSERT_TRUE(hap);
    EXPECT_EQ(hap->width, 1920);
    EXPECT_EQ(hap->height, 1080);
    EXPECT_FALSE(hap->rate);
    EXPECT_EQ(hap->chunks, 6);
    EXPECT_DOUBLE_EQ(hap->fps, 30000.0 / 1001.0);
    EXPECT_EQ(hap->summary, "1080p29,97 H264 → 1080p29,97 HAP");
    EXPECT_EQ(hap->target, "/m/clip (1080p29,97 HAP).mov");
    EXPECT_EQ(hap->matrix, "bt709");
    // An unprobed width of 0 gives no plan rather than a zero-sized one.
    EXPECT_FALSE(ProjectFormat::plan(*video(0, 1080, 30), at30, ConversionCodec::hap, std::nullopt, std::nullopt,
                                     nothingExists));
}

// The output is capped by the canvas (3840×2160 shrinks to 1920×1080) and never scaled past the
// source (1280×720 stays). With a placed geometry the size follows the geometry's box, an explicit
// matrix overrides bt709, and the geometry is copied into the plan unchanged.
TEST_F(ConversionPlanTest, SizeNeverExceedsSourceOrCanvasSpace) {
    auto big = ProjectFormat::plan(*video(3840, 2160, 30), at30, ConversionCodec::hap, std::nullopt, std::nullopt,
                                   nothingExists);
    ASSERT_TRUE(big);
    EXPECT_EQ(big->width, 1920);
    EXPECT_EQ(big->height, 1080);
    auto small = ProjectFormat::plan(*video(1280, 720, 30, "prores"), at30, ConversionCodec::hap, std::nullopt,
                                     std::nullopt, nothingExists);
    ASSERT_TRUE(small);
    EXPECT_EQ(small->width, 1280);
    EXPECT_EQ(small->height, 720);
    auto placed = video(1920, 1080, 30, "prores");
    placed->geometry = InputGeometry(100, 100, 641, 361);
    auto snapped = ProjectFormat::plan(*placed, at30, ConversionCodec::h264, std::nullopt, "bt601", nothingExists);
    ASSERT_TRUE(snapped);
    EXPECT_EQ(snapped->width, 642); // 641 snapped to even for H.264
    EXPECT_EQ(snapped->height, 362);
    EXPECT_EQ(snapped->matrix, "bt601");
    EXPECT_EQ(snapped->geometry, placed->geometry);
}

// A source slower than the target keeps its own rate, so no rate is set and no fps= filter is
// emitted; a faster one is resampled, and the H.264 chain is scale (lanczos, same matrix in and
// out), then fps, then yuv420p.
TEST_F(ConversionPlanTest, RateIsKeptBelowTheTargetAndResampledAbove) {
    auto slow = ProjectFormat::plan(*video(1920, 1080, 25, "prores"), at30, ConversionCodec::hap, std::nullopt,
                                    std::nullopt, nothingExists);
    ASSERT_TRUE(slow);
    EXPECT_FALSE(slow->rate);
    EXPECT_EQ(slow->fps, 25);
    for (const auto &filter : slow->filters())
        EXPECT_FALSE(filter.starts_with("fps="));
    auto fast = ProjectFormat::plan(*video(1920, 1080, 59.94), at30, ConversionCodec::h264, std::nullopt, std::nullopt,
                                    nothingExists);
    ASSERT_TRUE(fast);
    EXPECT_EQ(fast->rate, "30");
    EXPECT_EQ(fast->filters(),
              (std::vector<std::string>{"scale=1920:1080:flags=lanczos:in_color_matrix=bt709:out_color_matrix=bt709",
                                        "fps=30", "format=yuv420p"}));
}

TEST_F(ConversionPlanTest, CropKeepsAtLeastFivePercentAndStaysInsideTheSource) {
    auto item = video(1000, 500, 30, "prores");
    item->geometry = InputGeometry(0, 0, 1920, 1080, 0.99, 0.2, 0.3, std::nan(""));
    auto plan = ProjectFormat::plan(*item, at30, ConversionCodec::hap, std::nullopt, std::nullopt, nothingExists);
    ASSERT_TRUE(plan && plan->crop);
    EXPECT_EQ(plan->crop->x, 950);
    EXPECT_EQ(plan->crop->width, 50);
    EXPECT_EQ(plan->crop->y, 100);
    EXPECT_EQ(plan->crop->height, 400);
    // The crop filter leads the chain, in width:height:x:y order.
    EXPECT_EQ(plan->filters().front(), "crop=50:400:950:100");
    EXPECT_TRUE(plan->summary.ends_with(" (com o crop do ajuste)"));
    // The crop is burnt into the converted file, so the plan's geometry drops the crop while
    // keeping the placed box (width 1920).
    ASSERT_TRUE(plan->geometry);
    EXPECT_FALSE(plan->geometry->hasCrop());
    EXPECT_EQ(plan->geometry->width, 1920);
}

// A NaN width and infinite height in the geometry fall back to the source's 1920×1080, and an
// infinite duration makes the estimate 0 instead of an overflowed integer.
TEST_F(ConversionPlanTest, DamagedNumbersNeverReachIntegerSizes) {
    auto item = video(1920, 1080, 30, "prores");
    item->geometry = InputGeometry(0, 0, std::nan(""), HUGE_VAL);
    item->duration = HUGE_VAL;
    auto plan = ProjectFormat::plan(*item, at30, ConversionCodec::hap, std::nullopt, std::nullopt, nothingExists);
    ASSERT_TRUE(plan);
    EXPECT_EQ(plan->width, 1920);
    EXPECT_EQ(plan->height, 1080);
    EXPECT_EQ(plan->estimatedBytes, 0);
}

// HAP Q is estimated at 0.9 bytes per pixel per frame plus 192000 bytes per second of audio, equal
// to the 48000 Hz, 2-channel, 16-bit PCM the HAP arguments request; over 10 s that is
// 10·(1280·720·0.9·25 + 192000). The target keeps only the stem of a backslash path and goes into
// the given folder.
TEST_F(ConversionPlanTest, EstimateAndTargetFolder) {
    auto item = video(1280, 720, 25, "prores", "C:\\Shows\\abertura.mov");
    auto plan = ProjectFormat::plan(*item, FrameRateChoice(25, false), ConversionCodec::hapQ, "/saida", std::nullopt,
                                    nothingExists);
    ASSERT_TRUE(plan);
    EXPECT_EQ(plan->estimatedBytes, std::int64_t(10 * (1280.0 * 720 * 0.9 * 25 + 192000)));
    EXPECT_EQ(plan->target, "/saida/abertura (720p25 HAP Q).mov");
    auto h264 = ProjectFormat::plan(*item, FrameRateChoice(25, false), ConversionCodec::h264, std::nullopt,
                                    std::nullopt, nothingExists);
    ASSERT_TRUE(h264);
    // H.264 is estimated from its bit rate: h264Kbps(1280, 720, 25) = 5760 kbps times 125 bytes
    // per second per kbps, plus 24000 bytes per second of audio, over 10 s.
    EXPECT_EQ(h264->estimatedBytes, std::int64_t(10 * (5760 * 125 + 24000)));
}

// The HAP command is checked in full: -map 0:a:0? makes audio optional, HAP adds its format, chunk
// count and compressor, its filter ends in rgba, and the empty third argument means no extra
// encoder options.
TEST_F(ConversionPlanTest, ArgumentsAreAVectorAndPathsCannotBecomeOptions) {
    auto plan = ProjectFormat::plan(*video(1920, 1080, 30, "prores"), at30, ConversionCodec::hap, std::nullopt,
                                    std::nullopt, nothingExists);
    ASSERT_TRUE(plan);
    auto args = plan->arguments("/m/clip.mov", "/m/out.mov", {});
    EXPECT_EQ(args, (std::vector<std::string>{
                        "-hide_banner", "-nostdin",
                        "-y",           "-loglevel",
                        "error",        "-nostats",
                        "-progress",    "pipe:1",
                        "-i",           "/m/clip.mov",
                        "-map",         "0:v:0",
                        "-map",         "0:a:0?",
                        "-vf",          "scale=1920:1080:flags=lanczos:in_color_matrix=bt709,format=rgba",
                        "-c:v",         "hap",
                        "-format",      "hap",
                        "-chunks",      "6",
                        "-compressor",  "snappy",
                        "-c:a",         "pcm_s16le",
                        "-ar",          "48000",
                        "-ac",          "2",
                        "-f",           "mov",
                        "/m/out.mov"}));
    // "-clip.mov" and "concat:a|b" both get a file: prefix so neither can be read as an option or
    // a protocol, while the plain paths above are left as they are; index 9 is the input after -i.
    auto odd = plan->arguments("-clip.mov", "concat:a|b", {});
    EXPECT_EQ(odd[9], "file:-clip.mov");
    EXPECT_EQ(odd.back(), "file:concat:a|b");
}

// Makes a half-second 640×360, 50 fps H.264 clip with audio, then for each codec runs ffmpeg with
// the plan's arguments and probes the first video stream. The 480×270 canvas caps the width at
// 480; the height is 272 for both HAP codecs and 270 for H.264, and ffprobe reports HAP Q as hap
// too.
TEST_F(ConversionPlanTest, FfmpegProducesWhatThePlanSays) {
    DORV_NEEDS_TOOL(test::haveProgram("ffmpeg") && test::haveProgram("ffprobe"), "ffmpeg");
    test::TempDir dir;
    test::MediaMaker::VideoSpec spec;
    spec.codec = "h264";
    spec.width = 640;
    spec.height = 360;
    spec.fps = 50;
    spec.seconds = 0.5;
    spec.withAudio = true;
    auto source = test::MediaMaker::makeVideo(dir.path(), "fonte", spec);

    CompositeCanvas::set(480, 270); // a small canvas keeps the conversion quick
    struct Case {
        ConversionCodec codec;
        const char *codecName;
        std::int64_t height; // 270 snapped to a multiple of 4 for HAP, kept even for H.264
    } cases[] = {
        {ConversionCodec::hap, "hap", 272}, {ConversionCodec::hapQ, "hap", 272}, {ConversionCodec::h264, "h264", 270}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.codecName);
        auto item = video(640, 360, 50, "h264", source.string());
        // The existence predicate asks the real file system, so the target is a free name inside
        // the temp folder.
        auto plan = ProjectFormat::plan(*item, FrameRateChoice(25, false), c.codec, dir.path().string(), std::nullopt,
                                        [](const std::string &p) { return std::filesystem::exists(p); });
        ASSERT_TRUE(plan);
        EXPECT_EQ(plan->rate, "25");
        // Extra encoder options passed to arguments(): ultrafast x264 at the bit rate computed
        // from the plan's own size and rate.
        std::vector<std::string> encoder{
            "-c:v",    "libx264",
            "-preset", "ultrafast",
            "-b:v",    std::to_string(ProjectFormat::h264Kbps(plan->width, plan->height, plan->fps)) + "k"};
        auto args = plan->arguments(source.string(), plan->target, encoder);
        // arguments() returns only the arguments, so the program name is put in front before
        // running.
        args.insert(args.begin(), "ffmpeg");
        auto run = test::runProcess(args);
        ASSERT_EQ(run.exitCode, 0) << run.err;
        auto probe = test::runProcess({"ffprobe", "-v", "error", "-select_streams", "v:0", "-show_entries",
                                       "stream=codec_name,width,height,r_frame_rate", "-of", "csv=p=0", plan->target});
        ASSERT_EQ(probe.exitCode, 0) << probe.err;
        // The probe prints codec,width,height,rate on one line; 25/1 confirms the 50 fps source
        // was resampled to the chosen 25.
        EXPECT_EQ(probe.out, std::string(c.codecName) + "," + std::to_string(plan->width) + "," +
                                 std::to_string(plan->height) + ",25/1\n");
        EXPECT_EQ(plan->width, 480);
        EXPECT_EQ(plan->height, c.height);
    }
}
