#pragma once
// The controller with its main window shown and sync on but off the network (the stored setting keeps
// the engine from listening or announcing itself); the sync store can be prepared before the engine
// reads it, and the link's status set as the engine would report it.
#include "../app/MainWindowFixture.h"
#include "../app/WaitFor.h"

#include "DorvCore/sync/SyncStore.h"
#include "SarvondelStudio/foundation/AppPaths.h"
#include "SarvondelStudio/sync/SyncViewModel.h"

#include <QFile>

#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string>

namespace dorv::test {

struct SyncViewsFixture {
    AppSettings settings;
    std::unique_ptr<MainViewModel> vm;
    std::unique_ptr<MainWindowController> controller;

    // `prepareStore` runs on the store file before the engine opens it.
    explicit SyncViewsFixture(const std::function<void(SyncStore &)> &prepareStore = nullptr) {
        freshDataFolder();
        std::error_code ignored;
        std::filesystem::remove(storePath(), ignored);
        if (prepareStore) {
            SyncStore store(storePath());
            prepareStore(store);
            EXPECT_TRUE(store.save());
        }
        settings.apiHttpPort = freeLoopbackPort(SOCK_STREAM);
        settings.apiTcpPort = freeLoopbackPort(SOCK_STREAM);
        settings.sync = R"({"Enabled":false})";
        // The engine is made (the test program switches sync off for every other test) but stays off the
        // network, as the stored setting says.
        ::unsetenv("DORV_DISABLE_SYNC");
        vm = std::make_unique<MainViewModel>(settings);
        ::setenv("DORV_DISABLE_SYNC", "1", 1);
        controller = std::make_unique<MainWindowController>(*vm, [] {});
        controller->window()->resize(1600, 1000);
        controller->window()->show();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(controller->window()));
    }
    ~SyncViewsFixture() {
        controller.reset();
        bool done = false;
        vm->shutdown([&] { done = true; });
        eventually([&] { return done; });
    }
    SyncViewModel &sync() { return vm->sync(); }
    static std::string storePath() { return AppPaths::dataDir() + "/sync.json"; }
    static std::string fileText(const std::string &path) {
        QFile file(QString::fromStdString(path));
        return file.open(QIODevice::ReadOnly) ? file.readAll().toStdString() : std::string();
    }
    // The link as the engine reports it; the main window follows as after a role or status change.
    void setStatus(SyncStatus status) {
        sync().status.set(std::move(status));
        vm->syncLinkChanged();
        QCoreApplication::processEvents();
    }
    static SyncStatus linked(SyncRole role, const std::string &partner = "Palco A") {
        SyncStatus status;
        status.role = role;
        status.phase = SyncPhase::ready;
        status.connected = true;
        status.partnerName = partner;
        status.partnerAddress = "10.0.0.2:7070";
        return status;
    }
};

} // namespace dorv::test
