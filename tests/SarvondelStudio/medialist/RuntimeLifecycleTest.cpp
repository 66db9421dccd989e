/*
 * Tests for the runtime that a MediaItemViewModel creates, plays, releases and replaces.
 * ensureRuntime makes one unless the input is lazy and creation is not forced. releaseRuntime
 * hands disposal to a RuntimeReaper, and resetRuntime swaps in a new runtime or drops it. While
 * deckUsers is non-zero, release does nothing, and reset and togglePlay leave the old runtime
 * playing. The error and input format shown for an input are read through the current runtime's
 * layers.
 */
#include "SarvondelStudio/medialist/MediaItemViewModel.h"

#include "../foundation/TestDataHome.h"
#include "DorvCore/model/MediaItem.h"
#include "SarvondelStudio/render/CompositeRenderer.h"
#include "SarvondelStudio/render/LayerRuntime.h"
#include "SarvondelStudio/render/RuntimeReaper.h"
#include "core/TempDir.h"
#include "studio/SignalCount.h"

#include <gtest/gtest.h>

#include <memory>

namespace dorv {
namespace {

std::shared_ptr<MediaItem> colour() {
    return MediaItem::fromSolidColor("#204060");
}

TEST(RuntimeLifecycleTest, LazyInputGetsARuntimeOnlyWhenForcedAndOnlyOnce) {
    MediaItemViewModel vm(colour());
    test::SignalCount runtimes(vm.runtimeChanged);
    vm.lazyRuntime = true;
    // A lazy input ignores an unforced request.
    vm.ensureRuntime(false);
    EXPECT_FALSE(vm.runtime());
    vm.ensureRuntime(true);
    auto runtime = vm.runtime();
    ASSERT_TRUE(runtime);
    EXPECT_TRUE(runtime->started());
    EXPECT_FALSE(runtime->isPlaying());
    // A second forced request keeps the same runtime, and runtimeChanged has fired only once.
    vm.ensureRuntime(true);
    EXPECT_EQ(vm.runtime(), runtime);
    EXPECT_EQ(runtimes.count(), 1);
    vm.resetRuntime(false);
}

TEST(RuntimeLifecycleTest, MissingFileNeverGetsARuntime) {
    MediaItemViewModel vm(MediaItem::fromFile("/nao/existe/clip.mp4"));
    ASSERT_TRUE(vm.isMissing());
    // A file that does not exist gets no runtime, and play does not start it.
    vm.ensureRuntime(true);
    vm.togglePlay();
    EXPECT_FALSE(vm.runtime());
    EXPECT_FALSE(vm.isInputPlaying());
}

TEST(RuntimeLifecycleTest, ReleaseHandsTheDisposalToTheReaperOnceAndClearsTheRuntimeState) {
    RuntimeReaper reaper;
    MediaItemViewModel vm(colour());
    vm.ensureRuntime(false);
    vm.togglePlay();
    QImage picture(4, 4, QImage::Format_RGB32);
    picture.fill(Qt::red);
    vm.setLiveThumbnail(picture);
    auto runtime = vm.runtime();
    ASSERT_TRUE(runtime);
    ASSERT_TRUE(vm.isInputPlaying());

    // On a deck nothing changes.
    vm.deckUsers = 1;
    vm.releaseRuntime(reaper);
    EXPECT_EQ(vm.runtime(), runtime);
    EXPECT_TRUE(vm.isInputPlaying());
    EXPECT_EQ(reaper.completed(), 0u);

    vm.deckUsers = 0;
    vm.releaseRuntime(reaper);
    EXPECT_FALSE(vm.runtime());
    EXPECT_FALSE(vm.isInputPlaying());
    EXPECT_TRUE(vm.liveThumbnail().isNull());
    // The layers are cleared on this thread before the reaper is done with the rest.
    EXPECT_TRUE(runtime->layers().empty()); // retired on the main thread
    ASSERT_TRUE(reaper.waitIdle(10));
    EXPECT_EQ(reaper.completed(), 1u);
    // Releasing again with no runtime hands nothing more to the reaper, so the count stays at 1.
    vm.releaseRuntime(reaper);
    ASSERT_TRUE(reaper.waitIdle(10));
    EXPECT_EQ(reaper.completed(), 1u);
}

TEST(RuntimeLifecycleTest, ResetOnProgramLeavesTheDeckItsOldRuntime) {
    MediaItemViewModel vm(colour());
    vm.ensureRuntime(false);
    auto old = vm.runtime();
    old->resume(); // PROGRAM plays it
    vm.deckUsers = 1;
    // With a deck user, reset(true) builds a fresh, paused runtime and leaves the old one playing
    // with its layers.
    vm.resetRuntime(true);
    ASSERT_TRUE(vm.runtime());
    EXPECT_NE(vm.runtime(), old);
    EXPECT_FALSE(vm.runtime()->isPlaying());
    EXPECT_TRUE(old->isPlaying());
    EXPECT_FALSE(old->layers().empty());
    // The deck retires it when it lets go.
    old->retire()();
    vm.deckUsers = 0;

    auto second = vm.runtime();
    vm.resetRuntime(false);
    EXPECT_FALSE(vm.runtime());
    EXPECT_TRUE(second->layers().empty());
}

TEST(RuntimeLifecycleTest, TogglePlayCreatesForALazyInputAndLeavesADeckPlaying) {
    MediaItemViewModel vm(colour());
    vm.lazyRuntime = true;
    vm.togglePlay();
    ASSERT_TRUE(vm.runtime());
    EXPECT_TRUE(vm.isInputPlaying());
    EXPECT_TRUE(vm.runtime()->isPlaying());
    vm.togglePlay();
    EXPECT_FALSE(vm.isInputPlaying());
    EXPECT_FALSE(vm.runtime()->isPlaying());

    vm.togglePlay();
    vm.deckUsers = 1;
    // With a deck user, toggling only clears the input's own playing flag; the runtime keeps
    // playing for the deck.
    vm.togglePlay();
    EXPECT_FALSE(vm.isInputPlaying());
    EXPECT_TRUE(vm.runtime()->isPlaying());
    vm.deckUsers = 0;
    vm.resetRuntime(false);

    // A non-lazy input whose runtime the policy has not made yet: nothing happens.
    MediaItemViewModel waiting(colour());
    // A non-lazy input without a runtime does not create one on toggle.
    waiting.togglePlay();
    EXPECT_FALSE(waiting.runtime());
    EXPECT_FALSE(waiting.isInputPlaying());
}

TEST(RuntimeLifecycleTest, CompositeShowsTheFirstLayerErrorAndFollowsItsChanges) {
    auto item = MediaItem::fromComposite("Placar");
    for (int i = 0; i < 2; ++i)
        item->layers.push_back(std::make_shared<CompositeLayer>([](LayerData &d) {
            d.kind = LayerSourceKind::color;
            d.source = "#000000";
        }));
    MediaItemViewModel vm(item);
    vm.ensureRuntime(false);
    auto layers = vm.runtime()->layers();
    ASSERT_EQ(layers.size(), 2u);
    EXPECT_EQ(vm.error(), std::nullopt);
    // The error shown is the first layer's in layer order that has one. When layer 0 clears its
    // error, layer 1's shows again.
    layers[1]->setError("Fonte NDI não encontrada");
    EXPECT_EQ(vm.error(), "Fonte NDI não encontrada");
    layers[0]->setError("Texto inválido");
    EXPECT_EQ(vm.error(), "Texto inválido");
    layers[0]->setError(std::nullopt);
    EXPECT_EQ(vm.error(), "Fonte NDI não encontrada");

    // A replaced runtime's layers no longer speak for the input.
    vm.resetRuntime(true);
    EXPECT_EQ(vm.error(), std::nullopt);
    layers[1]->setError("antigo");
    EXPECT_EQ(vm.error(), std::nullopt);
    vm.resetRuntime(false);
}

TEST(RuntimeLifecycleTest, FileInputKeepsItsProbeErrorThroughCreateReleaseAndReset) {
    test::TempDir dir;
    QImage picture(8, 8, QImage::Format_RGB32);
    picture.fill(Qt::green);
    std::string path = (dir.path() / "quadro.png").string();
    ASSERT_TRUE(picture.save(QString::fromStdString(path)));
    RuntimeReaper reaper;
    MediaItemViewModel vm(MediaItem::fromFile(path));
    // The probe error belongs to the input itself, so creating, releasing and resetting the
    // runtime leave it in place.
    vm.setError("Não foi possível ler o arquivo.");
    vm.ensureRuntime(false);
    ASSERT_TRUE(vm.runtime());
    EXPECT_EQ(vm.error(), "Não foi possível ler o arquivo.");
    vm.releaseRuntime(reaper);
    EXPECT_EQ(vm.error(), "Não foi possível ler o arquivo.");
    vm.resetRuntime(true);
    EXPECT_EQ(vm.error(), "Não foi possível ler o arquivo.");
    vm.resetRuntime(false);
    EXPECT_TRUE(reaper.waitIdle(10));
}

TEST(RuntimeLifecycleTest, CaptureFormatComesFromItsLayerAndItsFramerateOption) {
    struct Case {
        const char *address;
        double reportedFps;
        std::optional<VideoFormat> format;
    };
    // The size comes from the layer. A reported rate above zero wins over the framerate option,
    // and a reported 0 falls back to the option. With no option or a non-numeric one there is no
    // format.
    const Case cases[] = {
        {"fmt://v4l2?device=/dev/nao-existe&framerate=30", 0, VideoFormat{1280, 720, 30}},
        {"fmt://v4l2?device=/dev/nao-existe&framerate=30", 25, VideoFormat{1280, 720, 25}},
        {"fmt://v4l2?device=/dev/nao-existe", 0, std::nullopt},
        {"fmt://v4l2?device=/dev/nao-existe&framerate=abc", 0, std::nullopt},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.address);
        MediaItemViewModel vm(MediaItem::fromCapture(c.address, "Cam"));
        vm.ensureRuntime(false);
        ASSERT_TRUE(vm.runtime());
        auto layer = vm.runtime()->layers().at(0);
        layer->setSourceWidth(1280);
        layer->setSourceHeight(720);
        layer->setSourceFps(c.reportedFps);
        EXPECT_EQ(vm.inputFormat(), c.format);
        vm.resetRuntime(false);
    }
}

} // namespace
} // namespace dorv
