// Test entry for the application's tests: one QApplication for the whole run, set up as the
// program sets itself up (shared GL contexts, locale-free numbers, SIGPIPE ignored).
#include <QApplication>
#include <QCoreApplication>
#include <clocale>
#include <csignal>
#include <gtest/gtest.h>

#if defined(__has_feature)
#if __has_feature(address_sanitizer)
#include <sanitizer/lsan_interface.h>
#define DORV_LEAK_CHECK 1
#endif
#endif

int main(int argc, char **argv) {
    std::signal(SIGPIPE, SIG_IGN);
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
