// Test entry for the application's tests: one QApplication for the whole run, set up as the
// program sets itself up (shared GL contexts, locale-free numbers, SIGPIPE ignored).
#include "studio/DialogAnswer.h"
#include "studio/PrivateXServer.h"

#include <QApplication>
#include <QCoreApplication>
#include <chrono>
#include <clocale>
#include <condition_variable>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <dlfcn.h>
#include <future>
#include <gtest/gtest.h>
#include <memory>
#include <mutex>
#include <string>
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

// A program that runs past its time is ended by CTest without a word about where it stood. CTest tells
// the program its time in DORV_TEST_TIME_LIMIT (seconds); shortly before that runs out, this names the
// test then running and the modal window open (a test waiting in a dialog's loop that nothing answers),
// and ends the program with a failure.
class HangWatch : public ::testing::EmptyTestEventListener {
public:
    explicit HangWatch(std::chrono::seconds limit)
        : limit_(limit), deadline_(std::chrono::steady_clock::now() + limit - margin(limit)),
          thread_([this] { watch(); }) {}
    ~HangWatch() override {
        {
            std::lock_guard lock(mutex_);
            stopping_ = true;
        }
        wake_.notify_all();
        thread_.join();
    }

    // The margin left for the report before CTest's own end: a tenth of the time, at least 15 s.
    static std::chrono::seconds margin(std::chrono::seconds limit) {
        return std::max(std::chrono::seconds(15), limit / 10);
    }

    void OnTestStart(const ::testing::TestInfo &info) override {
        std::lock_guard lock(mutex_);
        test_ = std::string(info.test_suite_name()) + "." + info.name();
    }
    void OnTestEnd(const ::testing::TestInfo &) override {
        std::lock_guard lock(mutex_);
        test_.clear();
    }

private:
    void watch() {
        std::string test;
        {
            std::unique_lock lock(mutex_);
            if (wake_.wait_until(lock, deadline_, [this] { return stopping_; }))
                return;
            test = test_.empty() ? std::string("(between tests)") : test_;
        }
        // The widgets belong to the main thread: it is asked, and answers if it runs its event loop.
        auto answer = std::make_shared<std::promise<std::string>>();
        std::future<std::string> modal = answer->get_future();
        QMetaObject::invokeMethod(
            qApp,
            [answer] {
                QWidget *top = QApplication::activeModalWidget();
                answer->set_value(top ? "the modal window " + dorv::test::describeWindow(top) + " is open"
                                      : std::string("no modal window is open"));
            },
            Qt::QueuedConnection);
        const std::string where = modal.wait_for(std::chrono::seconds(10)) == std::future_status::ready
                                      ? modal.get()
                                      : std::string("the main thread runs no event loop (blocked outside one)");
        std::fprintf(stderr, "\n*** %s still runs near the end of the program's %lld s: %s. Ending the program.\n",
                     test.c_str(), static_cast<long long>(limit_.count()), where.c_str());
        std::fflush(stderr);
        std::_Exit(1);
    }

    const std::chrono::seconds limit_;
    const std::chrono::steady_clock::time_point deadline_;
    std::mutex mutex_;
    std::condition_variable wake_;
    bool stopping_ = false;
    std::string test_;
    std::thread thread_; // last: starts once the rest is set
};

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
    std::unique_ptr<HangWatch> watch;
    if (const char *limit = std::getenv("DORV_TEST_TIME_LIMIT"); limit && std::atoi(limit) > 0) {
        watch = std::make_unique<HangWatch>(std::chrono::seconds(std::atoi(limit)));
        ::testing::UnitTest::GetInstance()->listeners().Append(watch.get());
    }
    int result = RUN_ALL_TESTS();
    if (watch)
        ::testing::UnitTest::GetInstance()->listeners().Release(watch.get());
    watch.reset(); // the application it asks about goes next
#ifdef DORV_LEAK_CHECK
    // Leaks are looked for before the application closes its display: the GL driver is unloaded
    // then, and leaks inside it could no longer be told apart from ours by their library.
    __lsan_do_leak_check();
#endif
    return result;
}
