// The canvas size picker, its refusals and question, and what a new size does to the project.
#include "InputsTestSupport.h"

#include "DorvCore/model/CompositeCanvas.h"
#include "DorvCore/model/OutputSettings.h"
#include "SarvondelStudio/foundation/AppSettings.h"
#include "SarvondelStudio/medialist/InputsController.h"
#include "SarvondelStudio/outputs/OutputsController.h"
#include "SarvondelStudio/project/ProjectController.h"
#include "SarvondelStudio/switcher/PlayerSlot.h"
#include "SarvondelStudio/switcher/SwitcherViewModel.h"

#include <gtest/gtest.h>

using namespace dorv;
using namespace dorv::test;

namespace {

// `CompositeCanvas` holds a process-wide size. Each test starts at 1920 × 1080, and `TearDown`
// restores it so that a test which resizes does not leak into later tests.
class Canvas : public ::testing::Test {
protected:
    void SetUp() override {
        freshDataFolder();
        CompositeCanvas::set(1920, 1080);
    }
    void TearDown() override { CompositeCanvas::set(1920, 1080); }

    // The choice labels as the picker shows them, in order.
    static std::vector<std::string> labels(const MainViewModel &vm) {
        std::vector<std::string> out;
        for (const auto &choice : vm.document().canvasChoices())
            out.push_back(choice.label);
        return out;
    }

    AppSettings settings;
};

} // namespace

TEST_F(Canvas, ChoicesListTheFixedSizesThisProjectAndAMonitor) {
    MainViewModel vm(settings);
    // With no monitor chosen, the list is the five fixed sizes plus custom, and the project's 1920
    // × 1080 selects the first.
    vm.outputs().selectedMonitor.set(std::nullopt);
    vm.document().refreshCanvasState();
    const std::vector<std::string> fixed{"1920 × 1080 (Full HD)", "1280 × 720 (HD)", "2560 × 1440", "3840 × 2160 (4K)",
                                         "1080 × 1920 (vertical)"};
    auto expected = fixed;
    expected.push_back("Personalizada…");
    EXPECT_EQ(labels(vm), expected);
    EXPECT_EQ(vm.document().canvasChoices()[0].id(), "1920x1080");
    EXPECT_EQ(vm.document().canvasChoices().back().id(), "custom");
    EXPECT_EQ(vm.document().canvasChoiceId(), "1920x1080");

    MonitorInfo monitor;
    monitor.deviceName = "HDMI-1";
    // The label below shows 1366 for this monitor width of 1367.
    monitor.width = 1367;
    monitor.height = 768;
    vm.outputs().selectedMonitor.set(monitor);
    vm.document().canvasWidth.set(2560);
    auto withOwn = labels(vm);
    // Eight entries: five fixed, the monitor, this project's 2560 × 1080 (which no fixed size
    // matches), and custom.
    ASSERT_EQ(withOwn.size(), 8u);
    EXPECT_EQ(withOwn[5], "Igual ao monitor do LED (1366 × 768)");
    EXPECT_EQ(withOwn[6], "2560 × 1080 (este projeto)");

    vm.document().setCanvasChoiceId("custom");
    EXPECT_TRUE(vm.document().isCustomCanvas());
    EXPECT_EQ(vm.document().canvasChoiceId(), "custom");
}

TEST_F(Canvas, RefusalsComeBeforeAnyQuestion) {
    MainViewModel vm(settings);
    std::optional<bool> answer;
    // A size that `validate` refuses is answered false at once, with the refusal as status text
    // and no confirmation shown.
    vm.document().requestCanvas(20000, 1000, [&](bool done) { answer = done; });
    EXPECT_EQ(answer, false);
    ASSERT_TRUE(CompositeCanvas::validate(20000, 1000));
    EXPECT_EQ(vm.statusText(), *CompositeCanvas::validate(20000, 1000));
    EXPECT_FALSE(ConfirmStopWindow::isShowing());

    // Replaces the GPU probe. Past 8192, its answer decides the refusal.
    vm.document().gpuAcceptsCanvas = [](int, int) { return false; };
    EXPECT_EQ(vm.document().canvasRefusal(10000, 1000), "A placa de vídeo não aceita uma imagem de 10000 × 1000.");
    vm.document().gpuAcceptsCanvas = [](int, int) { return true; };
    EXPECT_FALSE(vm.document().canvasRefusal(10000, 1000));
    EXPECT_FALSE(vm.document().canvasRefusal(8192, 2000)) << "sizes up to 8192 need no GPU test";

    vm.document().customCanvasWidth.set("abc");
    vm.document().applyCustomCanvas();
    EXPECT_EQ(vm.statusText(),
              "Resolução inválida: use largura e altura em pixels (256 a 16384; contas como 10000/2 valem).");

    answer.reset();
    // The callback gets true synchronously, without the confirmation panel.
    vm.document().requestCanvas(1921, 1081, [&](bool done) { answer = done; });
    EXPECT_EQ(answer, true) << "the size the canvas already has needs no question";
}

TEST_F(Canvas, AConfirmedCustomSizeRescalesTheProjectAndKeepsProgramWhereItWas) {
    HostWindow host;
    TempDir dir;
    MainViewModel vm(settings);
    // Half the 1920 × 1080 canvas wide, so the doubling below can be checked: 960 × 2 = 1920.
    auto composite = vm.inputs().addLiveInput(MediaItem::fromSolidColor("#FF2040A0", "Fundo"), false);
    composite->model->geometry = InputGeometry(0, 0, 960, 540);
    vm.inputs().addPaths({clipAt(dir.path() / "culto.mp4", 3.0).string()});
    auto clip = vm.inputs().items()[1];
    ASSERT_TRUE(probed(clip));
    vm.inputs().selectedItem.set(clip);
    vm.switcher->take(TransitionKind::cut, SyncEventCause::operator_);
    ASSERT_TRUE(QTest::qWaitFor([&] { return clip->isProgram(); }, 5000));
    PlayerSlot *program = vm.switcher->program();
    // Paused at 1.5 s, so the test can check that pause and position survive the rebuild.
    vm.switcher->togglePlayPause(program, SyncEventCause::operator_);
    ASSERT_FALSE(program->isPlaying());
    vm.switcher->seek(program, 1500, SyncEventCause::operator_);
    ASSERT_TRUE(QTest::qWaitFor([&] { return program->positionMs() >= 1400; }, 10000));
    // Kept to prove the runtime is replaced after the resize.
    auto before = clip->runtime();

    vm.document().customCanvasWidth.set("3840");
    // The height is given as a sum: 4320/2 becomes 2160.
    vm.document().customCanvasHeight.set("4320/2");
    vm.document().setCanvasChoiceId("custom");
    vm.document().applyCustomCanvas();
    // A new size asks for confirmation first; STOP accepts it and applies the size.
    ASSERT_TRUE(answerConfirmation(true));

    EXPECT_EQ(CompositeCanvas::current().width, 3840);
    EXPECT_EQ(CompositeCanvas::current().height, 2160);
    EXPECT_EQ(vm.document().programFormat(), (VideoFormat{3840, 2160, vm.document().show.outputFrameRate().fps()}))
        << "the program's format has the canvas size";
    EXPECT_EQ(vm.project()->settings->output->canvasSize(), (OutputSettings::Size{3840, 2160}));
    ASSERT_TRUE(composite->model->geometry);
    EXPECT_DOUBLE_EQ(composite->model->geometry->width, 1920);
    EXPECT_EQ(vm.statusText(), "Resolução do projeto: 3840 × 2160.");
    EXPECT_FALSE(vm.document().isCustomCanvas());
    EXPECT_TRUE(vm.isDirty());
    EXPECT_NE(clip->runtime(), before) << "inputs are rebuilt for the new canvas";
    program = vm.switcher->program();
    EXPECT_TRUE(QTest::qWaitFor([&] { return clip->isProgram() && program->composite() == clip->runtime(); }, 5000))
        << "PROGRAM is back on air with the new runtime";
    EXPECT_TRUE(QTest::qWaitFor([&] { return std::abs(program->positionMs() - 1500) < 300; }, 10000))
        << program->positionMs();
    EXPECT_FALSE(program->isPlaying()) << "paused, as it was";

    // Asking again for the size just applied shows no confirmation.
    vm.document().applyCustomCanvas();
    EXPECT_FALSE(ConfirmStopWindow::isShowing()) << "the same size again asks nothing";
}
