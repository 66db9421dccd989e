/*
 * Checks the system load readout: parsing the aggregate CPU line of a stat text, turning two tick
 * readings into a CPU percentage, and reading GPU busy percentages from a tree of card folders. It
 * also checks the percent texts and tooltip, and the sampler that reads these sources about once a
 * second. `cpuPercent` needs a previous reading, so CPU figures appear only from the second
 * sample. The GPU figure appears from the first.
 */
#include "SarvondelStudio/foundation/SystemLoad.h"
#include "core/TempDir.h"
#include "studio/SignalCount.h"

#include <QTest>
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

namespace fs = std::filesystem;
using namespace dorv;

// Only the aggregate "cpu " line is read, and cpu0 is ignored. Busy is 100+20+30+5+5+0 = 160; the
// ninth field (7) is not counted. Total is 160 + idle 800 + iowait 50 = 1010.
TEST(SystemLoad, ReadsTheAggregateCpuLine) {
    const std::string stat = "cpu  100 20 30 800 50 5 5 0 7 0\n"
                             "cpu0 50 10 15 400 25 2 3 0 0 0\n"
                             "intr 12345\n";
    auto ticks = SystemLoad::parseCpuTicks(stat);
    ASSERT_TRUE(ticks.has_value());
    EXPECT_EQ(ticks->busy, 160u);   // user + nice + system + irq + softirq + steal
    EXPECT_EQ(ticks->total, 1010u); // busy + idle + iowait

    // Empty text, a text with only per-core lines, a non-numeric field and too few fields each
    // give no reading.
    EXPECT_FALSE(SystemLoad::parseCpuTicks("").has_value());
    EXPECT_FALSE(SystemLoad::parseCpuTicks("cpu0 1 2 3 4\n").has_value());
    EXPECT_FALSE(SystemLoad::parseCpuTicks("cpu  1 2 x 4\n").has_value());
    EXPECT_FALSE(SystemLoad::parseCpuTicks("cpu  1 2\n").has_value());
}

TEST(SystemLoad, CpuPercentBetweenTwoReadings) {
    using T = SystemLoad::CpuTicks;
    struct Case {
        std::optional<T> previous;
        T now;
        std::optional<double> expected;
    };
    // The percentage is the busy delta over the total delta: (150-100)/(1200-1000) = 50/200 = 25%.
    // A busy delta of 300 over a total delta of 100 would be 300% and is clamped to 100. A busy
    // count that went down reads 0%.
    const Case cases[] = {
        {std::nullopt, {100, 1000}, std::nullopt}, // first sample
        {T{100, 1000}, {150, 1200}, 25.0},         {T{100, 1000}, {300, 1200}, 100.0},
        {T{100, 1000}, {100, 1000}, std::nullopt}, // no time passed
        {T{100, 1000}, {90, 900}, std::nullopt},   // total went down
        {T{100, 1000}, {40, 1100}, 0.0},           // busy went down (a wrapped counter): 0 %
        {T{100, 1000}, {400, 1100}, 100.0},        // clamped
    };
    for (const auto &c : cases) {
        auto got = SystemLoad::cpuPercent(c.previous, c.now);
        ASSERT_EQ(got.has_value(), c.expected.has_value());
        if (got) {
            EXPECT_DOUBLE_EQ(*got, *c.expected);
        }
    }
}

// The figure is the largest value among folders named cardN. The connector folder card0-HDMI-A-1
// with 99 is skipped, so 30 and 55 give 55. A card without the file adds nothing.
TEST(SystemLoad, GpuFigureIsTheLargestCardClamped) {
    test::TempDir root;
    auto card = [&](const std::string &name, const std::string &busy) {
        fs::create_directories(root.path() / name / "device");
        std::ofstream(root.path() / name / "device" / "gpu_busy_percent") << busy;
    };
    EXPECT_FALSE(SystemLoad::gpuUtilization(root.path().string()).has_value());
    fs::create_directories(root.path() / "card9" / "device"); // a card without the figure
    EXPECT_FALSE(SystemLoad::gpuUtilization(root.path().string()).has_value());

    card("card0", "30\n");
    card("card1", "55\n");
    card("card0-HDMI-A-1", "99\n"); // a connector, not a card
    EXPECT_EQ(SystemLoad::gpuUtilization(root.path().string()), 55.0);
    // 140 is clamped to 100, and below, -5 is clamped to 0.
    card("card2", "140\n");
    EXPECT_EQ(SystemLoad::gpuUtilization(root.path().string()), 100.0);

    test::TempDir negative;
    fs::create_directories(negative.path() / "card0" / "device");
    std::ofstream(negative.path() / "card0" / "device" / "gpu_busy_percent") << "-5";
    EXPECT_EQ(SystemLoad::gpuUtilization(negative.path().string()), 0.0);
    EXPECT_FALSE(SystemLoad::gpuUtilization("/nonexistent/drm").has_value());
}

// Halves round away from zero (45.5 gives 46, 99.5 gives 100), 12.49 gives 12, and NaN is shown as
// 0%.
TEST(SystemLoad, PercentTextsRoundHalfAwayFromZero) {
    EXPECT_EQ(SystemLoad::percent(45.5), "46%");
    EXPECT_EQ(SystemLoad::percent(0.4), "0%");
    EXPECT_EQ(SystemLoad::percent(99.5), "100%");
    EXPECT_EQ(SystemLoad::percent(12.49), "12%");
    EXPECT_EQ(SystemLoad::percent(NAN), "0%");
    // Before any sample, the tooltip reports the program's own use as 0%.
    SystemLoad load;
    EXPECT_EQ(load.tooltip(), "CPU: uso total do computador (o Sarvondel Studio usa 0%). GPU: uso da placa de "
                              "vídeo. Amarelo a partir de 70% e vermelho a partir de 90%: perto do limite, o vídeo "
                              "pode engasgar.");
}

TEST(SystemLoad, SamplesOnceASecondAndPublishesOnTheMainThread) {
    test::TempDir root;
    fs::create_directories(root.path() / "card0" / "device");
    std::ofstream(root.path() / "card0" / "device" / "gpu_busy_percent") << "42";
    // The CPU source stays the real stat file, while the GPU source is the temporary tree holding
    // one card at 42.
    SystemLoad load(SystemLoad::Sources{"/proc/stat", root.path().string()}, nullptr);
    test::SignalCount spy(load.changed);
    load.start();
    // Starting twice must not double the samples; the later bound of three signals would catch a
    // second sampler.
    load.start(); // a second start adds no second sampler

    QTest::qWait(700);
    // Nothing is published in the first 700 ms, as the first sample comes only after about a
    // second.
    EXPECT_EQ(spy.count(), 0); // nothing before the first second
    ASSERT_TRUE(QTest::qWaitFor([&] { return load.gpu().has_value(); }, 3000));
    EXPECT_EQ(*load.gpu(), 42.0); // from the first sample on
    EXPECT_EQ(spy.count(), 1);
    // The second sample has a previous reading, so CPU now has a value in 0..100.
    QTest::qWait(1300); // the second sample gives CPU figures
    EXPECT_GE(load.cpu(), 0.0);
    EXPECT_LE(load.cpu(), 100.0);
    EXPECT_LE(spy.count(), 3);
    EXPECT_EQ(spy.offMain(), 0);
}
