// The outputs controller on its own: a stand-in host in place of the application and scripted answers
// in place of the operator's dialogs.
#include "SarvondelStudio/outputs/OutputsController.h"
#include "DorvCore/model/CompositeCanvas.h"
#include "DorvCore/model/OutputSettings.h"
#include "DorvCore/model/Project.h"
#include "SarvondelStudio/foundation/AppSettings.h"
#include "SarvondelStudio/outputs/OutputsHost.h"
#include "tests/SarvondelStudio/outputs/OutputsTestSupport.h"

#include <gtest/gtest.h>

#include <functional>

using namespace dorv;
using namespace dorv::test;

namespace {

class FakeOutputsHost final : public OutputsHost {
public:
    std::shared_ptr<Project> openProject = std::make_shared<Project>();
    bool slave = false;
    bool recording = false;
    bool loadingFlag = false;
    int dirtyMarks = 0;
    std::string status;

    std::shared_ptr<Project> project() const override { return openProject; }
    std::shared_ptr<SwitcherViewModel> switcher() const override { return nullptr; }
    bool loading() const override { return loadingFlag; }
    void setLoading(bool loading) override { loadingFlag = loading; }
    void markDirty() override { ++dirtyMarks; }
    void markDirtyUnlessLoading() override {
        if (!loadingFlag)
            ++dirtyMarks;
    }
    std::string statusText() const override { return status; }
    void setStatusText(const std::string &text) override { status = text; }
    bool isSlaveLocked() const override { return slave; }
    std::vector<std::shared_ptr<MediaItemViewModel>> items() const override { return {}; }
    void applyRuntimePolicyToAll() override {}
    FrameRateChoice outputFrameRate() const override { return FrameRateChoice(30, false); }
    std::string canvasLabel() const override { return "1920 × 1080"; }
    void refreshCanvasState() override {}
    bool encodingOnAir() const override { return recording; }
    std::shared_ptr<AdvancedOutputHost> makeAdvancedOutputHost() override { return nullptr; }
};

} // namespace

// The LED monitor is smaller than the canvas: switching the output on asks first. "Cancelar" (or no
// dialog at all) leaves the output off and the project untouched; "OK" switches it on and is remembered,
// so the same fit is not asked again.
TEST(OutputsController, TheFitQuestionDecidesWhetherTheLedOutputGoesOn) {
    CompositeCanvas::set(1920, 1080);
    struct Case {
        const char *name;
        std::optional<bool> answer; // none: no dialog handed in
        bool on;
    };
    const Case cases[] = {{"cancelled", false, false}, {"no dialog", std::nullopt, false}, {"accepted", true, true}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        FakeOutputsHost host;
        AppSettings settings;
        OutputsController outputs(host, settings);
        outputs.selectMonitor(fakeMonitor("led", 1, 1280, 1024));
        int asked = 0;
        if (c.answer)
            outputs.asker.confirmOutputFit = [&](const std::string &detail, const std::string &,
                                                 std::function<void(bool)> answer) {
                ++asked;
                EXPECT_NE(detail.find("1280 × 1024"), std::string::npos) << detail;
                answer(*c.answer);
            };
        const int dirtyBefore = host.dirtyMarks;

        outputs.toggleOutput();

        EXPECT_EQ(outputs.isOutputActive(), c.on);
        EXPECT_EQ(asked, c.answer ? 1 : 0);
        EXPECT_EQ(host.dirtyMarks, dirtyBefore); // switching the output is not a change of the project
        if (!c.on)
            continue;
        EXPECT_EQ(outputs.outputStatusText().rfind("SAÍDA LIGADA", 0), 0u) << outputs.outputStatusText();
        outputs.toggleOutput();
        ASSERT_FALSE(outputs.isOutputActive());
        outputs.toggleOutput();
        EXPECT_TRUE(outputs.isOutputActive());
        EXPECT_EQ(asked, 1);
    }
}

// The program test card while recording asks first; "Não" leaves the program as it was. A sync slave is
// refused through the host's gate without a question.
TEST(OutputsController, TheProgramTestCardAsksWhileOnAirAndFollowsTheSlaveGate) {
    FakeOutputsHost host;
    AppSettings settings;
    OutputsController outputs(host, settings);
    int asked = 0;
    bool yes = false;
    outputs.asker.askYesNo = [&](const std::string &title, const std::string &) {
        ++asked;
        EXPECT_EQ(title, "Cartão de teste no programa");
        return yes;
    };

    host.recording = true;
    outputs.toggleProgramTestCard();
    EXPECT_EQ(asked, 1);
    EXPECT_FALSE(outputs.programTestCard());
    EXPECT_FALSE(outputs.testCardOnAir());

    yes = true;
    outputs.toggleProgramTestCard();
    EXPECT_EQ(asked, 2);
    EXPECT_TRUE(outputs.programTestCard());
    EXPECT_TRUE(outputs.testCardOnAir());
    outputs.toggleProgramTestCard();
    EXPECT_FALSE(outputs.testCardOnAir());

    host.slave = true;
    outputs.toggleProgramTestCard();
    EXPECT_EQ(asked, 2);
    EXPECT_FALSE(outputs.programTestCard());
    EXPECT_EQ(host.status.rfind("SLAVE:", 0), 0u) << host.status;
}
