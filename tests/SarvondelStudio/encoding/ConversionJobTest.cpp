/*
 * Tests ConversionJob: parsing ffmpeg progress lines into fractions, building failure messages
 * from ffmpeg's error output, and real conversions to HAP run through /usr/bin/ffmpeg. The
 * Conversion fixture makes a four-second clip and a plan, starts a job, and records progress and
 * the result. Tests spin until onDone sets done. A result of nullopt means success, an empty
 * string means cancelled, and any other text is the error shown.
 */
#include "SarvondelStudio/encoding/ConversionJob.h"
#include "tests/SarvondelStudio/encoding/EncodingTestSupport.h"
#include "tests/SarvondelStudio/foundation/TestDataHome.h"

#include "core/MediaMaker.h"
#include "core/ProcessRun.h"
#include "core/TempDir.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

namespace dorv {
namespace {

namespace fs = std::filesystem;
using test::spinUntil;

TEST(ConversionJobTest, ProgressLinesAndFailureMessages) {
    struct Line {
        const char *line;
        double duration;
        std::optional<double> fraction;
    };
    // Worked cases: 5000000 µs of a 10 s clip gives 0.5. A negative time gives 0, and a time past
    // the end gives 1. A duration of 0 gives 1. "N/A" and out_time= lines give no fraction.
    const Line lines[] = {{"out_time_us=5000000", 10, 0.5},      {"out_time_us=-5", 10, 0.0},
                          {"out_time_us=N/A", 10, std::nullopt}, {"out_time=00:00:05.000000", 10, std::nullopt},
                          {"out_time_us=40000", 0, 1.0},         {"out_time_us=99000000", 10, 1.0}};
    for (const auto &l : lines)
        EXPECT_EQ(ConversionJob::fractionOf(l.line, l.duration), l.fraction) << l.line;
    // Blank lines are dropped and the last three lines are joined with " · ", so "a" falls away.
    EXPECT_EQ(ConversionJob::failureMessage(1, "a\n\nb\nc\nd\n"), "b · c · d");
    // With no error output, the message names the exit code instead.
    EXPECT_EQ(ConversionJob::failureMessage(1, ""), "O ffmpeg parou (código 1).");
}

struct Conversion {
    Conversion() {
        test::MediaMaker::VideoSpec spec;
        spec.seconds = 4;
        source = test::MediaMaker::makeVideo(dir.path(), "clip", spec);
        plan.codec = ConversionCodec::hap;
        plan.width = 320;
        plan.height = 240;
        plan.fps = 25;
        plan.target = dir.file("clip (HAP).mov").string();
    }
    std::shared_ptr<ConversionJob> run(bool cancelAtFirstProgress = false) {
        // 4.0 matches the clip's length, so progress is measured against the real duration.
        auto job = ConversionJob::create(plan, 4.0);
        // The job is held weakly, because the callback is stored in the job and a strong hold
        // would keep the job alive through itself.
        job->onProgress = [this, job = std::weak_ptr<ConversionJob>(job), cancelAtFirstProgress](double f) {
            progress.push_back(f);
            if (cancelAtFirstProgress)
                if (auto j = job.lock())
                    j->cancel();
        };
        job->onDone = [this](std::optional<std::string> r) {
            result = std::move(r);
            done = true;
        };
        job->start("/usr/bin/ffmpeg", source.string(), {});
        return job;
    }
    test::TempDir dir;
    fs::path source;
    ConversionPlan plan;
    std::vector<double> progress;
    std::optional<std::string> result;
    bool done = false;
};

TEST(ConversionJobTest, ConvertsToHapAndMovesThePartFileIntoPlace) {
    Conversion c;
    auto job = c.run();
    ASSERT_TRUE(spinUntil([&] { return c.done; }, 60));
    EXPECT_FALSE(c.result) << *c.result;
    EXPECT_FALSE(c.progress.empty());
    // Progress never goes backward.
    EXPECT_TRUE(std::is_sorted(c.progress.begin(), c.progress.end()));
    // The output is written to a ".part" file first and then moved onto the target, so none is
    // left behind.
    EXPECT_FALSE(fs::exists(c.plan.target + ".part"));
    auto probed = test::runProcess(
        {"ffprobe", "-v", "error", "-show_entries", "stream=codec_name", "-of", "default=nw=1", c.plan.target});
    EXPECT_NE(probed.out.find("codec_name=hap"), std::string::npos) << probed.out << probed.err;
}

TEST(ConversionJobTest, CancelLeavesNoFile) {
    Conversion c;
    auto job = c.run(true);
    ASSERT_TRUE(spinUntil([&] { return c.done; }, 60));
    ASSERT_TRUE(c.result);
    // A cancel reports an empty string, not success.
    EXPECT_EQ(*c.result, "");
    EXPECT_FALSE(fs::exists(c.plan.target));
    EXPECT_FALSE(fs::exists(c.plan.target + ".part"));
}

TEST(ConversionJobTest, NeverReplacesAnExistingTarget) {
    Conversion c;
    std::ofstream(c.plan.target) << "keep me";
    auto job = c.run();
    ASSERT_TRUE(spinUntil([&] { return c.done; }, 60));
    ASSERT_TRUE(c.result);
    // rfind at position 0 checks that the message starts with this text.
    EXPECT_EQ(c.result->rfind("Não foi possível salvar " + c.plan.target + ": ", 0), 0u) << *c.result;
    EXPECT_EQ(test::readFile(c.plan.target), "keep me");
    EXPECT_FALSE(fs::exists(c.plan.target + ".part"));

    // A failing ffmpeg: the last lines of its error output.
    Conversion broken;
    // A source that does not exist makes ffmpeg fail, and its error lines name the file.
    broken.source = broken.dir.file("missing.mp4");
    auto failing = broken.run();
    ASSERT_TRUE(spinUntil([&] { return broken.done; }, 60));
    ASSERT_TRUE(broken.result);
    EXPECT_NE(broken.result->find("missing.mp4"), std::string::npos) << *broken.result;
}

} // namespace
} // namespace dorv
