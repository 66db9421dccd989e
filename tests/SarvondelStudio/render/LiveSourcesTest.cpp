/*
 * These tests cover LiveSources, a shared registry that hands out one capture per source text,
 * comparing the text without regard to case. It counts acquisitions and disposes the capture on
 * the last release only. FakeProviders makes the captures and logs their disposals, and each
 * step's log is taken before the next.
 */
#include "SarvondelStudio/render/LiveSources.h"

#include "LayerSourceFakes.h"

#include <gtest/gtest.h>

namespace dorv {
namespace {

TEST(LiveSourcesTest, TextsDifferingInCaseShareOneSourceUntilTheLastRelease) {
    test::FakeProviders fakes;
    const std::string a = "fmt://v4l2?device=/dev/video0&name=Câmera";
    const std::string b = "FMT://V4L2?DEVICE=/DEV/VIDEO0&NAME=CÂMERA";
    auto first = LiveSources::acquire(a, fakes.captureDevice());
    auto second = LiveSources::acquire(b, fakes.captureDevice());
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(first, second);
    ASSERT_EQ(fakes.captures.size(), 1u);
    // The texts differ only in case, so only one capture is made.
    EXPECT_EQ(fakes.captures[0]->name, "capture " + a); // made with the text as first given

    LiveSources::release(b, second);
    // One holder is left, so nothing is disposed yet.
    EXPECT_TRUE(fakes.log->take().empty());
    LiveSources::release(a, first);
    EXPECT_EQ(fakes.log->take(), (std::vector<std::string>{"capture " + a + ".dispose"}));

    // The key is free again: the next user gets a new source.
    auto third = LiveSources::acquire(a, fakes.captureDevice());
    // Once the key is free, acquiring it again builds a new capture.
    EXPECT_NE(third, first);
    LiveSources::release(a, third);
    // Empties the log of the third capture's disposal.
    fakes.log->take();
}

TEST(LiveSourcesTest, ReleaseOfAnUnheldSourceDisposesItAtOnce) {
    test::FakeProviders fakes;
    auto held = LiveSources::acquire("fmt://v4l2?device=/dev/video1", fakes.captureDevice());
    auto stray = std::make_shared<test::FakeCapture>("stray", fakes.log);
    // A source released under a key it was not acquired under is disposed at once, whether the key
    // is unknown or holds another source.
    LiveSources::release("fmt://v4l2?device=/dev/video9", stray); // never acquired
    LiveSources::release("fmt://v4l2?device=/dev/video1", stray); // not the shared one
    EXPECT_EQ(fakes.log->take(), (std::vector<std::string>{"stray.dispose", "stray.dispose"}));
    LiveSources::release("fmt://v4l2?device=/dev/video1", held);
    // The held source's release disposes it, once.
    EXPECT_EQ(fakes.log->take().size(), 1u);
}

TEST(LiveSourcesTest, NoCaptureFactoryMeansNoSource) {
    // With no capture factory, acquire returns nothing.
    EXPECT_EQ(LiveSources::acquire("fmt://v4l2?device=/dev/video2", {}), nullptr);
}

} // namespace
} // namespace dorv
