// Test entry for the application's tests: one QApplication for the whole run, set up as the
// program sets itself up (shared GL contexts, locale-free numbers, SIGPIPE ignored).
#include <QApplication>
#include <QCoreApplication>
#include <clocale>
#include <csignal>
#include <gtest/gtest.h>

int main(int argc, char** argv) {
    std::signal(SIGPIPE, SIG_IGN);
    QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
    QApplication app(argc, argv);
    std::setlocale(LC_NUMERIC, "C");
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
