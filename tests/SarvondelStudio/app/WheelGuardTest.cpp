/*
 * Tests WheelGuard installed on the application. Wheel turns over a spin box, a slider or a combo
 * box without focus must scroll the surrounding scroll area and leave every value as it was. Once
 * a control holds focus, the wheel changes that control instead. The wheel turns are real X server
 * events sent through XTest, which is loaded at run time. ScrollingForm supplies a scroll area far
 * taller than its view with the three controls at its top.
 */
#include "SarvondelStudio/app/WheelGuard.h"

#include "WaitFor.h"

#include <QApplication>
#include <QComboBox>
#include <QScrollArea>
#include <QScrollBar>
#include <QSlider>
#include <QSpinBox>
#include <QTest>
#include <QVBoxLayout>
#include <gtest/gtest.h>

#include <X11/Xlib.h>
#include <dlfcn.h>

#include <memory>

using namespace dorv;

namespace {

// A panel taller than its scroll area, with a control of each kind at its top.
struct ScrollingForm {
    // The area owns the form, and the form owns the controls through the layout, so all of them go
    // with the area.
    QScrollArea area;
    QSpinBox *spin = new QSpinBox;
    QSlider *slider = new QSlider(Qt::Horizontal);
    QComboBox *combo = new QComboBox;

    ScrollingForm() {
        auto *form = new QWidget;
        auto *column = new QVBoxLayout(form);
        spin->setRange(0, 100);
        // The spin box starts at its maximum, so one notch down later gives 99.
        spin->setValue(100);
        slider->setRange(0, 100);
        slider->setValue(50);
        combo->addItems({"Normal", "Multiplicar", "Tela"});
        column->addWidget(spin);
        column->addWidget(slider);
        column->addWidget(combo);
        // 2000 px of spacing in a 200 px tall area keeps the vertical scroll bar active, so a
        // wheel turn has somewhere to scroll.
        column->addSpacing(2000);
        area.setWidget(form);
        area.setGeometry(100, 100, 300, 200);
        area.show();
    }
    int scrolled() const { return area.verticalScrollBar()->value(); }
};

// The mouse wheel turned one notch towards the user over the middle of `widget`, through the X server as
// the operator's mouse does it (Qt treats synthesized wheel events differently).
class XWheel {
public:
    // Opens the display named by DISPLAY. XTest is found through dlopen and dlsym, so a missing
    // library or symbol leaves a null pointer and `ready` false rather than failing at load.
    XWheel() : display_(XOpenDisplay(nullptr)) {
        void *library = ::dlopen("libXtst.so.6", RTLD_NOW);
        motion_ = library ? reinterpret_cast<Motion>(::dlsym(library, "XTestFakeMotionEvent")) : nullptr;
        button_ = library ? reinterpret_cast<Button>(::dlsym(library, "XTestFakeButtonEvent")) : nullptr;
    }
    ~XWheel() {
        if (display_)
            XCloseDisplay(display_);
    }
    bool ready() const { return display_ && motion_ && button_; }
    void down(QWidget *widget) {
        const QPoint at = widget->mapToGlobal(widget->rect().center());
        // Screen -1 means the pointer's current screen, and the delay 0 sends the event at once.
        motion_(display_, -1, at.x(), at.y(), 0);
        // X button 5 is the wheel turned towards the user; a press and a release make one notch.
        // XFlush sends them before the test waits.
        button_(display_, 5, True, 0);
        button_(display_, 5, False, 0);
        XFlush(display_);
    }

private:
    using Motion = int (*)(Display *, int, int, int, unsigned long);
    using Button = int (*)(Display *, unsigned int, int, unsigned long);
    Display *display_;
    Motion motion_ = nullptr;
    Button button_ = nullptr;
};

TEST(WheelGuard, TheWheelScrollsThePanelPastControlsWithoutFocus) {
    // Installs the guard on the running application and keeps it for the whole test.
    std::unique_ptr<WheelGuard> guard(WheelGuard::install(*qApp));
    XWheel wheel;
    ASSERT_TRUE(wheel.ready()) << "XTest is part of the set-up";
    ScrollingForm form;
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&form.area));
    for (QWidget *control : std::initializer_list<QWidget *>{form.spin, form.slider, form.combo}) {
        // Each control starts from the top so any scroll seen comes from that control's notch.
        form.area.verticalScrollBar()->setValue(0);
        wheel.down(control);
        EXPECT_TRUE(test::waitFor([&] { return form.scrolled() > 0; }, 5000))
            << control->metaObject()->className() << " kept the wheel";
        EXPECT_FALSE(control->hasFocus()) << "the wheel gives no focus";
    }
    EXPECT_EQ(form.spin->value(), 100);
    EXPECT_EQ(form.slider->value(), 50);
    EXPECT_EQ(form.combo->currentIndex(), 0);

    // Once the operator clicks into a control, the wheel is its own.
    form.area.verticalScrollBar()->setValue(0);
    form.area.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&form.area));
    form.spin->setFocus();
    ASSERT_TRUE(test::waitFor([&] { return form.spin->hasFocus(); }));
    wheel.down(form.spin);
    // With focus, one notch down takes the spin box from 100 to 99 and the area stays at the top.
    EXPECT_TRUE(test::waitFor([&] { return form.spin->value() == 99; }, 5000)) << form.spin->value();
    EXPECT_EQ(form.scrolled(), 0);
}

} // namespace
