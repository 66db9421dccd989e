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

#include "tests/SarvondelStudio/advancedoutput/FakeOutputHost.h"
#include "tests/SarvondelStudio/app/WaitFor.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QRadioButton>
#include <QTest>
#include <QTimer>
#include <gtest/gtest.h>

using namespace dorv;
using namespace dorv::test;
using Field = AdvancedOutputModel::Field;

namespace {

// The editor's questions as the application puts them: a modal alert with "Sim" and "Não".
AdvancedOutputAsker alertAsker() {
    return AdvancedOutputAsker([](const AdvancedOutputQuestion &question) {
        return Alerts::ask(Alerts::Style::informational, QString::fromStdString(question.text), {"Sim", "Não"}, 1,
                           QString::fromStdString(question.title)) == 0;
    });
}

struct EditorFixture {
    std::shared_ptr<FakeOutputHost> host = std::make_shared<FakeOutputHost>();
    std::unique_ptr<AdvancedOutputWindowController> editor;
    int closes = 0;

    explicit EditorFixture(bool slave = false, bool auxShowsProgram = true) {
        host->models = {ledModel({makeSlice(0, 0, 960, 1080)}), auxModel(2, auxShowsProgram)};
        host->slave = slave;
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
        ASSERT_TRUE(waitFor([&] { return field->isVisible() && field->isEnabled(); }));
        field->setFocus();
        ASSERT_TRUE(waitFor([&] { return field->hasFocus(); }));
        field->selectAll();
        QTest::keyClicks(field, text);
    }
};

// Clicks the button with `text` of the next modal message box once it shows.
void answerNextBox(const QString &text, bool *seen, QString *question) {
    QTimer::singleShot(0, [=] {
        auto poll = std::make_shared<std::function<void()>>();
        *poll = [=] {
            auto *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget());
            if (!box || !box->isVisible()) {
                QTimer::singleShot(20, *poll);
                return;
            }
            *seen = true;
            *question = box->informativeText().isEmpty() ? box->text() : box->informativeText();
            for (QAbstractButton *b : box->buttons())
                if (b->text() == text) {
                    b->click();
                    return;
                }
        };
        (*poll)();
    });
}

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

TEST(AdvancedOutputWindow, ClosingWithEditsAsksOnceAndNoKeepsTheEdits) {
    EditorFixture f;
    f.selectFirstSlice();
    f.model().setSliceRect(0, PixelRect{0, 0, 480, 1080}, false);
    ASSERT_TRUE(f.model().isDirty());

    bool seen = false;
    QString question;
    answerNextBox("Não", &seen, &question);
    f.view().closeButton()->click();
    EXPECT_TRUE(seen);
    EXPECT_EQ(question, "Descartar as alterações da Saída avançada que não foram aplicadas?");
    EXPECT_TRUE(f.editor->window()->isVisible());
    EXPECT_TRUE(f.model().isDirty());
    EXPECT_EQ(f.closes, 0);

    seen = false;
    answerNextBox("Sim", &seen, &question);
    f.editor->window()->close();
    EXPECT_TRUE(seen);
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
    QTest::keyClick(&f.stage(), Qt::Key_D, Qt::ControlModifier);
    EXPECT_EQ(f.model().screens().front()->slices().size(), 2u);
    EXPECT_EQ(f.stage().rects().size(), 2u);
    QTest::keyClick(&f.stage(), Qt::Key_Delete);
    EXPECT_EQ(f.model().screens().front()->slices().size(), 1u);
    EXPECT_TRUE(view.applyButton()->isEnabled());

    view.cancelButton()->click();
    EXPECT_EQ(view.statusLabel()->text(), "Alterações descartadas.");
    EXPECT_FALSE(view.applyButton()->isEnabled());

    view.tabButton(true)->click();
    EXPECT_EQ(f.model().tab(), AdvancedOutputModel::Tab::output);
    EXPECT_TRUE(view.stageCaption().startsWith("Saída (LED) · tela de ")) << view.stageCaption().toStdString();
}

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

TEST(AdvancedOutputWindow, ScreenAndSliceRowsSelectThroughTheModelAndShowWhatAnOutputIs) {
    EditorFixture f(false, false);
    auto *column = f.view().screensColumn();
    ASSERT_EQ(column->screenRows().size(), 2u);
    ASSERT_EQ(column->sliceRows().size(), 1u);
    ScreenRow *led = column->screenRows()[0];
    ScreenRow *aux = column->screenRows()[1];
    SliceRow *slice = column->sliceRows()[0];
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
    Q_EMIT inspector.monitorPicker()->activated(2); // the operator picks "Monitor 2"
    const OutputScreenId led{true, std::nullopt};
    EXPECT_EQ(f.host->monitors[led], "m2");
    ASSERT_TRUE(waitFor([&] { return inspector.monitorPicker()->itemText(0) == "Monitor 1"; }));

    QTest::mouseClick(inspector.destinationButton(true), Qt::LeftButton);
    EXPECT_TRUE(f.model().selectedScreen()->ndi());
    EXPECT_FALSE(inspector.monitorRow()->isVisibleTo(&inspector));
    EXPECT_TRUE(inspector.ndiNameRow()->isVisibleTo(&inspector));
    EXPECT_EQ(inspector.ndiNameField()->placeholderText(), "Sarvondel Studio - LED");
    f.model().selectRow(f.model().screens()[1], nullptr);
    f.model().setNdi(true);
    EXPECT_EQ(inspector.ndiNameField()->placeholderText(), "Sarvondel Studio - Saída 2");

    bool anyWarnings = !f.model().warnings().empty();
    EXPECT_EQ(inspector.warningsBlock()->isVisibleTo(&inspector), anyWarnings);
    EXPECT_EQ(inspector.warningLabels().size(), f.model().warnings().size());
    for (std::size_t i = 0; i < inspector.warningLabels().size(); ++i)
        EXPECT_EQ(inspector.warningLabels()[i]->text(), "⚠ " + QString::fromStdString(f.model().warnings()[i]));

    EXPECT_EQ(inspector.identifyButton()->text(), "Identificar saídas");
    f.host->identifyingNow = true; // switched on outside the editor
    f.host->pushCards();
    EXPECT_EQ(inspector.identifyButton()->text(), "Parar de identificar");
}

} // namespace
