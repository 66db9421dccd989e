// The remote controller over a show of the test's own, reached over loopback as a remote caller reaches
// it: a take by the API goes through the show's command table with its own length, and a locked slave
// answers with the master's name over HTTP and ignores OSC.
#include "../main/FakeSwitcher.h"
#include "../switcher/SwitcherTestSupport.h"
#include "OscTestSupport.h"
#include "RemoteTestSupport.h"

#include "DorvCore/model/MediaItem.h"
#include "DorvCore/model/ShortcutCommands.h"
#include "SarvondelStudio/foundation/AppSettings.h"
#include "SarvondelStudio/medialist/MediaItemViewModel.h"
#include "SarvondelStudio/remote/ApiViewModel.h"
#include "SarvondelStudio/remote/OscViewModel.h"
#include "SarvondelStudio/remote/RemoteController.h"
#include "SarvondelStudio/remote/RemoteShow.h"
#include "SarvondelStudio/remote/VmixFunctions.h"
#include "tests/support/studio/PlainRemoteShow.h"

#include <gtest/gtest.h>

#include <QTimer>

#include <stdexcept>

using namespace dorv;
using namespace dorv::test;

namespace {

// A show of two colour inputs with a switcher that notes its calls; the command table notes the commands
// it is given and admits them as `admitted` says.
class FakeShow final : public PlainRemoteShow {
public:
    FakeShow() {
        for (const char *name : {"Abertura", "Fundo"})
            rows.push_back(std::make_shared<MediaItemViewModel>(MediaItem::fromSolidColor("#FF2040A0", name)));
    }

    std::optional<std::string> projectPath() const override { return std::nullopt; }
    SwitcherViewModel &switcher() const override { throw std::logic_error("this show has no decks"); }
    SwitcherControl &switcherControl() const override { return control; }
    std::shared_ptr<TimerViewModel> activeTimer() const override { return nullptr; }
    std::optional<std::string> saveUnasked(const std::string &) override { return std::string("not saved"); }
    bool admits(std::string_view) const override { return admitted; }
    void runCommand(std::string_view id, SyncEventCause cause, std::optional<TransitionKind> kind,
                    std::optional<std::int64_t> fadeMs) override {
        commands.emplace_back(std::string(id), cause, kind, fadeMs);
    }
    void later(std::function<void()> work) override { QTimer::singleShot(0, std::move(work)); }

    mutable FakeSwitcher control;
    bool admitted = true;
    std::vector<SwitcherCall> commands; // the command table's: the id as the operation
};

class RemoteOverFakeShow : public ::testing::Test {
protected:
    void SetUp() override {
        settings.apiHttpPort = freePort();
        settings.apiTcpPort = freePort();
        settings.oscEnabled = true;
        settings.oscPort = freeUdpPort();
        auto owned = std::make_unique<FakeShow>();
        show = owned.get();
        remote = std::make_unique<RemoteController>(std::move(owned), settings);
        remote->createRemote();
        ASSERT_FALSE(remote->api->host().error()) << *remote->api->host().error();
        ASSERT_TRUE(remote->osc->host().isRunning()) << remote->osc->statusText();
    }
    void TearDown() override {
        remote->stopRemote();
        EXPECT_EQ(get(http(), "/tally"), "(no connection)") << "stopping closes the API's ports";
        EXPECT_FALSE(remote->osc->host().isRunning());
    }
    int http() const { return int(settings.apiHttpPort); }

    AppSettings settings;
    FakeShow *show = nullptr;
    std::unique_ptr<RemoteController> remote;
};

} // namespace

TEST_F(RemoteOverFakeShow, ANetworkFadeIsOneTakeOfItsOwnLengthThroughTheCommandTable) {
    const std::string fade = get(http(), "/api/?Function=Fade&Input=fundo&Duration=20000");
    EXPECT_EQ(bodyOf(fade), "Function completed successfully.") << fade;
    EXPECT_EQ(show->control.preview, show->rows[1]);
    const std::vector<SwitcherCall> take = {
        {std::string(ShortcutCommands::take), SyncEventCause::api, TransitionKind::fade, 20000}};
    EXPECT_EQ(show->commands, take);
    EXPECT_EQ(show->fade(), 500) << "the default fade length stays";

    // With PREVIEW empty and no input named there is nothing to take: the answer says so, nothing runs.
    show->control.preview = nullptr;
    const std::string cut = get(http(), "/api/?Function=Cut");
    EXPECT_EQ(statusLine(cut), "HTTP/1.1 500 Internal Server Error");
    EXPECT_EQ(bodyOf(cut), "No input on preview.");
    EXPECT_EQ(show->commands, take);
}

TEST_F(RemoteOverFakeShow, ALockedSlaveAnswersWithTheMastersNameAndIgnoresOsc) {
    remote->remoteSync->isSlaveLocked = [] { return true; };
    remote->remoteSync->partnerName = [] { return std::string("Palco B"); };
    show->admitted = false;

    const std::string refused = get(http(), "/api/?Function=SetVolume&Input=1&Value=10");
    EXPECT_EQ(statusLine(refused), "HTTP/1.1 500 Internal Server Error");
    EXPECT_EQ(bodyOf(refused), "Este computador é SLAVE de Palco B: envie os comandos ao master.");
    EXPECT_DOUBLE_EQ(show->rows[0]->volume(), 1.0);

    // The show has no grid engine: an OSC command that got past the gate would not survive.
    UdpPeer peer;
    peer.send(int(settings.oscPort), {"/composition/columns/1/connect", {OscValue::Int(1)}});
    ASSERT_TRUE(
        eventually([&] { return remote->osc->host().status().lastAddress == "/composition/columns/1/connect"; }));
    EXPECT_EQ(remote->osc->host().status().lastResult, "ignorado: este computador é o SLAVE");
    EXPECT_TRUE(show->commands.empty());
    EXPECT_TRUE(show->control.calls.empty());
}
