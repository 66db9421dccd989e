// The "Saídas" page: its controls drive the controller and follow its changes.
#include "OutputsTestSupport.h"

#include "../app/WaitFor.h"
#include "tests/SarvondelStudio/main/ControllerTestSupport.h"

#include "SarvondelStudio/foundation/AppSettings.h"
#include "SarvondelStudio/main/MainViewModel.h"
#include "SarvondelStudio/outputs/OutputsController.h"
#include "SarvondelStudio/outputs/views/OutputsTab.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTest>
#include <gtest/gtest.h>

using namespace dorv;
using namespace dorv::test;

namespace {

template <typename T> T *child(QWidget &root, const char *name) {
    return root.findChild<T *>(name);
}

// A rebuilt page shows its widgets on a later turn of the event loop; a click before that lands on a
// widget with no place yet and is lost, so the click waits until the widget is on screen and laid out.
template <typename T> void click(QWidget &root, const char *name) {
    T *widget = nullptr;
    ASSERT_TRUE(waitFor([&] {
        widget = child<T>(root, name);
        return widget && widget->isVisible() && !widget->size().isEmpty();
    })) << name;
    QTest::mouseClick(widget, Qt::LeftButton);
}

} // namespace

TEST(OutputsTab, TheLedMonitorPickerTheOptionsAndTheScaledWarningFollowTheController) {
    freshDataFolder();
    AppSettings settings;
    MainViewModel vm(settings);
    MonitorInfo scaled = fakeMonitor("HDMI-1", 1, 1280, 720);
    scaled.nativeWidth = 1920;
    scaled.nativeHeight = 1080;
    vm.outputs().monitors.set({fakeMonitor("eDP-1", 0, 1920, 1080), scaled});
    vm.outputs().selectMonitor(vm.outputs().monitors()[0]);
    OutputsTab tab(vm.outputs(), vm.document());
    tab.show();

    auto *picker = child<QComboBox>(tab, "ledMonitor");
    ASSERT_NE(picker, nullptr);
    ASSERT_EQ(picker->count(), 2);
    EXPECT_EQ(picker->currentText(), "Monitor 1 (principal) · 1920x1080");
    EXPECT_EQ(child<QLabel>(tab, "scaledWarning"), nullptr);

    // Picking the second monitor selects it; the page is rebuilt with the warning.
    picker->setCurrentIndex(1);
    Q_EMIT picker->activated(1);
    ASSERT_TRUE(vm.outputs().selectedMonitor().has_value());
    EXPECT_EQ(vm.outputs().selectedMonitor()->deviceName, "HDMI-1");
    ASSERT_TRUE(waitFor([&] { return child<QLabel>(tab, "scaledWarning") != nullptr; }));
    EXPECT_TRUE(child<QLabel>(tab, "scaledWarning")->text().startsWith("Monitor em modo escalado"));
    EXPECT_EQ(child<QComboBox>(tab, "ledMonitor")->currentIndex(), 1);

    // A change made elsewhere reaches the check box.
    vm.outputs().outputTopmost.set(false);
    ASSERT_TRUE(waitFor([&] {
        for (auto *box : tab.findChildren<QCheckBox *>())
            if (box->text() == "Manter a saída sempre por cima")
                return !box->isChecked();
        return false;
    }));

    // The destination: NDI shows the name field instead of the monitor rows; the name commits trimmed.
    click<QRadioButton>(tab, "ledToNdi");
    EXPECT_TRUE(vm.outputs().ledNdi());
    ASSERT_TRUE(waitFor([&] { return child<QLineEdit>(tab, "ledNdiName") != nullptr; }));
    EXPECT_EQ(child<QComboBox>(tab, "ledMonitor"), nullptr);
    auto *name = child<QLineEdit>(tab, "ledNdiName");
    EXPECT_EQ(name->placeholderText(), "Sarvondel Studio - LED");
    name->setText("  Palco ");
    Q_EMIT name->editingFinished();
    EXPECT_EQ(vm.project()->settings->output->ndiName, std::optional<std::string>("Palco"));
    click<QRadioButton>(tab, "ledToMonitor");
    EXPECT_FALSE(vm.outputs().ledNdi());
    ASSERT_TRUE(waitFor([&] { return child<QComboBox>(tab, "ledMonitor") != nullptr; }));

    // The wait screen mode.
    auto *modes = child<QComboBox>(tab, "waitScreenMode");
    ASSERT_NE(modes, nullptr);
    EXPECT_EQ(modes->currentText(), "Logo");
    modes->setCurrentIndex(0);
    Q_EMIT modes->activated(0);
    EXPECT_EQ(vm.outputs().waitScreenMode(), WaitScreenMode::black);
    EXPECT_EQ(vm.project()->settings->output->waitScreen, WaitScreenMode::black);

    // The program test card box switches the card on and off.
    click<QCheckBox>(tab, "programTestCard");
    EXPECT_TRUE(vm.outputs().programTestCard());
    EXPECT_TRUE(vm.outputs().testCardOnAir());
    ASSERT_TRUE(waitFor([&] {
        auto *box = child<QCheckBox>(tab, "programTestCard");
        return box && box->isChecked();
    }));
    click<QCheckBox>(tab, "programTestCard");
    EXPECT_FALSE(vm.outputs().programTestCard());
    EXPECT_FALSE(vm.outputs().testCardOnAir());
}

TEST(OutputsTab, TheAdvancedOutputSectionOpensTheEditorAndSwitchesTheOneButtonMode) {
    freshDataFolder();
    AppSettings settings;
    MainViewModel vm(settings);
    OutputsTab tab(vm.outputs(), vm.document());
    int opened = 0;
    tab.openAdvancedOutput = [&] { ++opened; };
    tab.show();
    click<QPushButton>(tab, "openAdvancedOutput");
    EXPECT_EQ(opened, 1);
    click<QCheckBox>(tab, "advancedOutputMode");
    EXPECT_TRUE(vm.outputs().advancedOutputMode());
    vm.outputs().advancedOutputMode.set(false);
    ASSERT_TRUE(waitFor([&] {
        auto *box = child<QCheckBox>(tab, "advancedOutputMode");
        return box && !box->isChecked();
    })) << "the box follows a change made elsewhere";
}
