// The aux outputs on screen: the panel on the second screen of the two-screen server, the hover preview
// of the toolbar's aux buttons, the page's aux cards and the menu items.
#include "OutputsTestSupport.h"

#include "../app/WaitFor.h"
#include "../switcher/SwitcherTestSupport.h"
#include "tests/SarvondelStudio/main/ControllerTestSupport.h"

#include "SarvondelStudio/app/MainView.h"
#include "SarvondelStudio/app/MainWindowController.h"
#include "SarvondelStudio/app/ToolbarView.h"
#include "SarvondelStudio/foundation/AppSettings.h"
#include "SarvondelStudio/foundation/ShortcutKeys.h"
#include "SarvondelStudio/foundation/widgets/DVButton.h"
#include "SarvondelStudio/main/MainViewModel.h"
#include "SarvondelStudio/medialist/InputsController.h"
#include "SarvondelStudio/medialist/MediaItemViewModel.h"
#include "SarvondelStudio/outputs/AuxOutputViewModel.h"
#include "SarvondelStudio/outputs/OutputsController.h"
#include "SarvondelStudio/outputs/views/AuxSection.h"
#include "SarvondelStudio/outputs/views/OutputHoverPreview.h"
#include "SarvondelStudio/outputs/views/OutputWindows.h"
#include "SarvondelStudio/outputs/views/OutputsTab.h"
#include "SarvondelStudio/render/ProgramCompositor.h"
#include "SarvondelStudio/switcher/SwitcherViewModel.h"
#include "core/TempDir.h"

#include <QCheckBox>
#include <QComboBox>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QRadioButton>
#include <QScreen>
#include <QTest>
#include <QWindow>
#include <gtest/gtest.h>

using namespace dorv;
using namespace dorv::test;

namespace {

bool near(const std::optional<std::array<int, 3>> &p, int r, int g, int b, int tolerance = 40) {
    return p && std::abs((*p)[0] - r) <= tolerance && std::abs((*p)[1] - g) <= tolerance &&
           std::abs((*p)[2] - b) <= tolerance;
}

template <typename T> T *shown(QWidget &root, const QString &name) {
    T *widget = nullptr;
    waitFor([&] {
        widget = root.findChild<T *>(name);
        return widget && widget->isVisible() && !widget->size().isEmpty();
    });
    return widget;
}

} // namespace

// ---- The panel on the second screen of the two-screen server ----------------------------------------

TEST(AuxOutputTwoScreens, TheOutputCoversItsMonitorShowsItsPictureAndEscSwitchesItOff) {
    if (QGuiApplication::screens().size() < 2) {
        ASSERT_FALSE(twoScreensRequired()) << "the two-screen server has one screen";
        GTEST_SKIP() << "needs the two-screen server";
    }
    freshDataFolder();
    Shortcuts::load(std::nullopt);
    TempDir dir;
    AppSettings settings;
    MainViewModel vm(settings);
    MainWindowController controller(vm, [] {});
    controller.window()->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(controller.window()));

    vm.inputs().addPaths({colourClip(dir.path(), "red", 8).string(), colourClip(dir.path(), "blue", 8).string()});
    ASSERT_TRUE(waitFor([&] { return vm.inputs().items().size() == 2; }));
    vm.inputs().directTake(vm.inputs().items()[0]);
    vm.inputs().previewItem(vm.inputs().items()[1]);
    ASSERT_TRUE(waitFor([&] { return isRed(centre(*vm.switcher->programFrames())); }, 20000));

    vm.outputs().refreshMonitors();
    ASSERT_EQ(vm.outputs().monitors().size(), 2u);
    auto &aux = *vm.outputs().aux;
    EXPECT_EQ(aux.selectedMonitor()->deviceName, vm.outputs().monitors()[1].deviceName) << "the free monitor";

    // The program view first: the red program over the whole second screen.
    aux.view.set(AuxView::program);
    aux.isActive.set(true);
    AuxOutputController *output = controller.auxOutput(vm.outputs().aux.get());
    ASSERT_NE(output, nullptr);
    OutputPanel &panel = output->panel();
    ASSERT_TRUE(waitFor([&] { return panel.isVisible(); }));
    EXPECT_EQ(panel.windowHandle()->screen(), QGuiApplication::screens()[1]);
    EXPECT_EQ(panel.geometry(), QGuiApplication::screens()[1]->geometry());
    EXPECT_EQ(panel.cursor().shape(), Qt::BlankCursor);
    EXPECT_EQ(panel.windowTitle(), "Sarvondel Studio · Saída 2");
    EXPECT_TRUE(waitFor([] { return near(screenPixel(1, 1280, 720, 640, 360), 255, 0, 0); }, 20000));

    // The multiview: the PROGRAM deck on the right of the top half, the PREVIEW deck on the left, each
    // framed in its tally colour (1920 x 1080 drawn at 2/3 on the 1280 x 720 screen).
    aux.view.set(AuxView::multiview);
    EXPECT_TRUE(waitFor([] { return near(screenPixel(1, 1280, 720, 960, 180), 255, 0, 0); }, 20000));
    EXPECT_TRUE(waitFor([] { return near(screenPixel(1, 1280, 720, 320, 180), 0, 0, 255); }, 20000));
    // The frames: PROGRAM's left edge at x 961…967 and PREVIEW's at 1…7 of the picture.
    EXPECT_TRUE(waitFor([] { return near(screenPixel(1, 1280, 720, 642, 200), 255, 0, 0, 60); }, 20000));
    EXPECT_TRUE(waitFor([] { return near(screenPixel(1, 1280, 720, 2, 200), 50, 205, 50, 60); }, 20000));

    // Esc on the panel switches only this output off.
    QKeyEvent other(QEvent::KeyPress, Qt::Key_Launch0, Qt::NoModifier);
    QApplication::sendEvent(&panel, &other);
    EXPECT_TRUE(aux.isActive());
    QKeyEvent escape(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
    QApplication::sendEvent(&panel, &escape);
    EXPECT_FALSE(aux.isActive());
    EXPECT_EQ(vm.statusText(), "Saída 2 desligada.");
    EXPECT_TRUE(waitFor([&] { return !panel.isVisible(); }));
}

// ---- The toolbar's aux buttons and their hover preview ---------------------------------------------

TEST(AuxToolbar, ButtonsFollowTheOutputsAndTheHoverCardShowsAnOutputThatIsOff) {
    freshDataFolder();
    Shortcuts::load(std::nullopt);
    AppSettings settings;
    MainViewModel vm(settings);
    MainWindowController controller(vm, [] {});
    controller.window()->show();
    controller.window()->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(controller.window()));
    ASSERT_TRUE(waitFor([] { return QGuiApplication::applicationState() == Qt::ApplicationActive; }));
    ToolbarView *toolbar = nullptr;
    for (QWidget *widget : controller.window()->findChildren<QWidget *>())
        if (auto *candidate = dynamic_cast<ToolbarView *>(widget))
            toolbar = candidate;
    ASSERT_NE(toolbar, nullptr);

    ASSERT_EQ(toolbar->auxButtons().size(), 1u);
    EXPECT_EQ(toolbar->auxButtons()[0]->text(), "▶ SAÍDA 2");
    vm.outputs().addAuxOutput();
    vm.outputs().auxOutputs()[1]->name.set("Retorno do palco principal");
    ASSERT_TRUE(waitFor([&] { return toolbar->auxButtons().size() == 2; }));
    EXPECT_TRUE(waitFor([&] { return toolbar->auxButtons()[1]->text() == "▶ RETORNO DO PALCO…"; }))
        << toolbar->auxButtons()[1]->text().toStdString();

    // A click switches the output.
    DVToggleButton *button = toolbar->auxButtons()[0];
    ASSERT_TRUE(waitFor([&] { return button->isVisible(); }));
    QTest::mouseClick(button, Qt::LeftButton);
    EXPECT_TRUE(vm.outputs().aux->isActive());
    EXPECT_TRUE(waitFor([&] { return toolbar->auxButtons()[0]->text() == "■ SAÍDA 2"; }));
    vm.outputs().aux->isActive.set(false);
    ASSERT_TRUE(waitFor([&] { return toolbar->auxButtons()[0]->text() == "▶ SAÍDA 2"; }));
    button = toolbar->auxButtons()[0];

    // Resting on the button opens the card after 0.4 s; the output, although off, renders for it.
    OutputHoverPreview &hover = OutputHoverPreview::shared();
    QEvent enter(QEvent::Enter);
    QApplication::sendEvent(button, &enter);
    EXPECT_TRUE(hover.pending());
    EXPECT_EQ(hover.shownAux(), nullptr);
    // The card opens only in the active application: another test program's window on the shared display
    // may take the focus meanwhile, and the pointer then rests on the button again once this one has it.
    for (int rest = 0; rest < 5 && !waitFor([&] { return hover.shownAux() == vm.outputs().aux; }, 3000); ++rest) {
        controller.window()->activateWindow();
        waitFor([] { return QGuiApplication::applicationState() == Qt::ApplicationActive; });
        QApplication::sendEvent(button, &enter);
    }
    ASSERT_EQ(hover.shownAux(), vm.outputs().aux);
    ASSERT_TRUE(waitFor([&] { return hover.card() && hover.card()->isVisible(); }));
    EXPECT_TRUE(vm.outputs().aux->hovering());
    ASSERT_TRUE(vm.outputs().aux->pictureCompositor());
    auto compositor = vm.outputs().aux->pictureCompositor();
    EXPECT_TRUE(waitFor([&] { return compositor->frameIndex() > 2; }, 20000));
    const QRect buttonRect(button->mapToGlobal(QPoint(0, 0)), button->size());
    EXPECT_EQ(hover.card()->geometry().top(), buttonRect.bottom() + 1 + 6) << "hangs 6 px under the button";
    EXPECT_EQ(hover.card()->findChild<QLabel *>()->text().toStdString(), OutputHoverPreview::detail(*vm.outputs().aux));
    EXPECT_FALSE(vm.outputs().aux->ndiScreen());

    // A click anywhere in the application closes it and the rendering stops; the click still lands.
    QTest::mouseClick(toolbar->auxButtons()[1], Qt::LeftButton);
    EXPECT_EQ(hover.shownAux(), nullptr);
    EXPECT_FALSE(hover.card()->isVisible());
    EXPECT_FALSE(vm.outputs().aux->hovering());
    EXPECT_FALSE(vm.outputs().aux->pictureCompositor());
    EXPECT_TRUE(vm.outputs().auxOutputs()[1]->isActive());
    vm.outputs().auxOutputs()[1]->isActive.set(false);

    // Leaving before 0.4 s shows nothing.
    QApplication::sendEvent(button, &enter);
    QEvent leave(QEvent::Leave);
    QApplication::sendEvent(button, &leave);
    EXPECT_FALSE(hover.pending());
    EXPECT_EQ(hover.shownAux(), nullptr);

    // Removing an output while its card is open closes the card.
    ASSERT_TRUE(waitFor([&] { return toolbar->auxButtons().size() == 2 && toolbar->auxButtons()[1]->isVisible(); }));
    QApplication::sendEvent(toolbar->auxButtons()[1], &enter);
    ASSERT_TRUE(waitFor([&] { return hover.shownAux() == vm.outputs().auxOutputs()[1]; }));
    auto extra = vm.outputs().auxOutputs()[1];
    vm.outputs().removeAuxOutput(extra);
    EXPECT_TRUE(waitFor([&] { return hover.shownAux() == nullptr; }));
    EXPECT_FALSE(extra->hovering());
    EXPECT_TRUE(waitFor([&] { return toolbar->auxButtons().size() == 1; }));
}

TEST(AuxToolbar, TheDetailTextNamesTheOutput) {
    freshDataFolder();
    AppSettings settings;
    MainViewModel vm(settings);
    vm.outputs().addAuxOutput();
    EXPECT_EQ(OutputHoverPreview::detail(*vm.outputs().auxOutputs()[1]),
              "Saída 3: saída auxiliar com multiview, um input ou o programa em outro monitor, independente do LED "
              "(configure na aba Saídas). Esc na janela desliga.");
}

// ---- The page's aux cards ---------------------------------------------------------------------------

TEST(AuxOutputsPage, CardsAddRemoveAndBindToTheirOutput) {
    freshDataFolder();
    AppSettings settings;
    MainViewModel vm(settings);
    OutputsTab tab(vm.outputs(), vm.document());
    tab.resize(1400, 900);
    tab.show();

    // The fixed output never offers "Remover".
    QWidget *fixed = shown<QWidget>(tab, "auxSection2");
    ASSERT_NE(fixed, nullptr);
    EXPECT_EQ(fixed->findChild<QWidget *>("auxRemove"), nullptr);

    for (int i = 0; i < 3; ++i) {
        auto *add = shown<QPushButton>(tab, "addAux");
        ASSERT_NE(add, nullptr);
        ASSERT_TRUE(add->isEnabled());
        QTest::mouseClick(add, Qt::LeftButton);
    }
    ASSERT_EQ(vm.outputs().auxOutputs().size(), 4u);
    ASSERT_TRUE(waitFor([&] { return tab.findChild<QWidget *>("auxSection5") != nullptr; }));
    EXPECT_FALSE(shown<QPushButton>(tab, "addAux")->isEnabled());

    // Removing "Saída 3" renumbers the rest and enables the add button again.
    vm.outputs().auxOutputs()[2]->name.set("Palco");
    QWidget *third = shown<QWidget>(tab, "auxSection3");
    ASSERT_NE(third, nullptr);
    auto *remove = third->findChild<QPushButton *>("auxRemove");
    ASSERT_NE(remove, nullptr);
    QTest::mouseClick(remove, Qt::LeftButton);
    ASSERT_EQ(vm.outputs().auxOutputs().size(), 3u);
    EXPECT_EQ(vm.outputs().auxOutputs()[1]->title(), "Palco");
    ASSERT_TRUE(waitFor([&] { return tab.findChild<QWidget *>("auxSection5") == nullptr; }));
    EXPECT_TRUE(shown<QPushButton>(tab, "addAux")->isEnabled());
    auto *title = shown<QWidget>(tab, "auxSection3")->findChild<QLabel *>("auxTitle");
    EXPECT_EQ(title->text(), "SAÍDA 3 · PALCO");

    // The name commits trimmed and cut to 40 characters, accented letters counted once.
    auto *name = shown<QWidget>(tab, "auxSection2")->findChild<QLineEdit *>("auxName");
    ASSERT_NE(name, nullptr);
    EXPECT_EQ(name->placeholderText(), "Saída 2");
    name->setText("  " + QString("é").repeated(45) + "\t");
    Q_EMIT name->editingFinished();
    EXPECT_EQ(vm.outputs().aux->name(), QString("é").repeated(40).toStdString());
    EXPECT_EQ(AuxNameField::cleaned("   "), "");

    // Columns offer 2 to 6; "Programa" hides the input row and the multiview options.
    QWidget *card = shown<QWidget>(tab, "auxSection2");
    auto *columns = card->findChild<QComboBox *>("auxColumns");
    ASSERT_NE(columns, nullptr);
    QStringList offered;
    for (int i = 0; i < columns->count(); ++i)
        offered << columns->itemText(i);
    EXPECT_EQ(offered, (QStringList{"2", "3", "4", "5", "6"}));
    columns->setCurrentIndex(0);
    Q_EMIT columns->activated(0);
    EXPECT_EQ(vm.outputs().aux->columns(), 2);
    auto *program = card->findChild<QRadioButton *>(QString("auxView%1").arg(int(AuxView::program)));
    ASSERT_NE(program, nullptr);
    QTest::mouseClick(program, Qt::LeftButton);
    EXPECT_EQ(vm.outputs().aux->view(), AuxView::program);
    ASSERT_TRUE(waitFor([&] {
        QWidget *now = tab.findChild<QWidget *>("auxSection2");
        return now && !now->findChild<QComboBox *>("auxColumns") && !now->findChild<QComboBox *>("auxInput");
    }));

    // NDI hides the monitor picker and "Sempre por cima" and shows the NDI name.
    vm.outputs().aux->setNdi(true);
    ASSERT_TRUE(waitFor([&] {
        QWidget *now = tab.findChild<QWidget *>("auxSection2");
        return now && now->findChild<QLineEdit *>("auxNdiName") && !now->findChild<QComboBox *>("auxMonitor") &&
               !now->findChild<QCheckBox *>("auxTopmost");
    }));
    auto *ndiName = tab.findChild<QWidget *>("auxSection2")->findChild<QLineEdit *>("auxNdiName");
    EXPECT_TRUE(ndiName->toolTip().endsWith("Sarvondel Studio - Saída 2"));
    EXPECT_EQ(ndiName->placeholderText(), "Sarvondel Studio - Saída 2");

    // The failover box writes the computer's setting.
    auto *failover = shown<QCheckBox>(tab, "ndiFailover");
    ASSERT_NE(failover, nullptr);
    const bool was = failover->isChecked();
    QTest::mouseClick(failover, Qt::LeftButton);
    EXPECT_EQ(vm.outputs().ndiFailover(), !was);
    EXPECT_EQ(settings.ndiFailover, !was);
}
