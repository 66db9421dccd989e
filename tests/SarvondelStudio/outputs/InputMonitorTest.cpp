/*
 * Tests InputMonitorController: its header follows the input's program and preview tally and its
 * name, its picture is the input alone at half the canvas size, its layer list leaves out layers
 * with no picture, and its window reacts to Esc and double-clicks. Each test builds a solid-colour
 * input with colourInput and holds the controller in a Monitor, which disposes of it according to
 * whether `onClose` has already run. Changes made after `show` reach the controller only on later
 * clock ticks, so those checks poll with waitFor.
 */
#include "SarvondelStudio/outputs/views/InputMonitor.h"

#include "../render/LayerSourceFakes.h"
#include "../render/RenderTestSupport.h"
#include "DorvCore/model/CompositeCanvas.h"
#include "DorvCore/model/MediaItem.h"
#include "SarvondelStudio/foundation/UiClock.h"
#include "SarvondelStudio/medialist/MediaItemViewModel.h"
#include "SarvondelStudio/render/CompositeRenderer.h"
#include "SarvondelStudio/render/FrameView.h"
#include "SarvondelStudio/render/LayerRuntime.h"
#include "SarvondelStudio/render/ProgramCompositor.h"

#include <QLabel>
#include <QTest>
#include <gtest/gtest.h>

namespace dorv {
namespace {

using test::Bgra;
using test::waitFor;

// Builds a named solid-colour input whose view model is refreshed from its item and given a
// runtime before any monitor shows it, so `current()` can be compared with `runtime()`.
std::shared_ptr<MediaItemViewModel> colourInput(const std::string &name, const std::string &colour) {
    auto item = MediaItem::fromSolidColor(colour);
    item->name = name;
    auto vm = std::make_shared<MediaItemViewModel>(item);
    vm->refreshFromModel();
    vm->ensureRuntime(true);
    return vm;
}

// The controller as its owner keeps it: dropped after `onClose`, later than the call.
struct Monitor {
    InputMonitorController *controller = new InputMonitorController();
    bool closed = false;
    Monitor() {
        // Deleting the controller inside its own `onClose` would destroy it while that call is
        // still running, so the deletion is posted instead.
        controller->onClose = [this] {
            closed = true;
            controller->deleteLater();
        };
    }
    // An unclosed controller is deleted outright; a closed one already has a pending deferred
    // delete, which is flushed here so it runs before the test ends.
    ~Monitor() {
        if (!closed)
            delete controller;
        else
            QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
    std::string header() const { return controller->view()->titleLabel()->text().toStdString(); }
};

TEST(InputMonitorTest, HeaderShowsTheTallyAndFollowsItWhileOpen) {
    test::FakeProviders providers;
    auto input = colourInput("Câmera 1", "#FFFF0000");
    Monitor monitor;

    struct Case {
        bool program, preview;
        std::string header;
    };
    // Program outranks preview: with both set, the header shows "NO AR", as in the last case.
    const Case cases[] = {
        {false, false, "Câmera 1"},
        {true, false, "Câmera 1 · NO AR"},
        {false, true, "Câmera 1 · PREVIEW"},
        {true, true, "Câmera 1 · NO AR"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.header);
        input->setIsProgram(c.program);
        input->setIsPreview(c.preview);
        // `show` reads the tally at once, so the header is checked right after it without waiting.
        monitor.controller->show(input);
        EXPECT_EQ(monitor.controller->model().title(), c.header);
        EXPECT_EQ(monitor.header(), c.header);
        EXPECT_EQ(monitor.controller->window()->windowTitle().toStdString(), "Monitor · Câmera 1");
    }

    // Still open, the input goes on air and is renamed: the next clock ticks show it.
    input->setIsProgram(false);
    input->setIsPreview(true);
    monitor.controller->show(input);
    // Once the monitor is open, the tally and name changes here are applied only on a later tick,
    // so the next check polls.
    input->setIsProgram(true);
    input->setName("Palco");
    EXPECT_TRUE(waitFor([&] { return monitor.header() == "Palco · NO AR"; }, 20));
    EXPECT_EQ(monitor.controller->window()->windowTitle().toStdString(), "Monitor · Palco");

    // A new runtime of the input is composed from then on.
    auto first = monitor.controller->current();
    ASSERT_TRUE(first);
    EXPECT_EQ(first, input->runtime());
    // The input gets a different runtime, and the controller must pick it up on a later tick
    // instead of keeping the first one.
    input->resetRuntime(true);
    ASSERT_TRUE(input->runtime());
    ASSERT_NE(input->runtime(), first);
    EXPECT_TRUE(waitFor([&] { return monitor.controller->current() == input->runtime(); }, 20));
    input->resetRuntime(false);
}

TEST(InputMonitorTest, PictureIsTheInputAtHalfTheCanvas) {
    test::FakeProviders providers;
    // The canvas size is global, so it is saved here and put back at the end of the test.
    CompositeCanvas::Size saved = CompositeCanvas::current();
    CompositeCanvas::set(640, 360);
    auto input = colourInput("Vermelho", "#FFFF0000");
    Monitor monitor;
    monitor.controller->show(input);
    const auto &compositor = monitor.controller->compositor();
    ASSERT_TRUE(compositor);

    FramePresenter presenter(*compositor);
    PixelBufferRef picture;
    ASSERT_TRUE(waitFor(
        [&] {
            picture = presenter.latest().picture;
            if (!picture)
                return false;
            // Red is checked with a tolerance at the picture's centre, where the colour is flat.
            Bgra p = test::pixelAt(*picture, picture->width() / 2, picture->height() / 2);
            return p.r > 240 && p.g < 15 && p.b < 15;
        },
        30))
        << "the red input reaches the monitor's picture";
    // A 640 × 360 canvas halved gives 320 × 180.
    EXPECT_EQ(picture->width(), 320);
    EXPECT_EQ(picture->height(), 180);
    presenter.dispose();
    CompositeCanvas::set(saved.width, saved.height);
}

TEST(InputMonitorTest, PictureLeavesOutLayersWithoutAPicture) {
    test::FakeProviders providers;
    auto item = MediaItem::fromComposite("Show");
    item->layers = {test::makeLayer(LayerSourceKind::color, "#FF0000FF"),
                    test::makeLayer(LayerSourceKind::audio, "/nowhere/sound.wav"),
                    test::makeLayer(LayerSourceKind::color, "#FF00FF00")};
    auto renderer = CompositeRenderer::make(item);
    // The autoFit flag goes on the third layer; because the audio layer is dropped, it shows up as
    // `layers[1]`.
    renderer->layers()[2]->setAutoFitFlag(true);

    std::vector<LayerInput> layers;
    // A null renderer yields an empty list.
    InputMonitorController::pictureLayers(nullptr, layers);
    EXPECT_TRUE(layers.empty());
    InputMonitorController::pictureLayers(renderer.get(), layers);
    ASSERT_EQ(layers.size(), 2u) << "the audio layer never shows";
    EXPECT_EQ(layers[0].frame, renderer->layers()[0]->compositorFrame());
    EXPECT_EQ(layers[0].layer, renderer->layers()[0]->definition->snapshot()) << "canvas geometry as it is";
    EXPECT_FALSE(layers[0].autoFit);
    EXPECT_EQ(layers[1].frame, renderer->layers()[2]->compositorFrame());
    EXPECT_TRUE(layers[1].autoFit);
    // `retire()` returns a callable, which is invoked at once.
    renderer->retire()();
}

TEST(InputMonitorTest, EscClosesAndDoubleClickTogglesFullScreen) {
    test::FakeProviders providers;
    auto input = colourInput("Clip", "#FF00FF00");
    Monitor monitor;
    monitor.controller->show(input);
    InputMonitorWindow *window = monitor.controller->window();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window, 20000));
    EXPECT_GE(window->minimumWidth(), 320);
    EXPECT_GE(window->minimumHeight(), 200);

    FrameView *frame = monitor.controller->view()->frameView();
    // The double-click must land on a frame view that is visible and laid out, so the test waits
    // for a real width first.
    ASSERT_TRUE(waitFor([&] { return frame->isVisible() && frame->width() > 10; }, 20));
    QTest::mouseDClick(frame, Qt::LeftButton, Qt::NoModifier, frame->rect().center());
    EXPECT_TRUE(window->windowState() & Qt::WindowFullScreen);
    QTest::mouseDClick(frame, Qt::LeftButton, Qt::NoModifier, frame->rect().center());
    EXPECT_FALSE(window->windowState() & Qt::WindowFullScreen);

    // The compositor is taken before Esc closes the controller, so it can still be checked after
    // the window is gone.
    auto compositor = monitor.controller->compositor();
    QTest::keyClick(window, Qt::Key_Escape);
    EXPECT_TRUE(monitor.closed);
    EXPECT_FALSE(window->isVisible());
    EXPECT_TRUE(compositor->waitUntilStopped(20)) << "the monitor's compositor ends with its window";
}

} // namespace
} // namespace dorv
