/*
 * Tests the dialog that lists inputs and hands the chosen one to a callback, and the pick-input
 * sheet the router builds from it. The Picker fixture shows the view, waits until it is the active
 * window and records every result the callback receives, a null pointer standing for a cancel. The
 * tests cover the first highlight, click against double click, an empty list, scrolling, row
 * height and paint cost with long names, the sheet closing before its picked callback runs, and
 * how an input with an error is marked.
 */
#include "SarvondelStudio/compositeeditor/views/PickItemView.h"

#include "DorvCore/model/MediaItem.h"
#include "SarvondelStudio/app/UIRouter.h"
#include "SarvondelStudio/foundation/AppSettings.h"
#include "SarvondelStudio/foundation/widgets/DialogFrame.h"
#include "SarvondelStudio/main/MainViewModel.h"
#include "SarvondelStudio/medialist/InputsController.h"
#include "SarvondelStudio/medialist/MediaItemViewModel.h"

#include <QListView>
#include <QPushButton>
#include <QScrollBar>
#include <QTest>
#include <QTextDocument>
#include <gtest/gtest.h>

#include "core/CoreWait.h"

#include <optional>

using namespace dorv;

namespace {

using Item = std::shared_ptr<MediaItemViewModel>;

// Every input has the same colour and differs only in its id and its name, which counts from 1
// ("Cor 1", "Cor 2", …), so the tests tell rows apart by identity alone.
std::vector<Item> inputs(int count) {
    std::vector<Item> items;
    for (int i = 0; i < count; ++i)
        items.push_back(std::make_shared<MediaItemViewModel>(
            MediaItem::fromSolidColor("#FF102030", "Cor " + std::to_string(i + 1))));
    return items;
}

// A shown picker and every result it handed over (a null pointer for a cancel).
struct Picker {
    // Declared before `view`, so it is built first and outlives the view whose callback pushes
    // into it through `this`.
    std::vector<Item> results;
    PickItemView view;
    explicit Picker(std::vector<Item> items)
        : view(std::move(items), "Escolher da lista", "Adicionar", [this](Item item) { results.push_back(item); }) {
        view.show();
        view.activateWindow();
        // The view must be the active window, or the key clicks the tests send never reach it.
        EXPECT_TRUE(QTest::qWaitForWindowActive(&view));
    }
    // visualRect is in the list viewport's coordinates, which is why the tests click the viewport
    // and not the list itself.
    QPoint rowCentre(int row) const { return view.list()->visualRect(view.list()->model()->index(row, 0)).center(); }
};

} // namespace

TEST(PickItemView, OpensOnTheFirstInputAndOkHandsItOver) {
    auto items = inputs(3);
    Picker p(items);
    ASSERT_TRUE(p.view.selected());
    EXPECT_EQ(*p.view.selected(), items[0]->id());
    // OK hands over the highlighted row without closing the dialog.
    QTest::mouseClick(p.view.buttons()->okButton(), Qt::LeftButton);
    ASSERT_EQ(p.results.size(), 1u);
    EXPECT_EQ(p.results[0], items[0]);
    EXPECT_TRUE(p.view.isVisible()); // the caller closes it
}

TEST(PickItemView, AClickHighlightsARowAndADoubleClickHandsItOverAtOnce) {
    auto items = inputs(3);
    Picker p(items);
    QTest::mouseClick(p.view.list()->viewport(), Qt::LeftButton, {}, p.rowCentre(1));
    EXPECT_EQ(*p.view.selected(), items[1]->id());
    EXPECT_TRUE(p.results.empty());
    // A double click is a click whose second press comes as a double click.
    QTest::mouseClick(p.view.list()->viewport(), Qt::LeftButton, {}, p.rowCentre(2));
    // The second single click on row 2 only highlights it; nothing is handed over until the
    // double-click event below.
    EXPECT_TRUE(p.results.empty());
    QTest::mouseDClick(p.view.list()->viewport(), Qt::LeftButton, {}, p.rowCentre(2));
    ASSERT_EQ(p.results.size(), 1u);
    EXPECT_EQ(p.results[0], items[2]);
}

TEST(PickItemView, AnEmptyListHighlightsNothingOkDoesNothingAndCancelAnswersNone) {
    // With no rows, both OK and Return are ignored, while Escape and Cancel each report a null
    // result, once per request.
    Picker p({});
    EXPECT_FALSE(p.view.selected());
    QTest::mouseClick(p.view.buttons()->okButton(), Qt::LeftButton);
    QTest::keyClick(&p.view, Qt::Key_Return);
    EXPECT_TRUE(p.results.empty());
    QTest::keyClick(&p.view, Qt::Key_Escape);
    ASSERT_EQ(p.results.size(), 1u);
    EXPECT_EQ(p.results[0], nullptr);
    QTest::mouseClick(p.view.buttons()->cancelButton(), Qt::LeftButton);
    EXPECT_EQ(p.results.size(), 2u);
}

TEST(PickItemView, AManyInputsListScrollsAndALongNameKeepsOneRowHeight) {
    auto items = inputs(200);
    // A 400-character name at row 5 must not wrap into a taller row.
    items[5]->setName(std::string(400, 'N'));
    Picker p(items);
    QRect first = p.view.list()->visualRect(p.view.list()->model()->index(0, 0));
    QRect longOne = p.view.list()->visualRect(p.view.list()->model()->index(5, 0));
    EXPECT_EQ(longOne.height(), first.height());
    // 200 rows overflow the fixed 460 × 420 dialog, so the list needs a scroll range.
    EXPECT_GT(p.view.list()->verticalScrollBar()->maximum(), 0);
    EXPECT_EQ(p.view.width(), 460);
    EXPECT_EQ(p.view.height(), 420);

    // A name of a megabyte (a project file may hold one) costs a paint what a short name costs.
    auto paints = [&] {
        // Each sample times ten forced, synchronous repaints of the list viewport.
        return test::secondsLessCoreWait([&] {
            for (int i = 0; i < 10; ++i)
                p.view.list()->viewport()->repaint();
        });
    };
    const double shortName = paints();
    // 1 << 20 is 1,048,576 characters.
    items[5]->setName(std::string(1 << 20, 'N'));
    const double longName = paints();
    // The bound allows ten times the short-name time plus 0.1 s, so that a baseline near zero does
    // not make the check flaky.
    EXPECT_LT(longName, shortName * 10 + 0.1) << "10 paints: " << longName << " s, with short names " << shortName;
}

TEST(PickInputSheet, OffersEveryInputClosesTheSheetAndThenPlacesThePickedOne) {
    AppSettings settings;
    MainViewModel vm(settings);
    auto items = inputs(2);
    items.push_back(std::make_shared<MediaItemViewModel>(MediaItem::fromComposite("Composto 1")));
    vm.inputs().items.set(items);
    UIRouter router;
    std::vector<Item> placed;
    bool openWhenPlaced = true;
    // The callback records whether the router still holds a sheet when it runs; the test expects
    // none, so the router closes the sheet before it places the pick.
    Sheet sheet = Sheet::of(Sheet::Kind::pickInput);
    sheet.picked = [&](const Item &item) {
        openWhenPlaced = router.sheet().has_value();
        placed.push_back(item);
    };
    router.setSheet(sheet);
    std::unique_ptr<QWidget> view(router.viewFor(*router.sheet(), vm));
    auto *picker = dynamic_cast<PickItemView *>(view.get());
    ASSERT_NE(picker, nullptr);
    // Two colour inputs plus the composite make three rows.
    EXPECT_EQ(picker->list()->model()->rowCount(), 3); // composites too: a cell may play one
    EXPECT_EQ(picker->buttons()->okButton()->text(), "Colocar na célula");
    // ok() with the first row highlighted places items[0].
    picker->ok();
    EXPECT_FALSE(router.sheet());
    EXPECT_FALSE(openWhenPlaced);
    ASSERT_EQ(placed.size(), 1u);
    EXPECT_EQ(placed[0], items[0]);

    // Cancelled: the sheet closes and nothing is placed.
    router.setSheet(sheet);
    view.reset(router.viewFor(*router.sheet(), vm));
    // Cancel runs the same closing path but never calls picked, so `placed` stays at one.
    static_cast<PickItemView *>(view.get())->cancel();
    EXPECT_FALSE(router.sheet());
    EXPECT_EQ(placed.size(), 1u);
}

TEST(PickItemView, TheListFillsTheDialogAndABrokenInputIsMarkedWithItsReason) {
    auto items = inputs(2);
    auto broken = std::make_shared<MediaItemViewModel>(MediaItem::fromSolidColor("#FF000000", "Abertura"));
    broken->setError("Não foi possível abrir o arquivo: <b>dados</b> inválidos");
    items.push_back(broken);
    Picker p(items);

    // The list takes the height the buttons leave: they sit on the frame's bottom margin.
    QWidget *buttons = p.view.buttons();
    // The bottom edge of the buttons, in dialog coordinates, must reach the 18-point bottom
    // margin, with one point of rounding allowed.
    const int bottom = buttons->mapTo(&p.view, QPoint(0, buttons->height())).y();
    EXPECT_GE(bottom, p.view.height() - 18 - 1) << "buttons end at " << bottom << " of " << p.view.height();

    // The expected short reasons: a healthy input has none, the first message keeps its text
    // before the colon, and the folder message keeps its text after the colon up to the comma.
    EXPECT_EQ(PickItemView::brokenText(*items[0]), std::nullopt);
    EXPECT_EQ(PickItemView::brokenText(*broken), "Não foi possível abrir o arquivo");
    auto folder = std::make_shared<MediaItemViewModel>(MediaItem::fromSolidColor("#FF000000", "Pasta"));
    folder->setError("FFmpeg não conseguiu abrir o arquivo: é uma pasta, não um arquivo.");
    EXPECT_EQ(PickItemView::brokenText(*folder), "é uma pasta");
    const QAbstractItemModel *rows = p.view.list()->model();
    EXPECT_FALSE(rows->data(rows->index(0, 0), Qt::ToolTipRole).isValid());
    // The tooltip holds the full error as HTML; parsing it back gives the raw text with "<b>"
    // intact, so the error is escaped rather than shown as markup.
    const QString tip = rows->data(rows->index(2, 0), Qt::ToolTipRole).toString();
    QTextDocument shown;
    shown.setHtml(tip);
    EXPECT_EQ(shown.toPlainText(), "Não foi possível abrir o arquivo: <b>dados</b> inválidos");
}
