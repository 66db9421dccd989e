// The "Saída avançada" window driven as the operator does: fields, the stage, the footer and the close
// question, over a recording host.
#include "SarvondelStudio/advancedoutput/views/AdvancedOutputView.h"
#include "SarvondelStudio/advancedoutput/views/AdvancedOutputWindowController.h"
#include "SarvondelStudio/advancedoutput/views/InspectorColumn.h"
#include "SarvondelStudio/advancedoutput/views/PixelField.h"
#include "SarvondelStudio/advancedoutput/views/RectStage.h"
#include "SarvondelStudio/advancedoutput/views/RectStageView.h"
#include "SarvondelStudio/advancedoutput/views/ScreensColumn.h"
#include "SarvondelStudio/foundation/widgets/Alerts.h"
#include "SarvondelStudio/foundation/widgets/DVButton.h"

#include "studio/DialogAnswer.h"
#include "tests/SarvondelStudio/advancedoutput/FakeOutputHost.h"
#include "tests/SarvondelStudio/app/WaitFor.h"

#include <QAbstractButton>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QMessageBox>
#include <QPropertyAnimation>
#include <QPushButton>
#include <QRadioButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QTest>
#include <QTimer>
#include <gtest/gtest.h>

#include <functional>

using namespace dorv;
using namespace dorv::test;
using Field = AdvancedOutputModel::Field;

namespace {

// The editor's questions as the application puts them: a modal alert with "Sim" and "Não".
AdvancedOutputAsker alertAsker() {
    // Only the first button, "Sim", counts as yes; any other answer counts as no.
    return AdvancedOutputAsker([](const AdvancedOutputQuestion &question) {
        return Alerts::ask(Alerts::Style::informational, QString::fromStdString(question.text), {"Sim", "Não"}, 1,
                           QString::fromStdString(question.title)) == 0;
    });
}

// Opens the editor over a fake host with the LED (one 960 × 1080 slice) and Saída 2, shows the
// LED, and counts onClose calls. Construction waits until the window is exposed and active, so
// later keys and clicks reach it.
struct EditorFixture {
    std::shared_ptr<FakeOutputHost> host = std::make_shared<FakeOutputHost>();
    std::unique_ptr<AdvancedOutputWindowController> editor;
    int closes = 0;

    // slave makes the host report itself as a slave. auxShowsProgram sets whether Saída 2 shows
    // the program or "Multiview".
    explicit EditorFixture(bool slave = false, bool auxShowsProgram = true) {
        host->models = {ledModel({makeSlice(0, 0, 960, 1080)}), auxModel(2, auxShowsProgram)};
        host->slave = slave;
        // The two extra callbacks return false for every string and no result for every key event.
        editor = std::make_unique<AdvancedOutputWindowController>(
            host, alertAsker(), [](const std::string &) { return false; },
            [](const QKeyEvent &) { return std::nullopt; });
        editor->onClose = [this] { ++closes; };
        editor->show(OutputScreenId{true, std::nullopt});
        EXPECT_TRUE(QTest::qWaitForWindowExposed(editor->window()));
        EXPECT_TRUE(waitFor([&] { return editor->window()->isActiveWindow(); }));
    }
    AdvancedOutputModel &model() { return *editor->model(); }
    AdvancedOutputView &view() { return *editor->view(); }
    InspectorColumn &inspector() { return *view().inspector(); }
    RectStage &stage() { return *view().stageView()->stage(); }
    void selectFirstSlice() {
        const auto &led = model().screens().front();
        model().selectRow(led, led->slices().front());
    }
    // Types into a field (after waiting until it can take the focus) without handing anything over.
    void type(QLineEdit *field, const QString &text) {
        // Waiting until the field is visible and enabled, and then until it has focus, keeps
        // keyClicks from going to another widget. selectAll makes the typed text replace the old
        // value, and since no Return is sent, the text stays uncommitted.
        ASSERT_TRUE(waitFor([&] { return field->isVisible() && field->isEnabled(); }));
        field->setFocus();
        ASSERT_TRUE(waitFor([&] { return field->hasFocus(); }));
        field->selectAll();
        QTest::keyClicks(field, text);
    }
};

// Fields evaluate arithmetic: "960*2" commits 1920 on Return, marks the model dirty and enables
// Apply. "abc" is refused: the field is marked invalid but keeps the text, and the model keeps
// 1920. "1080/2" commits 540 when focus moves to another field.
TEST(AdvancedOutputWindow, FieldsTakeArithmeticOnReturnAndFocusLossAndMarkRefusedText) {
    EditorFixture f;
    f.selectFirstSlice();
    PixelField *width = f.inspector().field(Field::inW);
    ASSERT_TRUE(waitFor([&] { return width->text() == "960"; }));
    f.type(width, "960*2");
    QTest::keyClick(width, Qt::Key_Return);
    EXPECT_EQ(f.model().selectedSlice()->inW(), 1920);
    EXPECT_EQ(width->text(), "1920");
    EXPECT_TRUE(f.model().isDirty());
    EXPECT_TRUE(f.view().applyButton()->isEnabled());

    f.type(width, "abc");
    QTest::keyClick(width, Qt::Key_Return);
    EXPECT_TRUE(width->invalid());
    EXPECT_EQ(width->text(), "abc");
    EXPECT_EQ(f.model().selectedSlice()->inW(), 1920) << "refused text changes nothing";

    PixelField *height = f.inspector().field(Field::inH);
    f.type(height, "1080/2");
    f.inspector().field(Field::inX)->setFocus(); // focus loss commits
    ASSERT_TRUE(waitFor([&] { return f.model().selectedSlice()->inH() == 540; }));
    EXPECT_EQ(height->text(), "540");
}

// A stage change bumps fieldsRevision and refreshes the unfocused y field to 50, but it leaves the
// focused x field with the typed, uncommitted "12".
TEST(AdvancedOutputWindow, AFieldWithFocusKeepsItsTextWhenTheStageMovesTheSlice) {
    EditorFixture f;
    f.selectFirstSlice();
    PixelField *x = f.inspector().field(Field::inX);
    PixelField *y = f.inspector().field(Field::inY);
    f.type(x, "12");
    auto revision = f.model().fieldsRevision();
    f.model().setSliceRect(0, PixelRect{100, 50, 960, 1030}, false); // a drag step on the stage
    ASSERT_GT(f.model().fieldsRevision(), revision);
    EXPECT_EQ(x->text(), "12");
    EXPECT_EQ(y->text(), "50") << "an unfocused field shows the new value";
}

// With unapplied edits, the first close is answered "Não": the window stays visible, the edits
// remain and onClose is not called. The second close is answered "Sim" and closes once. A quiet
// editor closes with no question.
TEST(AdvancedOutputWindow, ClosingWithEditsAsksOnceAndNoKeepsTheEdits) {
    EditorFixture f;
    f.selectFirstSlice();
    f.model().setSliceRect(0, PixelRect{0, 0, 480, 1080}, false);
    ASSERT_TRUE(f.model().isDirty());

    {
        // Inside this scope the alert is answered "Não"; shown and questions are checked before
        // the scope ends.
        AlertAnswer no("Não");
        f.view().closeButton()->click();
        EXPECT_TRUE(no.shown);
        EXPECT_EQ(no.questions.value(0), "Descartar as alterações da Saída avançada que não foram aplicadas?");
    }
    EXPECT_TRUE(f.editor->window()->isVisible());
    EXPECT_TRUE(f.model().isDirty());
    EXPECT_EQ(f.closes, 0);

    {
        AlertAnswer yes("Sim");
        f.editor->window()->close();
        EXPECT_TRUE(yes.shown);
    }
    EXPECT_FALSE(f.editor->window()->isVisible());
    EXPECT_EQ(f.closes, 1);

    // Quiet (at quit, after the question was asked there): no second question.
    EditorFixture g;
    g.selectFirstSlice();
    g.model().setSliceRect(0, PixelRect{0, 0, 480, 1080}, false);
    g.editor->quiet = true;
    g.editor->window()->close();
    EXPECT_EQ(g.closes, 1);
}

// With only the LED selected and nothing edited, Cancel, Apply, duplicate and the slice section
// are off. Selecting the slice enables them and makes the stage show its single rectangle selected
// at index 0.
TEST(AdvancedOutputWindow, FooterAndColumnsFollowTheModel) {
    EditorFixture f;
    auto &view = f.view();
    f.model().selectRow(f.model().screens().front(), nullptr);
    EXPECT_FALSE(view.cancelButton()->isEnabled());
    EXPECT_FALSE(view.applyButton()->isEnabled());
    EXPECT_EQ(view.stageCaption(),
              "Projeto 1920 × 1080 · o programa ao vivo atrás das fatias; fora delas fica escurecido");
    EXPECT_TRUE(view.screensColumn()->addSliceButton()->isEnabled());
    EXPECT_FALSE(view.screensColumn()->duplicateButton()->isEnabled());
    EXPECT_FALSE(f.inspector().sliceSection()->isEnabled());

    f.selectFirstSlice();
    EXPECT_TRUE(view.screensColumn()->duplicateButton()->isEnabled());
    EXPECT_TRUE(f.inspector().sliceSection()->isEnabled());
    EXPECT_EQ(f.stage().selectedIndex(), 0);
    EXPECT_EQ(f.stage().rects().size(), 1u);

    // The stage's own keys reach the model: Ctrl+D duplicates, Delete removes.
    f.stage().setFocus();
    ASSERT_TRUE(waitFor([&] { return f.stage().hasFocus(); }));
    // Both the model and the stage go from one slice to two, then back to one on Delete. Apply
    // stays enabled after the pair of edits.
    QTest::keyClick(&f.stage(), Qt::Key_D, Qt::ControlModifier);
    EXPECT_EQ(f.model().screens().front()->slices().size(), 2u);
    EXPECT_EQ(f.stage().rects().size(), 2u);
    QTest::keyClick(&f.stage(), Qt::Key_Delete);
    EXPECT_EQ(f.model().screens().front()->slices().size(), 1u);
    EXPECT_TRUE(view.applyButton()->isEnabled());

    // Cancel discards the edits, reports it in the status line and switches Apply off again.
    view.cancelButton()->click();
    EXPECT_EQ(view.statusLabel()->text(), "Alterações descartadas.");
    EXPECT_FALSE(view.applyButton()->isEnabled());

    // tabButton(true) switches to the output tab, whose caption starts with the selected screen's
    // title.
    view.tabButton(true)->click();
    EXPECT_EQ(f.model().tab(), AdvancedOutputModel::Tab::output);
    EXPECT_TRUE(view.stageCaption().startsWith("Saída (LED) · tela de ")) << view.stageCaption().toStdString();
}

// On a slave, every editing control is off even after an edit, and the stage is read-only. The
// monitor picker, the identify button and closing still work, and closing asks nothing.
TEST(AdvancedOutputWindow, OnASlaveOnlyMonitorsIdentificationAndClosingAct) {
    EditorFixture f(true);
    auto &view = f.view();
    f.selectFirstSlice();
    f.model().setSliceRect(0, PixelRect{0, 0, 480, 1080}, false);
    EXPECT_TRUE(view.slaveBanner()->isVisibleTo(f.editor->window()));
    EXPECT_FALSE(view.applyButton()->isEnabled());
    EXPECT_FALSE(view.cancelButton()->isEnabled());
    EXPECT_FALSE(view.modeSwitch()->isEnabled());
    EXPECT_FALSE(view.screensColumn()->addSliceButton()->isEnabled());
    EXPECT_FALSE(f.inspector().sliceSection()->isEnabled());
    EXPECT_FALSE(f.inspector().splitRow()->isEnabled());
    EXPECT_TRUE(f.inspector().monitorPicker()->isEnabled());
    EXPECT_TRUE(f.inspector().identifyButton()->isEnabled());
    EXPECT_TRUE(f.stage().isReadOnly());
    view.closeButton()->click();
    EXPECT_EQ(f.closes, 1);
}

} // namespace

namespace {

// Saída 2 is built not showing the program. Selecting the slice row fills only that row and
// outlines its screen row. The slice's box switches it off in the model and on the stage.
// Selecting Saída 2 shows the Multiview note and a program button, which switches the screen to
// program and then hides itself.
TEST(AdvancedOutputWindow, ScreenAndSliceRowsSelectThroughTheModelAndShowWhatAnOutputIs) {
    EditorFixture f(false, false);
    auto *column = f.view().screensColumn();
    ASSERT_EQ(column->screenRows().size(), 2u);
    ASSERT_EQ(column->sliceRows().size(), 1u);
    ScreenRow *led = column->screenRows()[0];
    ScreenRow *aux = column->screenRows()[1];
    SliceRow *slice = column->sliceRows()[0];
    // Waits until the row is shown with a real size, so the click coordinates fall inside it.
    ASSERT_TRUE(waitFor([&] { return slice->isVisible() && !slice->size().isEmpty(); }));

    QTest::mouseClick(slice, Qt::LeftButton, {}, QPoint(slice->width() - 10, slice->height() / 2));
    EXPECT_EQ(f.model().selectedSlice(), slice->slice());
    EXPECT_TRUE(slice->isSelectedRow());
    EXPECT_TRUE(led->isOutlined()) << "the slice's screen is outlined";
    EXPECT_FALSE(led->isSelectedRow()) << "only the slice row is filled";

    // Switching a slice off through its box leaves the selection where it is.
    QTest::mouseClick(slice->enabledBox(), Qt::LeftButton);
    EXPECT_FALSE(f.model().screens()[0]->slices()[0]->enabled());
    EXPECT_FALSE(f.stage().rects()[0].enabled);

    // An output that does not show the program says so and offers to switch.
    ASSERT_TRUE(waitFor([&] { return aux->isVisible() && !aux->size().isEmpty(); }));
    QTest::mouseClick(aux, Qt::LeftButton, {}, QPoint(aux->width() - 10, 8));
    EXPECT_EQ(f.model().selectedScreen(), aux->screen());
    EXPECT_TRUE(aux->isSelectedRow());
    EXPECT_EQ(aux->noteLabel()->text(), "Multiview: fatias não se aplicam");
    EXPECT_TRUE(column->programButton()->isVisibleTo(column));
    f.view().tabButton(true)->click();
    EXPECT_EQ(f.view().stageCaption(), "Multiview: fatias não se aplicam");
    column->programButton()->click();
    EXPECT_TRUE(f.model().selectedScreen()->program());
    EXPECT_FALSE(column->programButton()->isVisibleTo(column));
}

TEST(AdvancedOutputWindow, InspectorShowsTheDestinationMonitorAndWarningsOfTheSelection) {
    EditorFixture f;
    auto &inspector = f.inspector();
    f.model().selectRow(f.model().screens().front(), nullptr);
    EXPECT_TRUE(inspector.monitorRow()->isVisibleTo(&inspector));
    EXPECT_EQ(inspector.monitorPicker()->itemText(0), "—") << "no monitor chosen yet";
    // Index 0 is the "—" entry shown while no monitor is chosen, so index 2 is the second choice.
    // Once the host records m2, the "—" entry goes away and "Monitor 1" becomes item 0.
    Q_EMIT inspector.monitorPicker()->activated(2); // the operator picks "Monitor 2"
    const OutputScreenId led{true, std::nullopt};
    EXPECT_EQ(f.host->monitors[led], "m2");
    ASSERT_TRUE(waitFor([&] { return inspector.monitorPicker()->itemText(0) == "Monitor 1"; }));

    // The NDI destination hides the monitor row and shows the NDI name row, whose placeholder is
    // built from the selected screen's title.
    QTest::mouseClick(inspector.destinationButton(true), Qt::LeftButton);
    EXPECT_TRUE(f.model().selectedScreen()->ndi());
    EXPECT_FALSE(inspector.monitorRow()->isVisibleTo(&inspector));
    EXPECT_TRUE(inspector.ndiNameRow()->isVisibleTo(&inspector));
    EXPECT_EQ(inspector.ndiNameField()->placeholderText(), "Sarvondel Studio - LED");
    f.model().selectRow(f.model().screens()[1], nullptr);
    f.model().setNdi(true);
    EXPECT_EQ(inspector.ndiNameField()->placeholderText(), "Sarvondel Studio - Saída 2");

    // Whatever warnings the model has, the block is shown exactly when there are any, and each
    // label is one warning with "⚠ " in front, in the same order.
    bool anyWarnings = !f.model().warnings().empty();
    EXPECT_EQ(inspector.warningsBlock()->isVisibleTo(&inspector), anyWarnings);
    EXPECT_EQ(inspector.warningLabels().size(), f.model().warnings().size());
    for (std::size_t i = 0; i < inspector.warningLabels().size(); ++i)
        EXPECT_EQ(inspector.warningLabels()[i]->text(), "⚠ " + QString::fromStdString(f.model().warnings()[i]));

    EXPECT_EQ(inspector.identifyButton()->text(), "Identificar saídas");
    f.host->identifyingNow = true; // switched on outside the editor
    // pushCards emits testCardsChanged, and the button relabels itself from that signal alone.
    f.host->pushCards();
    EXPECT_EQ(inspector.identifyButton()->text(), "Parar de identificar");
}

// Every field, button and text of the inspector lies inside its column, whichever sections the selection
// shows: the scroll bar beside it and the fonts' own widths push nothing past its right edge.
TEST(AdvancedOutputWindow, EveryControlOfTheInspectorLiesInsideItsColumn) {
    EditorFixture f;
    auto &inspector = f.inspector();
    // The scroll area is the inspector's third ancestor; the test fails here if that nesting
    // changes.
    auto *scroll = qobject_cast<QScrollArea *>(inspector.parentWidget()->parentWidget()->parentWidget());
    ASSERT_NE(scroll, nullptr);
    QWidget *viewport = scroll->viewport();
    const auto &led = f.model().screens().front();
    struct Case {
        const char *selection;
        std::function<void()> select;
    };
    const Case cases[] = {
        {"a slice", [&] { f.model().selectRow(led, led->slices().front()); }},
        {"a screen", [&] { f.model().selectRow(led, nullptr); }},
        {"a screen sent over NDI", [&] { f.model().setNdi(true); }},
    };
    for (const Case &c : cases) {
        c.select();
        // Events are processed twice before measuring, so layout work posted while the first round
        // runs is also handled.
        QApplication::processEvents();
        QApplication::processEvents();
        int checked = 0;
        for (QWidget *w : inspector.findChildren<QWidget *>()) {
            // Windows, hidden widgets and the children of combo boxes are skipped.
            if (w->isWindow() || !w->isVisible() || qobject_cast<QComboBox *>(w->parentWidget()))
                continue;
            ++checked;
            // Right edge of the widget in viewport coordinates; it must not pass the viewport's
            // width.
            const int right = w->mapTo(viewport, QPoint(w->width(), 0)).x();
            const QString what = QString::fromLatin1(w->metaObject()->className()) + " \"" +
                                 (qobject_cast<QAbstractButton *>(w) ? qobject_cast<QAbstractButton *>(w)->text()
                                  : qobject_cast<QLabel *>(w)        ? qobject_cast<QLabel *>(w)->text()
                                                                     : QString()) +
                                 "\"";
            EXPECT_LE(right, viewport->width())
                << c.selection << ": " << what.toStdString() << " ends at " << right << " of " << viewport->width();
            // A button narrower than its size hint counts as squeezed, even when it fits inside
            // the column.
            if (auto *button = qobject_cast<QAbstractButton *>(w))
                EXPECT_GE(button->width(), button->sizeHint().width())
                    << c.selection << ": " << what.toStdString() << " is squeezed";
        }
        // More than ten widgets must be checked for each selection, so a hidden or empty inspector
        // cannot pass by checking nothing.
        EXPECT_GT(checked, 10) << c.selection;
    }
}

} // namespace

namespace {

// Canvas 1920 × 1080 over the LED and "Saída 2": a 2 × 1 split distributed across the screens and
// applied, all through the window's own controls and the real question box.
TEST(AdvancedOutputWindow, SplitAcrossScreensAppliesOneSlicePerScreenAndReopensTheSame) {
    EditorFixture f;
    // Replacing the models and emitting outputs makes the editor reread the host. The LED now has
    // one full-canvas slice, and the split defaults to 2 × 1.
    f.host->models = {ledModel({makeSlice(0, 0, 1920, 1080)}), auxModel(2)}; // the LED's slice is replaced
    f.host->outputs.emit();
    auto &inspector = f.inspector();
    ASSERT_TRUE(waitFor([&] { return inspector.splitAcrossButton()->isVisible(); }));
    EXPECT_EQ(inspector.field(Field::splitCols)->text(), "2");
    EXPECT_EQ(inspector.field(Field::splitRows)->text(), "1");

    // The split asks before replacing anything. The question counts 1 screen whose slices change
    // and 2 slices of 1920 / 2 = 960 by 1080.
    AlertAnswer yes("Sim");
    QTest::mouseClick(inspector.splitAcrossButton(), Qt::LeftButton);
    EXPECT_TRUE(yes.shown) << "the split asks before replacing the slices";
    EXPECT_EQ(yes.questions.value(0), "Trocar as fatias de 1 tela(s) por 2 fatia(s) de 960 × 1080, uma por tela?");
    EXPECT_EQ(f.view().statusLabel()->text(), "2 fatia(s) distribuídas, uma por tela.");
    ASSERT_TRUE(f.view().applyButton()->isEnabled());
    QTest::mouseClick(f.view().applyButton(), Qt::LeftButton);
    EXPECT_EQ(f.view().statusLabel()->text(), "Saídas aplicadas.");
    EXPECT_EQ(f.host->status, "Saída avançada: saídas aplicadas.");
    EXPECT_FALSE(f.view().applyButton()->isEnabled());

    // Exactly one apply reached the host. Slice a covers x 0–959 of the canvas and is placed at
    // 0,0 on the LED, whose design size becomes 960 × 1080. Slice b, on Saída 2, starts at x 960,
    // and Saída 2 shows the program.
    ASSERT_EQ(f.host->applied.size(), 1u);
    const auto &applied = f.host->applied.back();
    ASSERT_EQ(applied.size(), 2u);
    const OutputScreenKeys &led = applied[0].keys;
    ASSERT_TRUE(led.slices && led.slices->size() == 1);
    const OutputSlice &a = led.slices->front();
    EXPECT_EQ((PixelRect{a.inX, a.inY, a.inW, a.inH}), (PixelRect{0, 0, 960, 1080}));
    ASSERT_TRUE(a.outX && a.outW);
    EXPECT_EQ((PixelRect{*a.outX, *a.outY, *a.outW, *a.outH}), (PixelRect{0, 0, 960, 1080}));
    EXPECT_EQ(led.screenWidth, 960);
    EXPECT_EQ(led.screenHeight, 1080);
    EXPECT_TRUE(applied[1].program);
    ASSERT_TRUE(applied[1].keys.slices && applied[1].keys.slices->size() == 1);
    const OutputSlice &b = applied[1].keys.slices->front();
    EXPECT_EQ((PixelRect{b.inX, b.inY, b.inW, b.inH}), (PixelRect{960, 0, 960, 1080}));

    // A new editor over the same outputs shows the same drafts.
    f.editor->window()->close();
    ASSERT_EQ(f.closes, 1);
    // A second controller reads the same host, so its drafts match what was applied and start
    // clean.
    auto again = std::make_unique<AdvancedOutputWindowController>(
        f.host, alertAsker(), [](const std::string &) { return false; },
        [](const QKeyEvent &) { return std::nullopt; });
    ASSERT_EQ(again->model()->screens().size(), 2u);
    EXPECT_EQ(again->model()->screens()[0]->slices()[0]->summary(), "E 0,0 960×1080 → S 0,0 960×1080");
    EXPECT_EQ(again->model()->screens()[1]->slices()[0]->inX(), 960);
    EXPECT_FALSE(again->model()->isDirty());
}

} // namespace

namespace {

// Thirty slices make the list taller than its column. Selecting the last slice as the stage does
// scrolls its row into view. Once the animation ends, selecting a screen with no slice starts no
// scroll and leaves the bar where it was.
TEST(AdvancedOutputWindow, TheListScrollsToASliceSelectedOnTheStage) {
    EditorFixture f;
    std::vector<OutputSlice> many;
    for (int i = 0; i < 30; ++i)
        many.push_back(makeSlice(i * 10, 0, 100, 100));
    f.host->models = {ledModel(many), auxModel(2)};
    f.host->outputs.emit();
    auto *column = f.view().screensColumn();
    ASSERT_TRUE(waitFor([&] { return column->sliceRows().size() == 30; }));
    QScrollBar *bar = column->list()->verticalScrollBar();
    ASSERT_TRUE(waitFor([&] { return bar->maximum() > 0; })) << "the list is longer than the column";
    f.model().selectRow(f.model().screens()[0], f.model().screens()[0]->slices()[0]);
    const int top = bar->value();

    f.model().selectSlice(std::int64_t(29)); // as a click on the stage does
    SliceRow *last = column->sliceRows().back();
    auto shown = [&] {
        QRect inViewport(last->mapTo(column->list()->viewport(), QPoint(0, 0)), last->size());
        return column->list()->viewport()->rect().contains(inViewport);
    };
    EXPECT_TRUE(waitFor(shown)) << "the selected slice's row comes into view";
    EXPECT_GT(bar->value(), top);

    // The position is recorded only after every scroll animation in the column is gone, so a
    // running one cannot move it later.
    ASSERT_TRUE(waitFor([&] { return column->findChildren<QPropertyAnimation *>().isEmpty(); }));
    const int scrolled = bar->value();
    f.model().selectRow(f.model().screens()[1], nullptr); // no slice selected: the list stays
    QCoreApplication::processEvents();
    EXPECT_TRUE(column->findChildren<QPropertyAnimation *>().isEmpty()) << "no scroll was started";
    EXPECT_EQ(bar->value(), scrolled);
}

} // namespace
