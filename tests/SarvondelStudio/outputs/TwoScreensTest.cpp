// The monitor list on an X server whose two screens share one name and one origin.
#include "OutputsTestSupport.h"

#include "SarvondelStudio/foundation/MonitorService.h"

#include <gtest/gtest.h>

using namespace dorv;

TEST(TwoScreens, RepeatedScreenNamesBecomeDistinctMonitors) {
    if (QGuiApplication::screens().size() < 2) {
        ASSERT_FALSE(test::twoScreensRequired()) << "the two-screen server has one screen";
        GTEST_SKIP() << "needs the two-screen server";
    }
    auto monitors = MonitorService::getMonitors();
    ASSERT_EQ(monitors.size(), 2u);
    EXPECT_NE(monitors[0].deviceName, monitors[1].deviceName);
    EXPECT_NE(monitors[0].displayID, monitors[1].displayID);
    EXPECT_EQ(MonitorService::screen(monitors[1]), QGuiApplication::screens()[1]);
    EXPECT_EQ(monitors[1].width, 1280);
    EXPECT_FALSE(monitors[1].isPrimary);
    // The second screen is chosen by its own name, and without a name as the first non-primary one.
    EXPECT_EQ(MonitorService::chooseOutput(monitors[1].deviceName)->displayID, monitors[1].displayID);
    EXPECT_EQ(MonitorService::chooseOutput(std::nullopt)->displayID, monitors[1].displayID);
    EXPECT_EQ(MonitorService::chooseOutput(monitors[0].deviceName)->displayID, monitors[0].displayID);
}
