#pragma once
// The controller with its main window shown, its control API on free loopback ports, and the API's
// functions run as a remote caller runs them.
#include "../main/ControllerTestSupport.h"
#include "../switcher/SwitcherTestSupport.h"

#include "SarvondelStudio/app/MainWindowController.h"
#include "SarvondelStudio/foundation/AppSettings.h"
#include "SarvondelStudio/remote/RemoteController.h"
#include "SarvondelStudio/remote/VmixFunctions.h"
#include "core/FreePort.h"

#include <QTest>

#include <memory>
#include <optional>
#include <string>
#include <sys/socket.h>

namespace dorv::test {

struct MainWindowFixture {
    AppSettings settings;
    std::unique_ptr<MainViewModel> vm;
    std::unique_ptr<MainWindowController> controller;

    MainWindowFixture() {
        freshDataFolder();
        settings.apiHttpPort = freeLoopbackPort(SOCK_STREAM);
        settings.apiTcpPort = freeLoopbackPort(SOCK_STREAM);
        vm = std::make_unique<MainViewModel>(settings);
        controller = std::make_unique<MainWindowController>(*vm, [] {});
        controller->window()->resize(1600, 1000);
        controller->window()->show();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(controller->window()));
    }
    ~MainWindowFixture() {
        controller.reset();
        bool done = false;
        vm->shutdown([&] { done = true; });
        eventually([&] { return done; });
    }
    // An API function as the control API runs it.
    std::optional<std::string> run(const std::string &function, ApiQuery query = {}) {
        return VmixFunctions::execute(vm->remote().show(), function, query);
    }
};

} // namespace dorv::test
