// Test entry for the application's tests: one QApplication for the whole run, set up as the
// program sets itself up (shared GL contexts, locale-free numbers, SIGPIPE ignored).
#include "studio/PrivateXServer.h"

#include <QApplication>
#include <QCoreApplication>
#include <chrono>
#include <clocale>
#include <csignal>
#include <cstdlib>
#include <dlfcn.h>
#include <gtest/gtest.h>
#include <string_view>
#include <thread>

#if defined(__has_feature)
#if __has_feature(address_sanitizer)
#include <sanitizer/lsan_interface.h>
#define DORV_LEAK_CHECK 1
#endif
#endif

namespace {

// Each test program runs on an X server of its own: programs running at the same time on one shared
// server take the keyboard focus from each other's windows and cover each other's pictures. A caller
// that prepared a display on purpose says so: DORV_TWO_SCREENS for the two-screen runs, DORV_FRAMED_SCREEN
// for a screen of a given size with a window manager. The server is
// never stopped here: objects that outlive main may still talk to it, and it goes with the process.
void useOwnDisplay() {
    if (std::getenv("DORV_TWO_SCREENS") || std::getenv("DORV_FRAMED_SCREEN"))
        return;
    static auto *server = new dorv::test::PrivateXServer(); // held to the end, not a leak
    if (server->ready())
        ::setenv("DISPLAY", server->name().c_str(), 1);
}

// Waits until the test display takes a connection: a server just started, or one under load, may refuse a
// connection for a moment, and Qt gives up at the first refusal.
void waitForDisplay() {
    const char *name = std::getenv("DISPLAY");
    if (!name || !*name)
        return;
    void *xcb = dlopen("libxcb.so.1", RTLD_NOW | RTLD_LOCAL); // stays loaded: Qt uses it too
    if (!xcb)
        return;
    using Connect = void *(*)(const char *, int *);
    using HasError = int (*)(void *);
    using Disconnect = void (*)(void *);
    auto connect = reinterpret_cast<Connect>(dlsym(xcb, "xcb_connect"));
    auto hasError = reinterpret_cast<HasError>(dlsym(xcb, "xcb_connection_has_error"));
    auto disconnect = reinterpret_cast<Disconnect>(dlsym(xcb, "xcb_disconnect"));
    if (!connect || !hasError || !disconnect)
        return;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    for (;;) {
        void *connection = connect(nullptr, nullptr);
        const bool ok = connection && hasError(connection) == 0;
        if (connection)
            disconnect(connection);
        if (ok || std::chrono::steady_clock::now() > deadline)
            return;
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
}

} // namespace

int main(int argc, char **argv) {
    std::signal(SIGPIPE, SIG_IGN);
    // Listing the tests runs none of them: no display, no application.
    for (int i = 1; i < argc; ++i)
        if (std::string_view(argv[i]) == "--gtest_list_tests") {
            ::testing::InitGoogleTest(&argc, argv);
            return RUN_ALL_TESTS();
        }
    // A controller made by a test starts no sync engine (no listening port, no beacons, no store in the
    // data folder) unless the test asks for one: the sync tests clear this for the controllers they link.
    ::setenv("DORV_DISABLE_SYNC", "1", 0);
    useOwnDisplay();
    waitForDisplay();
    QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
    QApplication app(argc, argv);
    std::setlocale(LC_NUMERIC, "C");
    ::testing::InitGoogleTest(&argc, argv);
    int result = RUN_ALL_TESTS();
#ifdef DORV_LEAK_CHECK
    // Leaks are looked for before the application closes its display: the GL driver is unloaded
    // then, and leaks inside it could no longer be told apart from ours by their library.
    __lsan_do_leak_check();
#endif
    return result;
}
