// The sync controller: its start, what it forwards while slave, its derived texts and paths, its
// settings, and what role changes make the application do.
#include "../main/ControllerTestSupport.h"
#include "core/TempDir.h"

#include "DorvCore/sync/SyncEngine.h"
#include "DorvCore/sync/SyncJson.h"
#include "SarvondelStudio/foundation/AppSettings.h"
#include "SarvondelStudio/grid/CompositionEngine.h"
#include "SarvondelStudio/medialist/InputsController.h"
#include "SarvondelStudio/outputs/OutputsController.h"
#include "SarvondelStudio/remote/RemoteController.h"
#include "SarvondelStudio/remote/VmixFunctions.h"
#include "SarvondelStudio/remote/VmixState.h"
#include "SarvondelStudio/switcher/SwitcherViewModel.h"
#include "SarvondelStudio/sync/SyncApplier.h"
#include "SarvondelStudio/sync/SyncViewModel.h"

#include <gtest/gtest.h>

#include <cstdlib>

using namespace dorv;
using namespace dorv::test;

namespace {

// Restores DORV_DISABLE_SYNC as the test program set it.
class SyncSwitch {
public:
    // Keeps the current value of DORV_DISABLE_SYNC, then sets it to value, or removes it for
    // nullptr, so each case runs under exactly that environment.
    explicit SyncSwitch(const char *value) {
        if (const char *old = std::getenv("DORV_DISABLE_SYNC"))
            saved_ = old;
        if (value)
            ::setenv("DORV_DISABLE_SYNC", value, 1);
        else
            ::unsetenv("DORV_DISABLE_SYNC");
    }
    // Runs when the case's scope ends, before the next SyncSwitch is built.
    ~SyncSwitch() {
        if (saved_)
            ::setenv("DORV_DISABLE_SYNC", saved_->c_str(), 1);
        else
            ::unsetenv("DORV_DISABLE_SYNC");
    }

private:
    // Empty when the variable was unset at construction. The value is copied into a string because
    // the pointer from getenv may not stay valid after a later setenv.
    std::optional<std::string> saved_;
};

class SyncController : public ::testing::Test {
protected:
    void SetUp() override {
        freshDataFolder();
        // Any free ports: test programs run side by side.
        SyncSettings sync;
        // Port 0 lets the system choose free ports.
        sync.port = 0;
        sync.discoveryPort = 0;
        // AppSettings holds the sync settings as a SyncJson string. A later test decodes this same
        // string to see what applySettings wrote back.
        settings.sync = SyncJson::string(sync);
    }

    // A connected status with a partner name and a host:port address; partnerHost is expected to
    // drop the port.
    static SyncStatus linked(SyncRole role, const std::string &partner) {
        SyncStatus status;
        status.role = role;
        status.connected = true;
        status.partnerName = partner;
        status.partnerAddress = "192.168.0.7:48761";
        return status;
    }

    AppSettings settings;
};

} // namespace

TEST_F(SyncController, OnlyTheExactValueOneSwitchesSyncOff) {
    struct Case {
        const char *value;
        bool engine;
    };
    // Only the exact string "1" disables the engine: "0", "true", an empty string and an unset
    // variable all leave it running. In every case shutdown(nullptr) then releases the engine.
    for (const Case &c : {Case{"1", false}, Case{"0", true}, Case{"true", true}, Case{"", true}, Case{nullptr, true}}) {
        SyncSwitch variable(c.value);
        MainViewModel vm(settings);
        EXPECT_EQ(vm.sync().engine() != nullptr, c.engine) << (c.value ? c.value : "(unset)");
        vm.shutdown(nullptr);
        EXPECT_EQ(vm.sync().engine(), nullptr) << "shutdown disposes of the engine";
    }
}

// applyLive passes a state on only on a slave and only when the state's time is non-zero.
// masterStreams reflects the live streams of the last accepted state.
TEST_F(SyncController, LiveStatesReachTheApplierOnlyOnASlaveAndWithATime) {
    MainViewModel vm(settings);
    SyncViewModel &sync = vm.sync();
    LiveState live;
    live.at = 1000;
    live.liveStreams = {0, 2};
    live.streamOwner = Uuid::random();
    sync.applyLive(live);
    EXPECT_TRUE(sync.masterStreams().empty()) << "not a slave: dropped";

    sync.status.set(linked(SyncRole::slave, "Palco"));
    live.at = 0;
    sync.applyLive(live);
    EXPECT_TRUE(sync.masterStreams().empty()) << "no time: dropped";
    EXPECT_FALSE(sync.applier().lastLive());

    live.at = 1000;
    sync.applyLive(live);
    EXPECT_EQ(sync.masterStreams(), (std::vector<int>{0, 2}));
    EXPECT_TRUE(sync.applier().lastLive());
    // A stream owner equal to this computer's node id is ignored, and the previous streams stay.
    live.streamOwner = sync.status().nodeId;
    live.liveStreams = {1};
    sync.applyLive(live);
    EXPECT_EQ(sync.masterStreams(), (std::vector<int>{0, 2})) << "this computer's own streams change nothing";
    // With no owner at all, the master's streams are cleared.
    live.streamOwner.reset();
    sync.applyLive(live);
    EXPECT_TRUE(sync.masterStreams().empty());
    vm.shutdown(nullptr);
}

// Before linking, partnerName falls back to a generic text and partnerHost is empty. After
// linking, the host is the address without its port.
TEST_F(SyncController, PartnerTextsAndTheProjectCopyPath) {
    TempDir dir;
    MainViewModel vm(settings);
    SyncViewModel &sync = vm.sync();
    EXPECT_EQ(sync.partnerName(), "outro computador");
    EXPECT_EQ(sync.partnerHost(), "");
    sync.status.set(linked(SyncRole::slave, "Palco"));
    EXPECT_EQ(sync.partnerName(), "Palco");
    EXPECT_EQ(sync.partnerHost(), "192.168.0.7");

    // A folder of only spaces counts as blank and falls back to SyncEngine::defaultMediaFolder.
    sync.settings()->mediaFolder = "  ";
    EXPECT_EQ(sync.mediaFolder(), SyncEngine::defaultMediaFolder()) << "a blank folder is the default one";
    sync.settings()->mediaFolder = dir.path().string();
    const std::string folder = dir.path().string();
    struct Case {
        std::string name;
        std::string expected;
    };
    // An empty name and '..' both fall back to the Projeto folder and file. A name that climbs out
    // through '..' segments has no fixed expectation, but its path must still land inside the
    // folder.
    for (const Case &c : {Case{"", folder + "/Projeto/Projeto.dorv"}, Case{"Culto", folder + "/Culto/Culto.dorv"},
                          Case{"..", folder + "/Projeto/Projeto.dorv"}, Case{"a/../../b", ""}}) {
        const std::string path = sync.projectCopyPath(c.name);
        if (!c.expected.empty()) {
            EXPECT_EQ(path, c.expected) << c.name;
        }
        // lexically_relative returns an empty path when one side is absolute and the other is not.
        // So an empty projectCopyPath fails this check, just as any path whose first relative
        // segment is '..' does.
        const auto relative = std::filesystem::path(path).lexically_normal().lexically_relative(folder);
        EXPECT_FALSE(relative.empty() || *relative.begin() == "..") << c.name << " leaves the media folder: " << path;
    }
    vm.shutdown(nullptr);
}

TEST_F(SyncController, AppliedSettingsNeverCapTheTransferBelowZero) {
    MainViewModel vm(settings);
    SyncViewModel &sync = vm.sync();
    // A negative limit must be stored as 0 and the name stored as typed, while the edited settings
    // keep -5. So applySettings clamps a copy and leaves the edited values alone.
    sync.settings()->transferLimitOnAirMBps = -5;
    sync.settings()->machineName = "Régie";
    sync.applySettings();
    const SyncSettings stored = SyncJson::decode<SyncSettings>(settings.sync);
    EXPECT_EQ(stored.transferLimitOnAirMBps, 0);
    EXPECT_EQ(stored.machineName, "Régie");
    EXPECT_EQ(sync.settings()->transferLimitOnAirMBps, -5) << "the edited settings themselves stay";
    vm.shutdown(nullptr);
}

TEST_F(SyncController, RoleChangesSwitchFollowingLockAndTexts) {
    MainViewModel vm(settings);
    SyncViewModel &sync = vm.sync();
    int slaveSignals = 0;
    // Counts slaveChanged emissions; the token is cancelled before shutdown.
    auto token = vm.slaveChanged.add([&] { ++slaveSignals; });

    sync.status.set(linked(SyncRole::slave, "Palco"));
    // Becoming slave locks the main view model and the outputs, and puts the switcher and
    // composition in follower mode. It also turns off interactive output checks and starts the
    // sync timers and keep-awake.
    sync.onRoleChanged(SyncRole::slave, RoleChangeReason::linked);
    EXPECT_TRUE(vm.isSlaveLocked());
    EXPECT_TRUE(vm.outputs().isSyncSlave()) << "the outputs read the same state";
    EXPECT_EQ(vm.slaveRefusal(), "SLAVE: os comandos ficam no master (Palco).");
    EXPECT_EQ(vm.outputs().slaveOutputRefusal(), "SLAVE: a saída acompanha o master (Palco).");
    EXPECT_EQ(slaveSignals, 1);
    EXPECT_TRUE(vm.switcher->followerMode);
    EXPECT_TRUE(vm.composition->followerMode);
    EXPECT_FALSE(vm.outputs().interactiveOutputChecks);
    EXPECT_EQ(vm.statusText(), "SLAVE de Palco: este computador espelha o master. Os comandos ficam no master.");
    EXPECT_TRUE(sync.timersRunning());
    EXPECT_TRUE(sync.keepsAwake());
    // A second slave role change, this time for a rejoin, must not emit slaveChanged again.
    sync.onRoleChanged(SyncRole::slave, RoleChangeReason::rejoin);
    EXPECT_EQ(slaveSignals, 1) << "the same role again flips nothing";

    sync.status.set(linked(SyncRole::master, "Palco"));
    // A failover to master undoes the slave settings and writes a take-over notice naming the
    // partner and the time.
    sync.onRoleChanged(SyncRole::master, RoleChangeReason::failover);
    EXPECT_FALSE(vm.isSlaveLocked());
    EXPECT_EQ(slaveSignals, 2);
    EXPECT_FALSE(vm.switcher->followerMode);
    EXPECT_FALSE(vm.composition->followerMode);
    EXPECT_TRUE(vm.outputs().interactiveOutputChecks);
    ASSERT_TRUE(sync.takeoverNotice());
    // rfind at position 0 returning 0 means the notice starts with that prefix.
    EXPECT_EQ(sync.takeoverNotice()->rfind("O MASTER Palco parou de responder às ", 0), 0u) << *sync.takeoverNotice();
    EXPECT_NE(
        sync.takeoverNotice()->find(" — este computador assumiu como MASTER. Troque a entrada no switcher de vídeo."),
        std::string::npos);
    EXPECT_EQ(vm.statusText(), "Este computador assumiu como MASTER.");
    // partnerClosed rewrites the notice to say the partner was closed.
    sync.onRoleChanged(SyncRole::master, RoleChangeReason::partnerClosed);
    EXPECT_NE(sync.takeoverNotice()->find("Palco foi fechado às "), std::string::npos);
    // A swap clears the notice and sets its own status text.
    sync.onRoleChanged(SyncRole::master, RoleChangeReason::swap);
    EXPECT_FALSE(sync.takeoverNotice());
    EXPECT_EQ(vm.statusText(), "Este computador agora é o MASTER. Troque a entrada no switcher de vídeo.");

    sync.status.set(SyncStatus());
    vm.statusText.set("antes");
    // Going standalone after partnerClosed stops the timers and keep-awake but keeps the status
    // text; disconnected, below, replaces it.
    sync.onRoleChanged(SyncRole::standalone, RoleChangeReason::partnerClosed);
    EXPECT_EQ(vm.statusText(), "antes") << "leaving for any reason but a disconnection keeps the line";
    EXPECT_FALSE(sync.timersRunning());
    EXPECT_FALSE(sync.keepsAwake());
    sync.onRoleChanged(SyncRole::standalone, RoleChangeReason::disconnected);
    EXPECT_EQ(vm.statusText(), "Sincronia desligada: este computador está independente.");
    token.cancel();
    vm.shutdown(nullptr);
}

// The remote API reads the sync role through RemoteSyncState. Off a link, SyncTakeOver is refused
// and the XML reports the independent idle role.
TEST_F(SyncController, TheApiFollowsTheSyncRole) {
    MainViewModel vm(settings);
    SyncViewModel &sync = vm.sync();
    RemoteShow &show = vm.remote().show();
    const RemoteSyncState &state = *vm.remote().remoteSync;
    EXPECT_EQ(VmixFunctions::execute(show, "SyncTakeOver", {}, state), "Este computador não é SLAVE.");
    EXPECT_NE(VmixState::buildXml(show, state).find("<sync role=\"Independente\" state=\"Idle\""), std::string::npos);

    // Angle brackets in the partner name check that the XML escapes them as entities, while the
    // refusal text quotes the name as it is.
    SyncStatus slave = linked(SyncRole::slave, "Palco <1>");
    // A slave still awaiting consent is treated as a slave by the API.
    slave.phase = SyncPhase::awaitingConsent;
    sync.status.set(slave);
    EXPECT_EQ(VmixFunctions::execute(show, "Cut", {}, state),
              "Este computador é SLAVE de Palco <1>: envie os comandos ao master.");
    // nullopt means the command was accepted. On a slave SyncTakeOver goes through, SyncTakeStream
    // is refused because the partner is not streaming, and Cut is turned away.
    EXPECT_EQ(VmixFunctions::execute(show, "SyncTakeOver", {}, state), std::nullopt);
    EXPECT_EQ(VmixFunctions::execute(show, "SyncTakeStream", {}, state),
              "Nada para assumir: o outro computador não está transmitindo.");
    const std::string xml = VmixState::buildXml(show, state);
    EXPECT_NE(xml.find("role=\"Slave\" state=\"AwaitingConsent\" connected=\"True\" partner=\"Palco &lt;1&gt;\""),
              std::string::npos)
        << xml;

    SyncStatus promoted = linked(SyncRole::master, "Palco");
    promoted.promoted = true;
    // promotedAt is in seconds since the epoch; the XML shows it in a since attribute as a UTC
    // timestamp ending in Z.
    promoted.promotedAt = 1765000000;
    sync.status.set(promoted);
    // Once promoted to master, SyncTakeOver is also answered with nullopt.
    EXPECT_EQ(VmixFunctions::execute(show, "SyncTakeOver", {}, state), std::nullopt) << "a promoted master: nothing";
    EXPECT_NE(VmixState::buildXml(show, state).find("since=\"2025-12-06T05:46:40Z\""), std::string::npos);
    vm.shutdown(nullptr);
}
