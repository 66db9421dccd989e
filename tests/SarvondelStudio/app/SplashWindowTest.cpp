/*
 * Checks the splash window's artwork, size, on-top flag and status text, and that reporting a
 * status pumps the event loop.
 */
#include "SarvondelStudio/app/SplashWindow.h"

#include <QLabel>
#include <QSignalSpy>
#include <QTest>
#include <QTimer>
#include <gtest/gtest.h>

using namespace dorv;

namespace {

TEST(SplashWindow, ShowsArtworkAndStatusAndNotifiesOnlyOnChange) {
    SplashWindow splash;
    EXPECT_TRUE(splash.hasLogo()) << "the program carries the symbol and the word mark it draws at build time";
    EXPECT_TRUE(splash.hasWordmark());
    EXPECT_EQ(splash.model().status(), "Iniciando…");
    splash.showSplash();
    EXPECT_TRUE(splash.isVisible());
    EXPECT_EQ(splash.size(), QSize(420, 290));
    EXPECT_TRUE(splash.windowFlags().testFlag(Qt::WindowStaysOnTopHint));
    // The spy starts after showSplash, so only the two reports are counted, and the repeated text
    // emits nothing.
    QSignalSpy changed(&splash.model(), &SplashModel::statusChanged);
    splash.report("Carregando o motor de vídeo…");
    splash.report("Carregando o motor de vídeo…");
    EXPECT_EQ(changed.count(), 1);
    EXPECT_EQ(splash.statusLabel()->text(), "Carregando o motor de vídeo…");
}

TEST(SplashWindow, ReportLetsDueTimersRun) {
    SplashWindow splash;
    splash.showSplash();
    bool ran = false;
    // A zero-delay timer runs only if report processes pending events before it returns.
    QTimer::singleShot(0, [&] { ran = true; });
    splash.report("Preparando a interface…");
    EXPECT_TRUE(ran);
}

} // namespace
