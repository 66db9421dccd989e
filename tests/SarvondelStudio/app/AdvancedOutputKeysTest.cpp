// Which key presses in the "Saída avançada" window reach the main window's shortcuts, through the real
// path: the main window controller's key monitor asks the editor, then runs the command.
#include "SarvondelStudio/advancedoutput/AdvancedOutputModel.h"
#include "SarvondelStudio/advancedoutput/views/AdvancedOutputView.h"
#include "SarvondelStudio/advancedoutput/views/AdvancedOutputWindowController.h"
#include "SarvondelStudio/advancedoutput/views/InspectorColumn.h"
#include "SarvondelStudio/advancedoutput/views/PixelField.h"
#include "SarvondelStudio/advancedoutput/views/RectStage.h"
#include "SarvondelStudio/advancedoutput/views/RectStageView.h"
#include "SarvondelStudio/app/MainWindowController.h"
#include "SarvondelStudio/foundation/AppSettings.h"
#include "SarvondelStudio/foundation/ShortcutKeys.h"
#include "SarvondelStudio/main/MainViewModel.h"
#include "WaitFor.h"

#include "tests/SarvondelStudio/main/ControllerTestSupport.h"

#include <QApplication>
#include <QKeyEvent>
#include <QMessageBox>
#include <QTest>
#include <QTimer>
#include <gtest/gtest.h>

using namespace dorv;
using namespace dorv::test;

namespace {

// Sees the presses of one key that nothing before it swallowed (QTest also presses the modifier keys
// themselves). Installed before the controller, so the controller's monitor runs first.
class Unswallowed : public QObject {
public:
    // The key code to watch; seen becomes true when a press of it reaches this application-wide
    // filter.
    int key = 0;
    bool seen = false;

protected:
    bool eventFilter(QObject *, QEvent *event) override {
        if (event->type() == QEvent::KeyPress && static_cast<QKeyEvent *>(event)->key() == key)
            seen = true;
        // Never consumes the event, so watching changes nothing about where the key goes.
        return false;
    }
};

// Where each case sends its key: the X field, the stage, or the window with no focused widget.
enum class Focus { field, stage, nowhere };

TEST(AdvancedOutputKeys, FieldsAndTheStageKeepTheirKeysAndTheRestReachTheMainWindow) {
    freshDataFolder();
    // Every chord of the table that could be forwarded opens the shortcuts sheet when it is.
    Shortcuts::load(ShortcutMap::Changes{
        {"Help", "F1 | Ctrl+Left | Alt+Left | Shift+Backspace | Ctrl+Shift+D | Shift+Space | Left | Backspace | "
                 "Delete | Ctrl+D | Space | Esc | Home | End | 5 | Ctrl+Shift+F9"}});
    Unswallowed recorder;
    // Installed on the whole application and removed after the cases, so presses aimed at any
    // widget of the editor pass through it.
    qApp->installEventFilter(&recorder);
    AppSettings settings;
    MainViewModel vm(settings);
    MainWindowController controller(vm, [] {});
    // A bare Space over the stage holds the hand tool; keep the pointer away so Space is a plain key here.
    QCursor::setPos(0, 0);
    controller.showAdvancedOutput(std::nullopt);
    AdvancedOutputWindowController *editor = controller.advancedOutput();
    ASSERT_NE(editor, nullptr);
    ASSERT_TRUE(QTest::qWaitForWindowActive(editor->window()));
    auto &model = *editor->model();
    model.addSlice();
    ASSERT_TRUE(model.selectedSlice());
    RectStage *stage = editor->view()->stageView()->stage();
    // The X field of the inspector, used for typing keys into a text field.
    PixelField *field = editor->view()->inspector()->field(AdvancedOutputModel::Field::inX);
    ASSERT_TRUE(waitFor([&] { return field->isVisible() && field->isEnabled(); }));

    struct Case {
        Focus focus;
        Qt::Key key;
        Qt::KeyboardModifiers mods;
        bool forwarded;
    } cases[] = {
        {Focus::field, Qt::Key_5, {}, false},
        {Focus::field, Qt::Key_Left, {}, false},
        {Focus::field, Qt::Key_Backspace, {}, false},
        {Focus::field, Qt::Key_F1, {}, true},
        {Focus::stage, Qt::Key_Left, {}, false},
        {Focus::stage, Qt::Key_Left, Qt::ControlModifier, true},
        {Focus::stage, Qt::Key_Left, Qt::AltModifier, true},
        {Focus::stage, Qt::Key_Backspace, Qt::ShiftModifier, true},
        {Focus::stage, Qt::Key_D, Qt::ControlModifier | Qt::ShiftModifier, true},
        {Focus::stage, Qt::Key_D, Qt::ControlModifier, false},
        {Focus::stage, Qt::Key_Delete, {}, false},
        {Focus::nowhere, Qt::Key_Space, {}, false},
        {Focus::nowhere, Qt::Key_Space, Qt::ShiftModifier, true},
        {Focus::nowhere, Qt::Key_Escape, {}, false},
        {Focus::nowhere, Qt::Key_Home, {}, false},
        {Focus::nowhere, Qt::Key_End, {}, false},
        {Focus::nowhere, Qt::Key_Tab, {}, false},
        {Focus::nowhere, Qt::Key_F9, Qt::ShiftModifier, false}, // a chord bound to nothing
    };
    for (const auto &c : cases) {
        // The focus prints as its number: 0 field, 1 stage, 2 nowhere.
        SCOPED_TRACE(testing::Message() << int(c.focus) << " key " << c.key << " mods " << c.mods);
        // Closes any sheet left by the previous case so sheet() reflects only this key.
        controller.router.close();
        QWidget *target = editor->window();
        if (c.focus == Focus::field)
            target = field;
        else if (c.focus == Focus::stage)
            target = stage;
        // With no widget focused the key goes to the editor's window itself.
        if (c.focus == Focus::nowhere) {
            if (QWidget *focus = editor->window()->focusWidget())
                focus->clearFocus();
            ASSERT_TRUE(waitFor([&] { return editor->window()->focusWidget() == nullptr; }));
        } else {
            target->setFocus();
            ASSERT_TRUE(waitFor([&] { return target->hasFocus(); }));
        }
        // Slice count before the key, compared afterwards for the Ctrl+D and Delete cases.
        auto slices = model.screens().front()->slices().size();
        recorder.key = c.key;
        recorder.seen = false;
        QTest::keyClick(target, c.key, c.mods);
        // Every forwardable chord is bound to Help above, so a forwarded key is seen as an open
        // sheet; Shift+F9 is the exception, as only Ctrl+Shift+F9 is bound.
        EXPECT_EQ(controller.router.sheet().has_value(), c.forwarded);
        EXPECT_EQ(recorder.seen, !c.forwarded) << "a forwarded key is swallowed, the others go on";
        if (c.key == Qt::Key_5) {
            EXPECT_TRUE(field->text().contains("5")) << "the digit was typed into the field";
        }
        // Ctrl+Shift+D is forwarded and excluded here; only plain Ctrl+D on the stage duplicates.
        if (c.focus == Focus::stage && c.key == Qt::Key_D && !c.forwarded) {
            EXPECT_EQ(model.screens().front()->slices().size(), slices + 1) << "Ctrl+D duplicated on the stage";
        }
        if (c.focus == Focus::stage && c.key == Qt::Key_Delete) {
            EXPECT_EQ(model.screens().front()->slices().size(), slices - 1) << "Delete removed on the stage";
        }
    }
    controller.router.close();
    editor->quiet = true;
    editor->window()->close();
    qApp->removeEventFilter(&recorder);
    // Loads with no changes, pairing the load of the Help bindings at the start of the test.
    Shortcuts::load(std::nullopt);
}

TEST(AdvancedOutputEditor, OneWindowPerOpeningAndItsEditsAreAskedAboutOnceAtQuit) {
    freshDataFolder();
    AppSettings settings;
    MainViewModel vm(settings);
    int terminated = 0;
    // Counts calls of the callback given to the controller, awaited after quitting is accepted.
    MainWindowController controller(vm, [&] { ++terminated; });
    controller.showAdvancedOutput(std::nullopt);
    AdvancedOutputWindowController *editor = controller.advancedOutput();
    ASSERT_NE(editor, nullptr);
    EXPECT_TRUE(editor->model()->selectedScreen() && editor->model()->selectedScreen()->id().isLed)
        << "a first opening without a screen shows the LED screen";
    controller.showAdvancedOutput(std::nullopt);
    EXPECT_EQ(controller.advancedOutput(), editor) << "later requests bring the same window forward";
    // Adding a slice makes the editor dirty, which is what makes quitting ask.
    editor->model()->addSlice();
    ASSERT_TRUE(editor->model()->isDirty());

    {
        // Declared in a block so this answer is destroyed before the "Sim" answer is created
        // below.
        AlertAnswer no("Não", DialogAnswer::Times::every);
        controller.quit(false);
        EXPECT_EQ(no.answered(), 1);
        EXPECT_EQ(no.questions.value(0), "Descartar as alterações da Saída avançada que não foram aplicadas?");
    }
    EXPECT_FALSE(controller.closing()) << "refusing keeps the application and the edits";
    EXPECT_TRUE(editor->window()->isVisible());
    EXPECT_TRUE(editor->model()->isDirty());

    AlertAnswer yes("Sim", DialogAnswer::Times::every);
    controller.quit(false);
    EXPECT_TRUE(controller.closing());
    // One question in all: closing the editor's window as part of quitting asks nothing further.
    EXPECT_EQ(yes.answered(), 1) << "the editor's window then closes without asking again";
    ASSERT_TRUE(waitFor([&] { return controller.advancedOutput() == nullptr; }));
    ASSERT_TRUE(waitFor([&] { return terminated == 1; }, 30000));
}

} // namespace
