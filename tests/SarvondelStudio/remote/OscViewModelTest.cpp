// The OSC settings model and its card: status texts, applying and persisting the settings, switching
// the server on and off, and the card driving the model.
#include "OscTestSupport.h"

#include "SarvondelStudio/foundation/AppSettings.h"
#include "SarvondelStudio/foundation/widgets/DVTextField.h"
#include "SarvondelStudio/remote/OscViewModel.h"
#include "SarvondelStudio/remote/views/OscSection.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QLabel>
#include <QPushButton>

#include <limits>

using namespace dorv;
using namespace dorv::test;

namespace {

// Builds the running status line the model is expected to show. The noun agrees with the count:
// listening(7000, 1) gives "Ouvindo em UDP 7000 · 1 destino de retorno", while 0 or 2 give
// "destinos".
std::string listening(int port, int destinations) {
    return "Ouvindo em UDP " + std::to_string(port) + " · " + std::to_string(destinations) + " " +
           (destinations == 1 ? "destino" : "destinos") + " de retorno";
}

class OscModel : public ::testing::Test {
protected:
    // Each model shares the fixture's FakeApp and settings. The first callback records the OSC
    // fields of every save, and the second collects log lines, so a test can count saves and check
    // what each one stored.
    std::unique_ptr<OscViewModel> make() {
        return std::make_unique<OscViewModel>(
            app, settings,
            [this](const AppSettings &saved) {
                // Copies the OSC fields at the moment of the save, so later edits to `settings` do
                // not change what was recorded.
                savedCopies.push_back({saved.oscEnabled, saved.oscPort, saved.oscFeedbackHost, saved.oscFeedbackPort});
            },
            [this](const std::string &line) { log.add(line); });
    }

    std::shared_ptr<FakeApp> app = std::make_shared<FakeApp>();
    AppSettings settings;
    // The OSC fields of every save.
    struct Saved {
        bool oscEnabled;
        std::int64_t oscPort;
        std::optional<std::string> oscFeedbackHost;
        std::int64_t oscFeedbackPort;
    };
    // One entry per save, in order; a test checks its size to tell whether a step stored the
    // settings.
    std::vector<Saved> savedCopies;
    LogLines log;
};

} // namespace

TEST(OscStatusText, DescribesEveryState) {
    OscStatus running;
    running.running = true;
    running.port = 7000;
    OscStatus one = running;
    one.destinations = 1;
    OscStatus refused = running;
    refused.destinations = 2;
    refused.feedbackError = "retorno para x: endereço não encontrado";
    refused.lastAddress = "/composition/layers/1/clear";
    refused.lastAt = 100;
    refused.lastResult = "Camada travada.";
    OscStatus done = running;
    done.lastAddress = "/composition/master";
    done.lastAt = 10;
    OscStatus failed;
    failed.port = 7000;
    failed.error = "Endereço em uso";
    struct Case {
        OscStatus status;
        std::string text;
    };
    const std::vector<Case> cases = {
        {OscStatus{}, "OSC desligado."},
        {running, "Ouvindo em UDP 7000 · 0 destinos de retorno"},
        {one, "Ouvindo em UDP 7000 · 1 destino de retorno"},
        {refused, "Ouvindo em UDP 7000 · 2 destinos de retorno · retorno para x: endereço não encontrado · última: "
                  "/composition/layers/1/clear há 5 s (Camada travada.)"},
        {done, "Ouvindo em UDP 7000 · 0 destinos de retorno · última: /composition/master há 1 min"},
        {failed, "Falha ao abrir a porta UDP 7000: Endereço em uso (outro programa já usa essa porta?)"},
    };
    // The "now" passed in is lastAt plus 5.5 s, except where lastAt is 10, which gets 65 s. So the
    // refused case reads "há 5 s" and the done case "há 1 min". Cases without a last address show
    // no age, so their offset never appears in the text.
    for (const auto &c : cases)
        EXPECT_EQ(OscViewModel::describe(c.status, c.status.lastAt + (c.status.lastAt == 10 ? 65 : 5.5)), c.text);

    // Each interval is cut down to whole units: 59.9 gives 59 s, 65 gives 1 min, 3599 gives 59 min
    // and 7200 gives 2 h. Negative, infinite and NaN intervals read 0 s, and 1e300 must come out
    // as the bounded count 277777777 h.
    const double inf = std::numeric_limits<double>::infinity();
    const std::vector<std::pair<double, std::string>> intervals = {
        {59.9, "59 s"}, {65, "1 min"}, {3599, "59 min"},      {7200, "2 h"},          {-3, "0 s"},
        {inf, "0 s"},   {-inf, "0 s"}, {std::nan(""), "0 s"}, {1e300, "277777777 h"},
    };
    for (const auto &[seconds, text] : intervals)
        EXPECT_EQ(OscViewModel::ago(seconds), text) << seconds;
}

// The stored port, host and feedback port reach the model, but the switch stays off by default. So
// start() leaves the server stopped and writes nothing.
TEST_F(OscModel, StartsFromTheStoredSettingsAndStaysOffByDefault) {
    settings.oscPort = 7123;
    settings.oscFeedbackHost = "10.0.0.5";
    settings.oscFeedbackPort = 9000;
    auto vm = make();
    EXPECT_FALSE(vm->enabled());
    EXPECT_EQ(vm->port(), 7123);
    EXPECT_EQ(vm->feedbackHost(), "10.0.0.5");
    EXPECT_EQ(vm->feedbackPort(), 9000);
    vm->start();
    EXPECT_FALSE(vm->host().isRunning());
    EXPECT_EQ(vm->statusText(), "OSC desligado.");
    EXPECT_TRUE(savedCopies.empty()) << "starting saves nothing";
}

TEST_F(OscModel, TheSwitchAppliesAndTheStatusFollowsTheServer) {
    auto vm = make();
    const int port = freeUdpPort();
    vm->setPort(port);
    // The host is typed with blanks and a newline around it. The save receives the trimmed text,
    // while the field keeps what was typed.
    vm->setFeedbackHost("  127.0.0.1 \n");
    // Turning the switch on applies the settings: exactly one save, with enabled, port and trimmed
    // host, and the server runs.
    vm->setEnabled(true);
    ASSERT_TRUE(vm->host().isRunning());
    ASSERT_EQ(savedCopies.size(), 1u);
    EXPECT_TRUE(savedCopies[0].oscEnabled);
    EXPECT_EQ(savedCopies[0].oscPort, port);
    EXPECT_EQ(savedCopies[0].oscFeedbackHost, "127.0.0.1");
    EXPECT_EQ(vm->feedbackHost(), "  127.0.0.1 \n") << "the field keeps what was typed";
    EXPECT_TRUE(vm->statusTimerRunning());
    // The configured destination counts once resolved; the status line catches up within a second.
    ASSERT_TRUE(QTest::qWaitFor([&] { return vm->statusText() == listening(port, 1); }, 15000)) << vm->statusText();

    // A blank host is stored as no host, so the count drops to 0 at once. A peer that then queries
    // the server brings the count back to 1.
    vm->setFeedbackHost(" ");
    vm->apply();
    EXPECT_EQ(settings.oscFeedbackHost, std::nullopt) << "blank is no host";
    EXPECT_EQ(vm->statusText(), listening(port, 0));
    UdpPeer surface;
    surface.query(port, "/composition/master");
    ASSERT_TRUE(QTest::qWaitFor([&] { return vm->statusText() == listening(port, 1); }, 15000)) << vm->statusText();

    // Switching off stops the server and the status timer and stores enabled as false. A new peer
    // binding the same port shows the socket was released.
    vm->setEnabled(false);
    EXPECT_FALSE(vm->host().isRunning());
    EXPECT_EQ(vm->statusText(), "OSC desligado.");
    EXPECT_FALSE(vm->statusTimerRunning());
    EXPECT_FALSE(settings.oscEnabled);
    UdpPeer takesThePort(port);
    EXPECT_TRUE(takesThePort.bound()) << "the port was closed";
}

// Apply clamps ports: 0 becomes 1 and 70000 becomes 65535, both in the model and in the stored
// settings, with at least one change notice.
TEST_F(OscModel, ApplyCorrectsPortsAndReportsAPortInUse) {
    auto vm = make();
    int changes = 0;
    auto token = vm->changed.add([&] { ++changes; });
    vm->setPort(0);
    vm->setFeedbackPort(70000);
    vm->apply();
    EXPECT_EQ(vm->port(), 1);
    EXPECT_EQ(vm->feedbackPort(), 65535);
    EXPECT_EQ(settings.oscPort, 1);
    EXPECT_EQ(settings.oscFeedbackPort, 65535);
    EXPECT_GE(changes, 1);
    EXPECT_EQ(vm->statusText(), "OSC desligado.") << "off: saved, not started";
    EXPECT_FALSE(vm->host().isRunning());

    // `holder` keeps its port bound, so enabling the server on that port fails. The status then
    // shows the error with a hint, and no timer runs.
    UdpPeer holder;
    vm->setPort(holder.port());
    vm->setEnabled(true);
    EXPECT_FALSE(vm->host().isRunning());
    EXPECT_FALSE(vm->statusTimerRunning());
    EXPECT_EQ(vm->statusText(), "Falha ao abrir a porta UDP " + std::to_string(holder.port()) +
                                    ": Endereço em uso (outro programa já usa essa porta?)");
    token.cancel();
}

TEST_F(OscModel, TheCardEditsTheModelAndShowsItsStatus) {
    auto vm = make();
    const int port = freeUdpPort();
    OscSection card(*vm);
    card.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&card));
    EXPECT_EQ(card.statusLabel()->text(), "OSC desligado.");

    // Typing changes the model only; "Aplicar" stores and restarts.
    card.portField()->clear();
    // Key clicks update the model at once, but nothing is saved until "Aplicar" is clicked.
    QTest::keyClicks(card.portField(), QString::number(port));
    card.feedbackHostField()->clear();
    QTest::keyClicks(card.feedbackHostField(), " 127.0.0.1 ");
    EXPECT_EQ(vm->port(), port);
    EXPECT_TRUE(savedCopies.empty());
    QTest::mouseClick(static_cast<QPushButton *>(card.applyButton()), Qt::LeftButton);
    ASSERT_EQ(savedCopies.size(), 1u);
    EXPECT_EQ(settings.oscPort, port);
    EXPECT_EQ(settings.oscFeedbackHost, "127.0.0.1");
    EXPECT_EQ(card.feedbackHostField()->text(), " 127.0.0.1 ");
    EXPECT_FALSE(vm->host().isRunning()) << "the switch is still off";

    // Clicking the check box turns the model on. Because the settings were applied just before,
    // the server opens on the typed port with the typed host as its one destination.
    QTest::mouseClick(card.enabledBox(), Qt::LeftButton);
    EXPECT_TRUE(vm->enabled());
    EXPECT_TRUE(vm->host().isRunning());
    ASSERT_TRUE(QTest::qWaitFor([&] { return card.statusLabel()->text().toStdString() == listening(port, 1); }, 15000))
        << card.statusLabel()->text().toStdString();

    // The card follows changes made on the model directly, unchecking its box and resetting the
    // status label.
    vm->setEnabled(false); // from elsewhere: the card follows
    EXPECT_FALSE(card.enabledBox()->isChecked());
    EXPECT_EQ(card.statusLabel()->text(), "OSC desligado.");
}
