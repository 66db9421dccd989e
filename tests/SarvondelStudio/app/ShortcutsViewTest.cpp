/*
 * Drives the shortcuts sheet with real key and mouse events and checks its buttons and status, the
 * settings file on disk and Shortcuts::hint. Each test shows a ShortcutsView over the fixture's
 * settings, with a callback that counts closings, and waits for exposure before any input. A
 * capture begins from a key button's click or from startPicking, and the next key press ends,
 * refuses or cancels it.
 */
#include "SarvondelStudio/app/ShortcutsView.h"
#include "SarvondelStudio/foundation/AppSettings.h"
#include "SarvondelStudio/foundation/SettingsService.h"
#include "SarvondelStudio/foundation/ShortcutKeys.h"
#include "SarvondelStudio/foundation/widgets/DVButton.h"
#include "tests/SarvondelStudio/foundation/TestDataHome.h"

#include <QFile>
#include <QKeyEvent>
#include <QScrollArea>
#include <QTest>
#include <gtest/gtest.h>

using namespace dorv;

namespace {

// Reads the whole settings file as UTF-8; a file that cannot be opened yields an empty string, so
// the contains checks fail instead of throwing.
QString settingsText() {
    QFile file(QString::fromStdString(SettingsService::path()));
    return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
}

// A key press as the X server delivers it: with its X11 key code.
void press(QWidget *target, int key, Qt::KeyboardModifiers modifiers, quint32 code, const QString &text = {}) {
    // The native virtual key and native modifiers stay zero; only the scan code is filled in.
    QKeyEvent event(QEvent::KeyPress, key, modifiers, code, 0, 0, text);
    QApplication::sendEvent(target, &event);
}

class ShortcutsViewTest : public ::testing::Test {
protected:
    // Loading with no stored map before and after each test keeps one test's captured keys from
    // reaching the next.
    void SetUp() override { Shortcuts::load(std::nullopt); }
    void TearDown() override { Shortcuts::load(std::nullopt); }
    AppSettings settings;
    int closed = 0;
};

TEST_F(ShortcutsViewTest, SpaceForTakeIsStoredAndShown) {
    ShortcutsView view(settings, [&] { ++closed; });
    view.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&view));
    QTest::mouseClick(view.keyButton("Take"), Qt::LeftButton);
    EXPECT_EQ(view.keyButton("Take")->text(), "aperte a tecla…");
    // Space ends the capture: picking is empty, the key is shown and stored, and Take's button to
    // go back to its default appears.
    press(&view, Qt::Key_Space, Qt::NoModifier, 65, " ");
    EXPECT_FALSE(view.picking().has_value());
    EXPECT_EQ(view.status(), "“TAKE com a transição padrão” agora é Espaço.");
    EXPECT_EQ(view.keyButton("Take")->text(), "Espaço");
    EXPECT_TRUE(view.defaultButton("Take")->isVisibleTo(&view));
    // The check accepts either the key pair alone or the pair inside a one-line Shortcuts object.
    EXPECT_TRUE(settingsText().contains("\"Shortcuts\": {\"Take\": \"Space\"}") ||
                settingsText().contains("\"Take\": \"Space\""))
        << settingsText().toStdString();
    EXPECT_EQ(Shortcuts::hint("Take"), " (Espaço)");
}

TEST_F(ShortcutsViewTest, ReservedAndUnnamedKeysAreRefusedAndTheCaptureGoesOn) {
    ShortcutsView view(settings, [&] { ++closed; });
    view.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&view));
    QTest::mouseClick(view.keyButton("Save"), Qt::LeftButton);
    // Each refused combination leaves the capture on Save, so the next press is still read as a
    // candidate.
    press(&view, Qt::Key_Q, Qt::ControlModifier, 24, "\x11");
    EXPECT_EQ(view.status(), "Ctrl+Q é do sistema. Aperte outra (Esc cancela).");
    press(&view, Qt::Key_F4, Qt::AltModifier, 70);
    EXPECT_EQ(view.status(), "Alt+F4 é do sistema. Aperte outra (Esc cancela).");
    press(&view, Qt::Key_X, Qt::MetaModifier, 53, "x");
    EXPECT_EQ(view.status(), "Essa tecla não pode ser um atalho. Aperte outra (Esc cancela).");
    EXPECT_EQ(view.picking(), std::optional<std::string>("Save"));
    press(&view, Qt::Key_Escape, Qt::NoModifier, 9);
    EXPECT_FALSE(view.picking().has_value());
    EXPECT_EQ(view.status(), "");
    EXPECT_EQ(closed, 0) << "Esc during a capture leaves the sheet open";
    QTest::keyClick(&view, Qt::Key_Escape);
    EXPECT_EQ(closed, 1) << "Esc with nothing captured closes it";
    // Nothing was accepted, so no shortcut map reached the settings.
    EXPECT_FALSE(settings.shortcuts.has_value());
}

TEST_F(ShortcutsViewTest, TakingAnotherCommandsKeyNamesItAndRestoreClearsEverything) {
    ShortcutsView view(settings, [&] { ++closed; });
    view.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&view));
    EXPECT_FALSE(view.restoreButton()->isEnabled());
    view.startPicking("Cut");
    // Return for Cut takes the key away from Take, which is left unbound and named in the status.
    press(&view, Qt::Key_Return, Qt::NoModifier, 36, "\r");
    EXPECT_EQ(view.status(), "“CUT” agora é Enter. “TAKE com a transição padrão” usava essa tecla e ficou sem atalho.");
    EXPECT_EQ(view.keyButton("Take")->text(), "sem atalho");
    EXPECT_TRUE(view.restoreButton()->isEnabled());

    // Restoring drops the stored map from memory and from the file, disables itself again and
    // gives Take its Enter back in the shared table.
    view.restoreButton()->click();
    EXPECT_EQ(view.status(), "Todos os atalhos voltaram a ser os que o programa traz.");
    EXPECT_FALSE(settings.shortcuts.has_value());
    EXPECT_FALSE(settingsText().contains("\"Shortcuts\""));
    EXPECT_FALSE(view.restoreButton()->isEnabled());
    EXPECT_FALSE(view.defaultButton("Cut")->isVisibleTo(&view));
    EXPECT_EQ(Shortcuts::hint("Take"), " (Enter)");
}

TEST_F(ShortcutsViewTest, ClosingDuringACaptureStopsListening) {
    // The view is allocated on the heap so it can be deleted mid-test, before another widget
    // receives a key.
    auto *view = new ShortcutsView(settings, [&] { ++closed; });
    view->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(view));
    view->startPicking("Take");
    view->hide();
    EXPECT_FALSE(view->picking().has_value());
    delete view;
    QWidget other;
    other.show();
    QTest::keyClick(&other, Qt::Key_A); // would reach a stale filter otherwise
    EXPECT_EQ(Shortcuts::hint("Take"), " (Enter)");
}

} // namespace

TEST_F(ShortcutsViewTest, TheListFillsTheDialog) {
    ShortcutsView view(settings, [&] { ++closed; });
    view.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&view));
    // The list sits in the dialog's scroll area. The value below measures from the area's bottom
    // edge, mapped into the view, to the view's bottom.
    auto *scroll = view.findChild<QScrollArea *>();
    ASSERT_NE(scroll, nullptr);
    // Under the list only the status line and the frame's margin are left.
    const int below = view.height() - scroll->mapTo(&view, QPoint(0, scroll->height())).y();
    EXPECT_LE(below, 18 + 10 + 40) << below << " px under the list, of " << view.height();
}
