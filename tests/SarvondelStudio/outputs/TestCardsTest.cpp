// Cards on the outputs: which card a screen shows, the animated card over the program picture, and the
// number cards of output identification.
#include "OutputsTestSupport.h"

#include "../app/WaitFor.h"
#include "../switcher/SwitcherTestSupport.h"
#include "tests/SarvondelStudio/main/ControllerTestSupport.h"

#include "SarvondelStudio/cards/ScreenTestCard.h"
#include "SarvondelStudio/foundation/AppSettings.h"
#include "SarvondelStudio/main/MainViewModel.h"
#include "SarvondelStudio/outputs/OutputsController.h"
#include "SarvondelStudio/project/ProjectController.h"
#include "SarvondelStudio/render/LayerSourceProviders.h"
#include "SarvondelStudio/switcher/SwitcherViewModel.h"

#include <QTimer>

#include <gtest/gtest.h>

using namespace dorv;
using namespace dorv::test;

namespace {

// The key of the LED output in the card maps; the tests below place and read the LED output's card
// through it.
const OutputScreenId led{true, std::nullopt};

// Each test gets a fresh data folder and its own main view model, and `pushed` counts every
// testCardsChanged signal from the outputs controller.
class Cards : public ::testing::Test {
protected:
    void SetUp() override {
        freshDataFolder();
        vm = std::make_unique<MainViewModel>(settings);
        pushes = vm->outputs().testCardsChanged.add([this] { ++pushed; });
    }
    // The subscription is cancelled before the view model is destroyed, so nothing the model does
    // while going away can reach a handler that captures this fixture.
    void TearDown() override {
        pushes.cancel();
        vm.reset();
    }
    AppSettings settings;
    std::unique_ptr<MainViewModel> vm;
    SignalToken pushes;
    int pushed = 0;
};

} // namespace

// A number card placed for identification wins over the test card of the same screen, and the LED
// output is told only when the card it shows changes.
TEST_F(Cards, ANumberCardHidesTheTestCardOfItsScreenUntilIdentificationEnds) {
    auto test = std::make_shared<ScreenTestCard>();
    auto number = std::make_shared<ScreenTestCard>();
    int ledSignals = 0;
    auto token = vm->outputs().ledTestCardChanged.add([&] { ++ledSignals; });

    // Clearing when no card is shown sends no push.
    vm->outputs().clearTestCards(); // nothing shown: nothing pushed
    EXPECT_EQ(pushed, 0);

    vm->outputs().testCards[led] = test;
    vm->outputs().pushCards();
    EXPECT_EQ(vm->outputs().ledTestCard, test);
    EXPECT_TRUE(vm->outputs().testCardOnAir());
    EXPECT_EQ(ledSignals, 1);
    // The second push finds the LED card unchanged, so ledSignals stays at 1.
    vm->outputs().pushCards(); // the same card: the LED output is not told again
    EXPECT_EQ(ledSignals, 1);

    vm->outputs().identifyCards = std::map<OutputScreenId, std::shared_ptr<ScreenTestCard>>{{led, number}};
    vm->outputs().pushCards();
    EXPECT_EQ(vm->outputs().ledTestCard, number);
    // An empty identification map has no entry for the LED output, so the push falls back to the
    // test card kept in testCards.
    vm->outputs().identifyCards = std::map<OutputScreenId, std::shared_ptr<ScreenTestCard>>{};
    vm->outputs().pushCards();
    EXPECT_EQ(vm->outputs().ledTestCard, test);

    vm->outputs().clearTestCards();
    EXPECT_EQ(vm->outputs().ledTestCard, nullptr);
    EXPECT_FALSE(vm->outputs().testCardOnAir());
    // Four changes reach the LED output: test card, number card, test card again, nothing; the
    // repeated push of the same card is not counted.
    EXPECT_EQ(ledSignals, 4);
    token.cancel();
}

// Switching on the program test card replaces the program picture, keeps one card while it stays
// on, and remakes the card when the canvas changes.
TEST_F(Cards, TheProgramCardReplacesTheProgramPictureAndFollowsTheCanvasSize) {
    vm->outputs().waitScreenMode.set(WaitScreenMode::black);
    // The program is made black first, so a coloured centre seen later can only come from the
    // card.
    ASSERT_TRUE(eventually([&] { return isBlack(centre(*vm->switcher->programFrames())); }));
    vm->outputs().setProgramTestCard(true);
    EXPECT_EQ(vm->statusText(), "Cartão de teste no programa: 1920 × 1080.");
    EXPECT_TRUE(vm->outputs().testCardOnAir());
    ASSERT_TRUE(vm->outputs().programCard);
    auto first = vm->outputs().programCard;
    EXPECT_EQ(first->width(), 1920);
    // Asking for the card while it is already on keeps the same card object rather than making a
    // new one.
    vm->outputs().setProgramTestCard(true); // already on: the same card
    EXPECT_EQ(vm->outputs().programCard, first);

    // The black program gives way to the card's colours at the centre.
    EXPECT_TRUE(eventually([&] {
        auto p = centre(*vm->switcher->programFrames());
        return p && !isBlack(p);
    }));

    // The new card is made after the canvas change is handled, so the test waits for a card of the
    // new width instead of checking at once.
    vm->document().applyCanvas(3840, 2160, false);
    ASSERT_TRUE(waitFor([&] { return vm->outputs().programCard && vm->outputs().programCard->width() == 3840; }));
    EXPECT_EQ(vm->outputs().programCard->height(), 2160);

    vm->outputs().setProgramTestCard(false);
    EXPECT_FALSE(vm->outputs().programCard);
    EXPECT_FALSE(vm->outputs().testCardOnAir());
    EXPECT_EQ(vm->statusText(), "Cartão de teste desligado: o programa voltou.");
    // Puts back the 1920 × 1080 canvas this test started from, so the larger canvas does not carry
    // over.
    vm->document().applyCanvas(1920, 1080, false);
}

// Traced from the cases: a side of zero gives 1920 × 1080, sizes up to 1920 wide are kept, and
// wider ones are scaled to 1920 wide with their aspect kept, e.g. 4000 × 1000 times 0.48 gives
// 1920 × 480.
TEST_F(Cards, IdentifyCardSizes) {
    struct Case {
        int width, height, cardWidth, cardHeight;
    };
    const Case cases[] = {
        {3840, 2160, 1920, 1080}, {1280, 1024, 1280, 1024}, {0, 0, 1920, 1080},
        {1920, 0, 1920, 1080},    {1920, 1080, 1920, 1080}, {4000, 1000, 1920, 480},
    };
    for (const auto &c : cases)
        EXPECT_EQ(OutputsController::identifyCardSize(c.width, c.height), std::make_pair(c.cardWidth, c.cardHeight))
            << c.width << "x" << c.height;
}

// Identification numbers only outputs that are on, sizes the number card to the selected LED
// monitor and labels each numbered screen by its output and monitor.
TEST_F(Cards, IdentificationNumbersTheOutputsThatAreOnAndFollowsThem) {
    vm->outputs().monitors.set({fakeMonitor("eDP-1", 0, 1920, 1080), fakeMonitor("HDMI-1", 1, 1280, 1024)});
    vm->outputs().selectMonitor(vm->outputs().monitors()[1]);

    // With nothing switched on yet, the status tells the operator that numbers will appear later,
    // and a second request leaves that status as it was.
    vm->outputs().setIdentify(true);
    EXPECT_TRUE(vm->outputs().identifying());
    EXPECT_EQ(vm->statusText(), "Identificar saídas: nenhuma saída está ligada (o número aparece quando uma ligar).");
    vm->outputs().setIdentify(true); // already on: the status stays
    EXPECT_EQ(vm->statusText(), "Identificar saídas: nenhuma saída está ligada (o número aparece quando uma ligar).");

    // The LED output switched on gets its number card at the next refresh.
    vm->outputs().isOutputActive.set(true);
    // The number card comes with a refresh rather than with the output switch, so the test waits
    // up to 3000 ms for it.
    ASSERT_TRUE(waitFor([&] { return vm->outputs().ledTestCard != nullptr; }, 3000));
    EXPECT_TRUE(vm->outputs().ledTestCard->isIdentify);
    EXPECT_EQ(vm->outputs().ledTestCard->width, 1280);
    EXPECT_EQ(vm->outputs().ledTestCard->height, 1024);
    auto screens = vm->outputs().identifyScreens();
    ASSERT_EQ(screens.size(), 1u);
    EXPECT_EQ(screens[0].label, "Saída (LED) · Monitor 2");
    EXPECT_EQ(screens[0].number, 1);

    // Ticks without a change draw nothing new.
    auto drawn = vm->outputs().ledTestCard;
    // The extra handler is connected after the controller's own, and two ticks must pass, up to 10
    // s, before the test checks that the card pointer is still the one drawn before.
    ASSERT_NE(vm->outputs().identifyTimer, nullptr);
    int ticks = 0;
    QObject::connect(vm->outputs().identifyTimer.get(), &QTimer::timeout, vm.get(), [&] { ++ticks; });
    ASSERT_TRUE(waitFor([&] { return ticks >= 2; }, 10000));
    EXPECT_EQ(vm->outputs().ledTestCard, drawn);

    vm->outputs().setIdentify(false);
    EXPECT_FALSE(vm->outputs().identifying());
    EXPECT_EQ(vm->outputs().ledTestCard, nullptr);
    EXPECT_EQ(vm->statusText(), "Identificar saídas desligado.");

    // With the output on but no monitor selected, the identified screen is still listed, labelled
    // without a monitor.
    vm->outputs().isOutputActive.set(false);
    vm->outputs().selectedMonitor.set(std::nullopt);
    vm->outputs().isOutputActive.set(true);
    screens = vm->outputs().identifyScreens();
    ASSERT_EQ(screens.size(), 1u);
    EXPECT_EQ(screens[0].label, "Saída (LED) · sem monitor");
    vm->outputs().isOutputActive.set(false);
}

// identify() emits identifyRequested once per listed monitor, in the order of the list.
TEST_F(Cards, IdentifyingTheMonitorsAsksForOneCardPerMonitor) {
    vm->outputs().monitors.set({fakeMonitor("eDP-1", 0, 1920, 1080), fakeMonitor("HDMI-1", 1, 1280, 720)});
    std::vector<std::string> asked;
    auto token = vm->outputs().identifyRequested.add([&](MonitorInfo m) { asked.push_back(m.deviceName); });
    vm->outputs().identify();
    EXPECT_EQ(asked, (std::vector<std::string>{"eDP-1", "HDMI-1"}));
    token.cancel();
}
