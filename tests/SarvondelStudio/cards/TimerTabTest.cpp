/*
 * Exercises the timer tab through its widgets, finding labels, buttons, spin boxes and the picker
 * by text or type. The fixture gives the tab the inputs controller, a TimerHub and a shortcut
 * lookup over a mutable key map. Timers reach the hub through sync() or the controller's
 * syncTimers(), and the active timer is set before show(). The last test checks that only operator
 * edits mark the project dirty.
 */
#include "../foundation/TestDataHome.h"

#include "DorvCore/model/CompositeLayer.h"
#include "DorvCore/model/MediaItem.h"
#include "SarvondelStudio/cards/TimerHub.h"
#include "SarvondelStudio/cards/views/TimerTab.h"
#include "SarvondelStudio/foundation/AppSettings.h"
#include "SarvondelStudio/foundation/widgets/DVButton.h"
#include "SarvondelStudio/main/MainViewModel.h"
#include "SarvondelStudio/medialist/InputsController.h"
#include "SarvondelStudio/medialist/MediaItemViewModel.h"
#include "studio/ProgramLayers.h"

#include <QComboBox>
#include <QLabel>
#include <QSpinBox>
#include <QTest>
#include <gtest/gtest.h>

namespace dorv {
namespace {

// One composite item with one timer layer gives one hub timer, labelled in the picker as layer
// name · input name.
std::shared_ptr<MediaItem> withTimer(const std::string &input, const std::string &layerName, std::int64_t seconds) {
    auto item = std::make_shared<MediaItem>();
    item->kind = MediaKind::composite;
    item->name = input;
    item->layers = {std::make_shared<CompositeLayer>([&](LayerData &d) {
        d.kind = LayerSourceKind::timer;
        d.name = layerName;
        d.timerSeconds = seconds;
    })};
    return item;
}

// Returns the first label under root with exactly this text that is not hidden, or nullptr.
QLabel *labelWithText(QWidget &root, const QString &text) {
    for (auto *label : root.findChildren<QLabel *>())
        if (label->text() == text && label->isVisibleTo(&root))
            return label;
    return nullptr;
}

// Ignores visibility, so callers check isVisibleTo themselves where it matters.
DVButton *buttonTitled(QWidget &root, const QString &text) {
    for (auto *button : root.findChildren<DVButton *>())
        if (button->text() == text)
            return button;
    return nullptr;
}

// Members are built in declaration order, and tab needs vm, hub and keys, so those must stay above
// it.
struct TabFixture : ::testing::Test {
    AppSettings settings;
    MainViewModel vm{settings};
    std::shared_ptr<cards::TimerHub> hub = std::make_shared<cards::TimerHub>(nullptr);
    std::map<std::string, std::string, std::less<>> keys{{"TimerToggle", "F5"}, {"TimerReset", "F6"}};
    // Commands missing from keys give an empty string, which leaves one shortcut blank in the hint
    // label checked below.
    cards::TimerTab tab{vm.inputs(), hub, [this](std::string_view command) {
                            auto found = keys.find(command);
                            return found == keys.end() ? std::string() : found->second;
                        }};
    QComboBox *picker() { return tab.findChildren<QComboBox *>().at(0); }
};

TEST_F(TabFixture, WithoutTimersThePlaceholderShows) {
    tab.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&tab));
    EXPECT_EQ(picker()->count(), 1);
    EXPECT_EQ(picker()->itemText(0), QString::fromUtf8("(nenhum timer no projeto)"));
    EXPECT_NE(labelWithText(tab, "--:--"), nullptr);
    EXPECT_FALSE(buttonTitled(tab, QString::fromUtf8("▶ Iniciar"))->isVisibleTo(&tab));
}

TEST_F(TabFixture, ChoosingPresetsFieldsAndShortcuts) {
    std::vector<std::shared_ptr<MediaItem>> items{withTimer("Abertura", "Timer", 300),
                                                  withTimer("Intervalo", "Relógio", 120)};
    hub->sync(items);
    vm.inputs().activeTimer.set(hub->all()[0]);
    tab.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&tab));
    ASSERT_EQ(picker()->count(), 2);
    EXPECT_EQ(picker()->itemText(1), QString::fromUtf8("Relógio · Intervalo"));
    EXPECT_NE(labelWithText(tab, "05:00"), nullptr);

    // Choosing the second timer switches both panels.
    picker()->setCurrentIndex(1);
    // setCurrentIndex never emits activated, which Qt sends only on a user choice, so the test
    // emits it to reach the tab's handler.
    Q_EMIT picker()->activated(1);
    EXPECT_EQ(vm.inputs().activeTimer(), hub->all()[1]);
    EXPECT_NE(labelWithText(tab, "02:00"), nullptr);
    auto fields = tab.findChildren<QSpinBox *>();
    ASSERT_EQ(fields.size(), 2);
    EXPECT_EQ(fields[0]->value(), 2);

    QTest::mouseClick(buttonTitled(tab, "10 min"), Qt::LeftButton);
    EXPECT_NE(labelWithText(tab, "10:00"), nullptr);
    EXPECT_EQ(hub->all()[1]->definition()->get(&LayerData::timerSeconds), 600);

    // Typing 90 is clamped to 59, so the stored total becomes 10 × 60 + 59 = 659.
    fields[1]->setFocus();
    fields[1]->selectAll();
    QTest::keyClicks(fields[1], "90");
    QTest::keyClick(fields[1], Qt::Key_Return);
    EXPECT_EQ(hub->all()[1]->seconds(), 59);
    EXPECT_EQ(fields[1]->value(), 59);
    EXPECT_EQ(hub->all()[1]->definition()->get(&LayerData::timerSeconds), 659);

    auto *start = buttonTitled(tab, QString::fromUtf8("▶ Iniciar"));
    EXPECT_EQ(start->toolTip(), "F5");
    EXPECT_NE(labelWithText(tab, QString::fromUtf8("Atalhos: F5 inicia/pausa · F6 zera ·  mostra/esconde.")), nullptr);
    keys["TimerToggle"] = "Ctrl+T";
    // refresh() asks the lookup again, so the tooltips and the hint pick up the changed key.
    tab.refresh();
    EXPECT_EQ(start->toolTip(), "Ctrl+T");
    EXPECT_EQ(buttonTitled(tab, QString::fromUtf8("❚❚ Pausar"))->toolTip(), "Ctrl+T");
    EXPECT_NE(labelWithText(tab, QString::fromUtf8("Atalhos: Ctrl+T inicia/pausa · F6 zera ·  mostra/esconde.")),
              nullptr);
}

TEST(TimerEditsTest, ControllerSyncsTimersAndOperatorEditsMarkTheProjectChanged) {
    AppSettings settings;
    MainViewModel vm(settings, test::programServices());
    auto hub = cards::TimerHub::shared();
    // The controller's timer sync binds the hub to its inputs and picks the active timer.
    vm.inputs().items.set({std::make_shared<MediaItemViewModel>(withTimer("Abertura", "Timer", 300))});
    vm.inputs().syncTimers();
    ASSERT_EQ(hub->all().size(), 1u);
    auto timer = hub->all().at(0);
    EXPECT_EQ(vm.inputs().activeTimer(), timer);
    // Clearing the flag first separates the two calls: following leaves it clear, a preset sets
    // it.
    vm.isDirty.set(false);
    timer->follow(true, 2000, false);
    EXPECT_FALSE(vm.isDirty());
    timer->applyPreset(600);
    EXPECT_TRUE(vm.isDirty());
    // Emptying the inputs and syncing again clears the hub and resets the active timer to null.
    vm.inputs().items.set({});
    vm.inputs().syncTimers();
    EXPECT_TRUE(hub->all().empty());
    EXPECT_EQ(vm.inputs().activeTimer(), nullptr);
}

} // namespace
} // namespace dorv
