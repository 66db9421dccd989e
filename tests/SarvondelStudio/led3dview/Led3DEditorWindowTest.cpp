// The LED screens editor window driven as the operator drives it, over the real controller: the screen
// list and its buttons, keystrokes in the fields, the notes, the import through the real file chooser and
// alerts, undo reaching the open window, closing, and the main window's way in.
#include "Led3DEditorTestSupport.h"

#include "DorvCore/led3d/Led3DPanel.h"
#include "SarvondelStudio/foundation/widgets/DVButton.h"
#include "SarvondelStudio/led3dview/views/Led3DEditorView.h"
#include "SarvondelStudio/led3dview/views/Led3DFieldColumn.h"
#include "SarvondelStudio/led3dview/views/Led3DScreensColumn.h"
#include "SarvondelStudio/led3dview/views/Led3DWindowController.h"
#include "SarvondelStudio/project/ProjectController.h"
#include "core/TempDir.h"
#include "tests/SarvondelStudio/app/MainWindowFixture.h"
#include "tests/SarvondelStudio/app/WaitFor.h"

#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QScrollArea>
#include <QTest>

using namespace dorv;
using namespace dorv::test;
using Field = Led3DEditorModel::Field;

namespace {

// Fixture that opens the real editor window over the controller's host, counts its onClose calls
// and types into its fields as the operator does.
class Led3DEditorWindow : public Led3DEditorTest {
protected:
    // Each call builds a new controller, and assigning it destroys any earlier one. Zeroing the
    // count here means a test that opens twice counts only the second window's closes.
    void open(Led3DEditorAsker asker = {}) {
        editor = std::make_unique<Led3DWindowController>(makeLed3DEditorHost(*vm), std::move(asker));
        closes = 0;
        editor->onClose = [this] { ++closes; };
        editor->show();
        // The window must be exposed before clicks and keystrokes are sent to its widgets; if it
        // is not, the fixture's assertion fails.
        ASSERT_TRUE(QTest::qWaitForWindowExposed(editor->window()));
    }
    // The editor goes before the base TearDown resets vm, because its host was made from *vm and
    // must not outlive it.
    void TearDown() override {
        editor.reset();
        Led3DEditorTest::TearDown();
    }
    // These accessors dereference the controller without a check, so they hold only after open().
    Led3DEditorModel &model() { return *editor->model(); }
    Led3DScreensColumn &list() { return *editor->view()->screensColumn(); }
    Led3DFieldColumn &fields() { return *editor->view()->fieldColumn(); }
    // Replaces a field's text keystroke by keystroke, as typing over its selected text does.
    void type(Field field, const QString &text) {
        // This local editor is the field editor; it shadows the window controller member.
        Led3DFieldEditor *editor = fields().field(field);
        editor->setFocus();
        // Selecting all first makes the keystrokes replace the old text rather than append to it.
        // With empty text, keyClicks would send nothing, so a lone Backspace erases the selection.
        editor->selectAll();
        if (text.isEmpty())
            QTest::keyClick(editor, Qt::Key_Backspace);
        else
            QTest::keyClicks(editor, text);
    }

    std::unique_ptr<Led3DWindowController> editor;
    // The number of onClose calls since the last open().
    int closes = 0;
};

} // namespace

TEST_F(Led3DEditorWindow, AnEmptyProjectShowsTheAutomaticScreenUntilTheFirstScreen) {
    open();
    EXPECT_EQ(editor->window()->windowTitle(), "Telas de LED em 3D");
    EXPECT_EQ(editor->window()->minimumSize(), QSize(760, 520));
    EXPECT_TRUE(editor->window()->isWindow());
    EXPECT_TRUE(list().rows().empty());
    ASSERT_TRUE(list().autoSummaryLabel()->isVisible());
    // The summary is built for SetUp's 1920 × 1080 canvas, since no screen exists yet.
    EXPECT_EQ(list().autoSummaryLabel()->text().toStdString(), Led3DPanels::autoSummary(1920, 1080));
    EXPECT_FALSE(list().duplicateButton()->isEnabled());
    EXPECT_FALSE(list().removeButton()->isEnabled());
    EXPECT_FALSE(editor->view()->fieldScroll()->isEnabled());
    EXPECT_EQ(list().importButton()->text().toStdString(), Led3DPanels::importButton);
    EXPECT_EQ(list().importButton()->toolTip().toStdString(), Led3DPanels::importTip);

    // Adding the first screen hides the automatic summary and enables the field column.
    QTest::mouseClick(list().addButton(), Qt::LeftButton);
    ASSERT_EQ(list().rows().size(), 1u);
    EXPECT_TRUE(list().rows()[0]->isSelectedRow());
    EXPECT_EQ(list().rows()[0]->nameLabel()->text(), "Tela 1");
    // The blank name field shows the name the list gives the screen, and keeps it blank (numbered).
    EXPECT_EQ(fields().field(Field::name)->text(), "");
    EXPECT_EQ(fields().field(Field::name)->placeholderText(), "Tela 1");
    EXPECT_FALSE(list().autoSummaryLabel()->isVisible());
    EXPECT_TRUE(list().duplicateButton()->isEnabled());
    EXPECT_TRUE(editor->view()->fieldScroll()->isEnabled());
    // The defaults give 168 px a cabinet: 11 × 168 = 1848 and 6 × 168 = 1008. Each cabinet is 0.5
    // m, so 11 × 0.5 = 5.50 m.
    EXPECT_EQ(fields().summaryNote()->text(), "11 × 6 placas · 5,50 × 3,00 m · 1848 × 1008 px");
    EXPECT_EQ(fields().field(Field::cols)->text(), "11");
    EXPECT_EQ(fields().panelMenu()->currentText(), "Absen Polaris V10 P2.9");
    EXPECT_FALSE(fields().canvasNote()->isVisible());
    // The added screen is already in the project, with no separate save step.
    ASSERT_EQ(stored().size(), 1u);
    EXPECT_EQ(stored()[0]->columns, 11);
    EXPECT_EQ(stored()[0]->rows, 6);
}

TEST_F(Led3DEditorWindow, KeystrokesStoreAtOnceAndRefusedTextIsFramed) {
    auto curved = screen("Curva", 4);
    curved->seams = std::vector<double>{2, 3, 5};
    storeScreens({screen("Centro", 4), curved});
    open();
    // The text is evaluated as an expression, so 1920/2 stores 960.
    type(Field::canvasX, "1920/2");
    EXPECT_EQ(stored()[0]->canvasX, 960);
    EXPECT_EQ(fields().field(Field::canvasX)->text(), "1920/2") << "the text stays as typed";
    EXPECT_FALSE(fields().canvasNote()->isVisible()) << "960 + 672 px lie inside 1920";
    // Four columns of 168 px give 672 px, and 1300 + 672 = 1972 passes 1920, so the canvas note
    // shows.
    type(Field::canvasX, "1300");
    ASSERT_TRUE(fields().canvasNote()->isVisible());
    EXPECT_EQ(fields().canvasNote()->text(), "Passa do canvas (1920 × 1080 px): o que fica fora aparece preto.");
    type(Field::canvasX, "0");
    EXPECT_FALSE(fields().canvasNote()->isVisible());

    // The revision is taken before the refused edits, to prove that they store nothing.
    const int before = revision();
    type(Field::pxW, "");
    EXPECT_TRUE(fields().field(Field::pxW)->invalid());
    EXPECT_EQ(stored()[0]->cabinetPixelsW, 168) << "nothing stored";
    EXPECT_EQ(revision(), before);
    type(Field::pxW, "0");
    EXPECT_TRUE(fields().field(Field::pxW)->invalid());
    type(Field::pxW, "170");
    EXPECT_FALSE(fields().field(Field::pxW)->invalid());
    EXPECT_EQ(stored()[0]->cabinetPixelsW, 170);
    EXPECT_EQ(fields().panelMenu()->currentText(), "Personalizado");

    // An out-of-range curve is stored clamped, here to 60, and the field is not marked.
    type(Field::curve, "75");
    EXPECT_EQ(stored()[0]->curve, 60);
    EXPECT_FALSE(fields().field(Field::curve)->invalid());
    type(Field::x, "abc");
    EXPECT_TRUE(fields().field(Field::x)->invalid());

    // Another row: its values, no marks, nothing stored.
    const int revisionBefore = revision();
    // Selecting another row reloads the fields from that screen and clears the earlier invalid
    // mark, without raising the revision.
    QTest::mouseClick(list().rows()[1], Qt::LeftButton);
    EXPECT_EQ(model().selected(), 1u);
    EXPECT_EQ(fields().field(Field::name)->text(), "Curva");
    EXPECT_EQ(fields().field(Field::curve)->text(), "0");
    EXPECT_FALSE(fields().field(Field::x)->invalid());
    EXPECT_EQ(revision(), revisionBefore);
    // The screen built with seams has a shape, so its shape note shows.
    ASSERT_TRUE(fields().shapeNote()->isVisible());
    EXPECT_EQ(fields().shapeNote()->text().toStdString(), *Led3DPanels::shapeNote(*curved));

    // The panel menu rewrites the cabinet editors; "Ocupar o canvas inteiro" the corner and the counts.
    Q_EMIT fields().panelMenu()->activated(6);
    EXPECT_EQ(fields().field(Field::pxH)->text(), "336");
    EXPECT_EQ(stored()[1]->model, Led3DPanels::all()[6].name);
    type(Field::canvasY, "500");
    // Panel 6 is 168 × 336 px. Filling sets the corner to 0 and fits 11 × 168 = 1848 and 3 × 336 =
    // 1008 inside 1920 × 1080.
    QTest::mouseClick(fields().fillButton(), Qt::LeftButton);
    EXPECT_EQ(fields().field(Field::canvasY)->text(), "0");
    EXPECT_EQ(fields().field(Field::cols)->text(), "11");
    EXPECT_EQ(fields().field(Field::rows)->text(), "3");
    EXPECT_EQ(fields().summaryNote()->text(), "11 × 3 placas · 5,50 × 3,00 m · 1848 × 1008 px");
    EXPECT_FALSE(fields().shapeNote()->isVisible()) << "another column count drops the shape";
}

TEST_F(Led3DEditorWindow, RetypingTheColumnCountOverItselfKeepsTheCalculatorShape) {
    auto imported = screen("Calc", 12);
    // The shape data are 11 seams between 12 columns, one bend per column, and two front columns.
    imported->seams = std::vector<double>(11, 3.0);
    imported->bends = std::vector<double>(12, 1.0);
    imported->front = std::vector<std::int64_t>{3, 9};
    storeScreens({imported});
    open();
    const QString note = fields().shapeNote()->text();
    ASSERT_TRUE(fields().shapeNote()->isVisible());
    type(Field::cols, "12"); // over the selected "12": "1", then "12"
    EXPECT_EQ(stored()[0]->columns, 12);
    EXPECT_EQ(stored()[0]->seams, imported->seams);
    EXPECT_EQ(stored()[0]->bends, imported->bends);
    EXPECT_EQ(stored()[0]->front, imported->front);
    EXPECT_TRUE(fields().shapeNote()->isVisible());
    EXPECT_EQ(fields().shapeNote()->text(), note);
    // A different column count drops the seams, bends and front.
    type(Field::cols, "10");
    EXPECT_FALSE(stored()[0]->hasShape()) << "another count drops it";
    EXPECT_FALSE(fields().shapeNote()->isVisible());
}

TEST_F(Led3DEditorWindow, ImportThroughTheChooserAndUndoReachTheOpenEditor) {
    TempDir dir;
    // The file's 3840 × 2160 canvas differs from the project's 1920 × 1080, which brings up the
    // canvas note after the import.
    dir.write("palco.telas3d", R"({"Kind": "sarvondel-studio/telas-3d", "FormatVersion": 1,
        "CanvasWidth": 3840, "CanvasHeight": 2160,
        "Led3D": {"Screens": [{"Name": "Calc 1", "Columns": 4}, {"Name": "Calc 2", "Columns": 3}]}})");
    storeScreens({screen("A", 2), screen("B", 3), screen("C", 4)});
    // The history is flushed after each stage, so that the two undos below step back first over
    // the typing and then over the import.
    vm->document().flushHistory();
    // The alerts asker makes the window raise real alert boxes, which the AlertAnswer objects
    // below answer.
    open(Led3DWindowController::alerts());

    QStringList filters;
    // The chooser is answered from inside its dialog: it moves to the temporary folder, picks the
    // file and accepts.
    ChooserAnswer chooser([&](QFileDialog *d) {
        filters = d->nameFilters();
        chooseInChooser(d, QString::fromStdString(dir.path().string()), "palco.telas3d");
        static_cast<QDialog *>(d)->accept();
    });
    // "Sim" answers the replace question, which names 3 current and 2 imported screens. "OK"
    // dismisses the canvas note.
    AlertAnswer replace("Sim");
    AlertAnswer note("OK");
    QTest::mouseClick(list().importButton(), Qt::LeftButton);
    ASSERT_TRUE(chooser.shown);
    EXPECT_TRUE(filters.join(' ').contains("*.telas3d")) << filters.join(' ').toStdString();
    EXPECT_TRUE(filters.join(' ').contains("*.json"));
    ASSERT_TRUE(replace.shown);
    EXPECT_EQ(replace.informative,
              "Trocar as 3 telas deste projeto pelas 2 do arquivo? O Desfazer traz as de agora de volta.");
    EXPECT_EQ(replace.buttons, (std::vector<std::string>{"Sim", "Não"}));
    ASSERT_TRUE(note.shown);
    EXPECT_EQ(note.informative, *Led3DPanels::importCanvasNote(3840, 2160, 1920, 1080));
    ASSERT_EQ(stored().size(), 2u);
    ASSERT_EQ(list().rows().size(), 2u);

    // The editor's own stores find nothing to reload.
    vm->document().flushHistory();
    QTest::mouseClick(list().rows()[1], Qt::LeftButton);
    type(Field::name, "Calc 2b");
    // The list revision is taken after the name edit. Storing the rows must raise it by exactly
    // one, with no reload.
    const auto listRevision = model().listRevision();
    type(Field::rows, "2");
    EXPECT_EQ(model().listRevision(), listRevision + 1) << "one store, no reload";
    EXPECT_EQ(fields().field(Field::name)->text(), "Calc 2b");

    // Undo of the typing: the editor reloads and keeps its screen by id.
    vm->document().flushHistory();
    vm->document().stepHistory(true);
    // The reload after an undo is waited for rather than checked at once. The selection stays on
    // the second screen, found again by id.
    ASSERT_TRUE(waitFor([&] { return fields().field(Field::name)->text() == "Calc 2"; }));
    EXPECT_EQ(model().selected(), 1u);
    EXPECT_EQ(fields().field(Field::rows)->text(), "1");

    // Undo of the import: the three screens, the first selected (the selected one is gone).
    vm->document().stepHistory(true);
    ASSERT_TRUE(waitFor([&] { return list().rows().size() == 3u; }));
    EXPECT_EQ(model().selected(), 0u);
    EXPECT_EQ(list().rows()[1]->nameLabel()->text(), "B");
    EXPECT_EQ(fields().field(Field::name)->text(), "A");
}

TEST_F(Led3DEditorWindow, FecharAndEscapeCloseTheWindow) {
    open();
    QTest::mouseClick(editor->view()->closeButton(), Qt::LeftButton);
    EXPECT_EQ(closes, 1);
    EXPECT_FALSE(editor->window()->isVisible());

    // The second open replaces the first window and zeroes the count, so the Escape alone must
    // bring it to 1.
    open();
    QTest::mouseClick(list().addButton(), Qt::LeftButton);
    fields().field(Field::name)->setFocus();
    // Escape must reach the window while it is active and the name field has focus.
    ASSERT_TRUE(waitFor([&] { return editor->window()->isActiveWindow(); }));
    QTest::keyClick(fields().field(Field::name), Qt::Key_Escape);
    EXPECT_EQ(closes, 1);
    EXPECT_FALSE(editor->window()->isVisible());
}

TEST(Led3DEditorWay, TheMainWindowOpensOneEditorThatReloadsOnEveryShow) {
    MainWindowFixture f;
    // The main controller makes no editor until the first show.
    EXPECT_EQ(f.controller->led3DEditor(), nullptr);
    f.controller->showLed3DEditor();
    Led3DWindowController *editor = f.controller->led3DEditor();
    ASSERT_NE(editor, nullptr);
    ASSERT_TRUE(QTest::qWaitForWindowExposed(editor->window()));
    EXPECT_TRUE(waitFor([&] { return editor->window()->isActiveWindow(); }));
    EXPECT_TRUE(editor->model()->screens().empty());

    auto section = std::make_shared<Led3DSettings>();
    section->screens = std::vector{std::make_shared<Led3DScreen>()};
    f.vm->project()->settings->led3D = section; // changed behind the revision's back
    // The editor model does not follow a project change that raises no revision.
    EXPECT_TRUE(editor->model()->screens().empty());
    f.controller->showLed3DEditor();
    EXPECT_EQ(f.controller->led3DEditor(), editor) << "one editor";
    EXPECT_EQ(editor->model()->screens().size(), 1u) << "every show looks at the project again";

    // Closing the window makes the controller drop its editor, so the next show builds a fresh one
    // with the first screen selected.
    editor->window()->close();
    EXPECT_EQ(f.controller->led3DEditor(), nullptr);
    f.controller->showLed3DEditor();
    ASSERT_NE(f.controller->led3DEditor(), nullptr);
    EXPECT_EQ(f.controller->led3DEditor()->model()->selected(), 0u);
    f.controller->led3DEditor()->window()->close();
}

TEST(Led3DEditorWay, UndoAndRedoKeysInTheEditorWindowStepTheProject) {
    MainWindowFixture f;
    f.controller->showLed3DEditor();
    Led3DWindowController *editor = f.controller->led3DEditor();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(editor->window()));
    // A screen added through the model starts with 11 columns, the value the undo below returns
    // to.
    editor->model()->add();
    f.vm->document().flushHistory();
    Led3DFieldEditor *cols = editor->view()->fieldColumn()->field(Field::cols);
    cols->setFocus();
    // Ctrl+Z is only meaningful once the window is active and the columns field holds focus.
    ASSERT_TRUE(waitFor([&] { return editor->window()->isActiveWindow() && cols->hasFocus(); }));
    cols->selectAll();
    QTest::keyClicks(cols, "4");
    // The lambda reads the project's stored screen again on each call, so it sees each undo and
    // redo.
    const auto columns = [&] { return (*f.vm->project()->settings->led3D->screens)[0]->columns; };
    ASSERT_EQ(columns(), 4);
    f.vm->document().flushHistory();

    // The shortcut reaches the project's history even though a line edit has focus, and the field
    // then shows the restored count.
    QTest::keyClick(cols, Qt::Key_Z, Qt::ControlModifier);
    EXPECT_EQ(columns(), 11) << "the project's undo, also with the focus in a field";
    EXPECT_EQ(cols->text(), "11") << "the open editor follows";
    QTest::keyClick(cols, Qt::Key_Y, Qt::ControlModifier);
    EXPECT_EQ(columns(), 4);
    EXPECT_EQ(cols->text(), "4");
    editor->window()->close();
}
