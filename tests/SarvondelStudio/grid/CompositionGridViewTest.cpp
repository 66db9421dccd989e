// The clip grid view on the real controller and engine: clicks, double clicks and marks on painted cells,
// cell drags and file drops delivered as the window system delivers them, the context menus, the lock of
// a computer that follows a master, and the grid hosted in the main window.
#include "GridTestSupport.h"

#include "DorvCore/composition/CompositionTabs.h"
#include "DorvCore/composition/CompositionText.h"
#include "SarvondelStudio/app/MainView.h"
#include "SarvondelStudio/app/MainWindowController.h"
#include "SarvondelStudio/app/ViewParts.h"
#include "SarvondelStudio/foundation/ShortcutKeys.h"
#include "SarvondelStudio/foundation/widgets/DVButton.h"
#include "SarvondelStudio/foundation/widgets/Theme.h"
#include "SarvondelStudio/grid/views/CompositionDecksRow.h"
#include "SarvondelStudio/grid/views/CompositionGridView.h"
#include "SarvondelStudio/medialist/InputsController.h"
#include "SarvondelStudio/medialist/views/ElidedLabel.h"
#include "SarvondelStudio/switcher/PlayerSlot.h"
#include "SarvondelStudio/switcher/SwitcherViewModel.h"
#include "SarvondelStudio/switcher/views/DeckHeader.h"
#include "SarvondelStudio/switcher/views/DeckHooks.h"
#include "SarvondelStudio/switcher/views/Decks.h"
#include "SarvondelStudio/switcher/views/TransitionsPanel.h"

#include <QLabel>
#include <QSlider>

#include <QContextMenuEvent>
#include <QDragEnterEvent>
#include <QHelpEvent>
#include <QKeyEvent>
#include <QMenu>
#include <QMimeData>
#include <QScreen>
#include <QTest>
#include <QToolTip>
#include <QUrl>
#include <gtest/gtest.h>

using namespace dorv;
using namespace dorv::test;

namespace {

// True when each of red, green and blue differs by less than 12 between the two colours, and alpha
// is not compared. For example, (229, 57, 53) against (220, 60, 50) differs by 9, 3 and 3, so it
// counts as near. This lets a smoothed or blended edge pixel still match its theme colour.
bool near(QColor a, QColor b) {
    return std::abs(a.red() - b.red()) < 12 && std::abs(a.green() - b.green()) < 12 &&
           std::abs(a.blue() - b.blue()) < 12;
}

// A GridProject with a CompositionGridView built on its model and default hooks, shown at
// 1200×500. Layers and columns default to 2 and 3. The constructor waits until the window is
// exposed, so clicks, grabs and screen captures made right after it hit painted cells.
struct GridWindow : GridProject {
    std::unique_ptr<CompositionGridView> view;
    explicit GridWindow(int layers = 2, int columns = 3) : GridProject(layers, columns) {
        view = std::make_unique<CompositionGridView>(*model, GridViewHooks{});
        view->resize(1200, 500);
        view->show();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(view.get()));
    }
    // Drops the view before the GridProject base, and so before the model the view was built on.
    ~GridWindow() { view.reset(); }
    // Every mouse, drag and help event in these tests is sent to this viewport. The rectangles
    // from cellRect and headerRect are used in its coordinates.
    QWidget *viewport() { return view->body()->viewport(); }
    // Dereferences cell(layer, column), so the cell must exist in the shown tab.
    QRect rectOf(int layer, int column) { return view->body()->cellRect(*cell(layer, column)); }
    // The middle of a cell's picture.
    QPoint picture(int layer, int column) { return rectOf(layer, column).center() - QPoint(0, 10); }
    // Repaints the viewport into a fresh image whose pixel size is scaled by the device pixel
    // ratio. Every reader therefore multiplies logical coordinates by image.devicePixelRatio().
    QImage grab() { return viewport()->grab().toImage(); }
    // What the X server shows of the cells: only what the grid painted by itself, where grab() would paint
    // the cells afresh.
    QImage shown() {
        // grabWindow takes its rectangle relative to the view's native window, so the viewport's
        // origin is first mapped into the view.
        const QPoint at = viewport()->mapTo(view.get(), QPoint(0, 0));
        return view->screen()
            ->grabWindow(view->winId(), at.x(), at.y(), viewport()->width(), viewport()->height())
            .toImage();
    }
    // How many pixels of the cell in `image` are near `colour`.
    int pixelsNear(const QImage &image, int layer, int column, const QColor &colour) {
        // Samples one physical pixel per logical pixel, so the count is in logical pixels at any
        // ratio. At ratio 2, logical (10, 5) reads pixel (20, 10). The cell's bounds are
        // inclusive, so a 100 px wide cell scans 100 columns.
        const double ratio = image.devicePixelRatio();
        const QRect cell = rectOf(layer, column);
        int count = 0;
        for (int y = cell.top(); y <= cell.bottom(); ++y)
            for (int x = cell.left(); x <= cell.right(); ++x)
                count += near(image.pixelColor(int(x * ratio), int(y * ratio)), colour) ? 1 : 0;
        return count;
    }

    // A drag carrying `data` delivered over the cell and dropped there, with `mods` held.
    void dragAndDrop(QMimeData *data, int layer, int column, Qt::KeyboardModifiers mods, Qt::DropAction action) {
        // Enter, move and drop go to the viewport in that order and synchronously, so the drop's
        // effects are visible when this returns. Copy and move are both offered, and the drop
        // reports `action` as the chosen one. The caller keeps ownership of `data`.
        QPoint at = picture(layer, column);
        QDragEnterEvent enter(at, Qt::CopyAction | Qt::MoveAction, data, Qt::LeftButton, mods);
        QApplication::sendEvent(viewport(), &enter);
        QDragMoveEvent move(at, Qt::CopyAction | Qt::MoveAction, data, Qt::LeftButton, mods);
        QApplication::sendEvent(viewport(), &move);
        QDropEvent drop(QPointF(at), Qt::CopyAction | Qt::MoveAction, data, Qt::LeftButton, mods);
        drop.setDropAction(action);
        QApplication::sendEvent(viewport(), &drop);
    }
};

// Searches depth first through submenus and returns the first action whose text equals `title`
// exactly, or nullptr when none matches. Tests that dereference the result without a check rely on
// the title being present.
QAction *find(QMenu *menu, const QString &title) {
    for (QAction *action : menu->actions()) {
        if (action->text() == title)
            return action;
        if (action->menu())
            if (QAction *inner = find(action->menu(), title))
                return inner;
    }
    return nullptr;
}

} // namespace

TEST(GridView, ClickToFireFiresOnceAndDrawsTheProgramBorder) {
    GridWindow w;
    auto &m = *w.model;
    // With click-to-fire on, a single click fires the cell. The Toggle trigger makes a second fire
    // visible, because it would stop the layer.
    m.setClickFires(true);
    m.setTrigger(w.cell(0, 0), "Toggle"); // a second fire would take the clip off the air again
    QTest::mouseClick(w.viewport(), Qt::LeftButton, {}, w.picture(0, 0));
    ASSERT_TRUE(eventually([&] { return w.playing(0) == w.columnId(0); }));
    // Moves the project's clock on by 0.1 s, so the second click counts as coming 100 ms after the
    // first, inside the 350 ms window.
    w.now += 0.1;
    QTest::mouseClick(w.viewport(), Qt::LeftButton, {}, w.picture(0, 0));
    ASSERT_TRUE(eventually([&] { return w.cell(0, 0)->isPlaying(); }));
    // Expected to time out: the check waits the full 1.5 s for layer 0 to stop, which a second
    // Toggle fire would cause.
    EXPECT_FALSE(eventually([&] { return !w.playing(0); }, 1.5)) << "two clicks within 350 ms fire once";
    QRect r = w.rectOf(0, 0);
    ASSERT_TRUE(eventually([&] {
        QImage image = w.grab();
        double ratio = image.devicePixelRatio();
        // Reads 2.5 px inside the cell's left edge at its vertical middle, a spot inside the
        // program outline. The point is converted to physical pixels before reading.
        QColor edge = image.pixelColor(int((r.x() + 2.5) * ratio), int(r.center().y() * ratio));
        return near(edge, QColor(229, 57, 53));
    })) << "the 3-point program outline";
    // The empty neighbour keeps its dashed idle outline.
    QImage image = w.grab();
    // Column 2 of layer 0 holds no clip, so the same spot there must not be the outline's red.
    QRect e = w.rectOf(0, 2);
    EXPECT_FALSE(near(
        image.pixelColor(int((e.x() + 2.5) * image.devicePixelRatio()), int(e.center().y() * image.devicePixelRatio())),
        QColor(229, 57, 53)));
}

TEST(GridView, WithoutClickToFireAClickSelectsADoubleClickFiresAndShiftMarks) {
    GridWindow w;
    // Click-to-fire is off by default here, so a single click only selects the cell. The next
    // checks confirm that nothing plays.
    QTest::mouseClick(w.viewport(), Qt::LeftButton, {}, w.picture(0, 0));
    ASSERT_TRUE(eventually([&] { return w.model->selectedCell() == w.cell(0, 0); }));
    EXPECT_FALSE(w.playing(0));
    EXPECT_TRUE(w.cell(0, 0)->isSelected());
    // The clip in cell (0, 0) is red, so a red centre in the switcher's preview frames shows the
    // preview follows the selection.
    EXPECT_TRUE(eventually([&] { return isRed(centre(*w.vm->switcher->previewFrames())); }))
        << "the preview shows the selected cell";
    // A double click fires cell (1, 1) in this mode, so layer 1 plays column 1.
    QTest::mouseDClick(w.viewport(), Qt::LeftButton, {}, w.picture(1, 1));
    EXPECT_TRUE(eventually([&] { return w.playing(1) == w.columnId(1); }));
    // Shift turns the click into a mark on the cell instead of a selection or a fire.
    QTest::mouseClick(w.viewport(), Qt::LeftButton, Qt::ShiftModifier, w.picture(0, 0));
    EXPECT_TRUE(eventually([&] { return w.cell(0, 0)->isMarked(); }));
}

// A file that is no clip at all: its cell says why in the error colour, and once fired its layer is not
// called live.
TEST(GridView, AFileThatCannotBeOpenedShowsWhyInItsCellAndIsNotCalledLive) {
    GridWindow w;
    // A text file given an .mp4 name, so probing it has to fail.
    std::string words = w.dir.write("quebrado.mp4", "isto não é um vídeo\n").string();
    // Dropped on the empty cell (0, 2). The view model fills the cell asynchronously, hence the
    // wait for an item.
    w.model->dropFiles({words}, w.cell(0, 2));
    ASSERT_TRUE(eventually([&] { return w.cell(0, 2)->item() != nullptr; }));
    auto row = w.cell(0, 2)->item();
    ASSERT_EQ(row->model->path, words);
    // The probe runs in the background, so the test waits for both the end of probing and an
    // error, rather than checking right away.
    ASSERT_TRUE(eventually([&] { return !row->isProbing() && row->error(); }));
    auto errorPixels = [&](int layer, int column) { return w.pixelsNear(w.grab(), layer, column, Theme::error()); };
    EXPECT_TRUE(eventually([&] { return errorPixels(0, 2) > 100; })) << "the broken input's cell is drawn in red";
    // A small allowance of 20 pixels lets incidental error-coloured pixels in the playable cell's
    // picture pass.
    EXPECT_LT(errorPixels(0, 0), 20) << "a playable clip's cell is not";

    // Fires the broken cell through the engine directly. The test requires an empty result here
    // before it waits for layer 0 to report column 2 as playing.
    ASSERT_EQ(w.engine().triggerCell(w.layerId(0), w.columnId(2), SyncEventCause::operator_), std::nullopt);
    ASSERT_TRUE(eventually([&] { return w.playing(0) == w.columnId(2); }));
    // Finds the layer's view model by id rather than by position in layers().
    std::shared_ptr<CompositionLayerViewModel> layer;
    for (const auto &candidate : w.model->layers())
        if (candidate->id == w.layerId(0))
            layer = candidate;
    ASSERT_TRUE(layer);
    // While its cell is broken, the layer shows "ERRO" where a playing clip shows its clock.
    EXPECT_TRUE(eventually([&] { return layer->timeText() == "ERRO"; })) << layer->timeText();
}

// Files placed on the grid are probed in the background: each cell draws its input's picture or its error
// as soon as the probe ends, with nothing else happening in the grid (no click, no other change).
TEST(GridView, ACellRedrawsWhenItsInputsProbeEnds) {
    GridWindow w;
    // A coloured test clip next to a broken file, so both outcomes of a probe are drawn side by
    // side.
    const std::string lime = colourClip(w.dir.path(), "lime", 2).string();
    const std::string words = w.dir.write("quebrado.mp4", "isto não é um vídeo\n").string();
    w.model->dropFiles({lime}, w.cell(0, 1));
    w.model->dropFiles({words}, w.cell(0, 2));
    ASSERT_TRUE(eventually([&] { return w.cell(0, 1)->item() && w.cell(0, 2)->item(); }));
    auto clip = w.cell(0, 1)->item(), broken = w.cell(0, 2)->item();
    // The clip's probe must end with a thumbnail, not just stop.
    ASSERT_TRUE(eventually([&] { return !clip->isProbing() && !clip->thumbnail().isNull(); }));
    ASSERT_TRUE(eventually([&] { return !broken->isProbing() && broken->error(); }));
    // shown() is used instead of grab() because grab() would repaint the cells on request. Only a
    // redraw the grid made by itself after the probe shows up here.
    EXPECT_TRUE(eventually([&] { return w.pixelsNear(w.shown(), 0, 1, QColor(0, 255, 0)) > 1000; }, 10))
        << "the clip's picture";
    EXPECT_TRUE(eventually([&] { return w.pixelsNear(w.shown(), 0, 2, Theme::error()) > 100; }, 10))
        << "the error plate";
}

// A broken input's cell shows the short form of its reason whole at every cell size, above and below it the
// plate's own margin, and the cell's tool tip tells the whole sentence. The selected-cell deck shows the
// sentence as soon as the probe ends.
TEST(GridView, ABrokenInputShowsItsReasonInShortInItsCellAndWholeInTheDeck) {
    GridWindow w;
    auto hooks = std::make_shared<DeckHooks>();
    // A decks row on the same view model, so the selected-cell deck follows the grid's selection.
    CompositionDecksRow decks(deckParts(*w.vm), *w.model, hooks);
    decks.resize(1400, 300);
    decks.show();
    // Selecting the cell before the drop checks that the deck updates when the probe ends, not
    // only when the selection changes.
    QTest::mouseClick(w.viewport(), Qt::LeftButton, {}, w.picture(0, 2));
    ASSERT_TRUE(eventually([&] { return w.model->selectedCell() == w.cell(0, 2); }));
    const std::string words = w.dir.write("quebrado.mp4", "isto não é um vídeo\n").string();
    w.model->dropFiles({words}, w.cell(0, 2));
    ASSERT_TRUE(eventually([&] { return w.cell(0, 2)->item() && w.cell(0, 2)->item()->error(); }));
    const QString sentence = QString::fromStdString(*w.cell(0, 2)->item()->error());
    ASSERT_TRUE(sentence.contains("dados inválidos")) << sentence.toStdString();
    // The overlay must carry the full error sentence, not the short form drawn in the cell.
    QLabel *overlay = decks.selectedDeck()->overlay();
    EXPECT_TRUE(eventually([&] { return overlay->isVisible() && overlay->text() == sentence; }))
        << overlay->text().toStdString();

    // Repeats the layout check at each cell size the model accepts.
    for (const char *size : {"P", "M", "G"}) {
        SCOPED_TRACE(size);
        w.model->setCellSize(size);
        // Waits until the grid has relaid itself out at the new size before measuring.
        ASSERT_TRUE(eventually([&] { return w.rectOf(0, 2).width() == w.model->metrics().cellWidth; }));
        const QImage image = w.grab();
        const double ratio = image.devicePixelRatio();
        const QRect cell = w.rectOf(0, 2);
        auto red = [&](int x, int y) { return near(image.pixelColor(int(x * ratio), int(y * ratio)), Theme::error()); };
        // The plate covers the cell's picture less 2 px: the picture is centred in the cell's content (the cell
        // less 2 px) above the 18 px name strip, and as tall as the row less 22 px.
        const GridMetrics &m = w.model->metrics();
        // Rebuilds the plate from the metrics. For example, with a 160×120 cell at the origin,
        // rowHeight 120 and thumbWidth 140: the content is (2, 2, 156×116) and the picture height
        // is 98. The picture then sits at x = 2 + 8 = 10 and y = 2 + 0 = 2, so the plate is (12,
        // 4, 136×94).
        const QRect content = cell.adjusted(2, 2, -2, -2);
        const int pictureHeight = m.rowHeight - 22;
        const QRect picture(content.x() + (content.width() - m.thumbWidth) / 2,
                            content.y() + (content.height() - pictureHeight - 18) / 2, m.thumbWidth, pictureHeight);
        const QRect plate = picture.adjusted(2, 2, -2, -2);
        // Inside its outline (2 px, smoothed), the two rows along its top and bottom stay clear of the text.
        int text = 0, edge = 0;
        // Skips the 2 px outline. Error-coloured pixels in the next two rows at the top or bottom
        // count as edge, and anything between them counts as text. With the plate's top at 4, rows
        // 6 and 7 are edge and text starts at row 8.
        for (int y = plate.top() + 2; y <= plate.bottom() - 2; ++y)
            for (int x = plate.left() + 2; x <= plate.right() - 2; ++x)
                if (red(x, y))
                    (y <= plate.top() + 3 || y >= plate.bottom() - 3 ? edge : text) += 1;
        EXPECT_GT(text, 30) << "the reason is written";
        EXPECT_EQ(edge, 0) << "nothing of it is cut at the plate's top or bottom";
    }

    // A tool tip request at the cell's picture, with its global position, as the window system
    // sends it on hover.
    QHelpEvent help(QEvent::ToolTip, w.picture(0, 2), w.viewport()->mapToGlobal(w.picture(0, 2)));
    QApplication::sendEvent(w.viewport(), &help);
    EXPECT_TRUE(eventually([&] { return QToolTip::text().contains(sentence); }, 5)) << QToolTip::text().toStdString();
    // Hides the tip so it does not carry into later tests.
    QToolTip::hideText();
}

// At 100 the sliders' knobs reach past their tracks: the opacity and volume numbers beside them stay clear.
TEST(GridView, AHeaderNumberAtFullStaysClearOfItsKnob) {
    GridWindow w;
    // The header of the first layer in the view model's order, which starts at full opacity and
    // volume.
    const QRect header = w.view->body()->headerRect(*w.model->layers()[0]);
    ASSERT_TRUE(header.isValid());
    const QImage image = w.grab();
    const double ratio = image.devicePixelRatio();
    // Lines 3 and 4, right of the tracks' middles: the knob is drawn in the text colour, the number muted.
    for (int top : {header.y() + 42, header.y() + 58}) {
        // Sentinels: the knob starts at -1, and the number at the header's right edge. When no
        // pixel is found, the first or second check below fails instead of passing by accident.
        int knobRight = -1, numberLeft = header.right();
        for (int y = top; y < top + 14; ++y)
            for (int x = header.x() + 80; x < header.right(); ++x) {
                const QColor colour = image.pixelColor(int(x * ratio), int(y * ratio));
                if (near(colour, Theme::text()))
                    knobRight = std::max(knobRight, x);
                else if (near(colour, Theme::muted()))
                    numberLeft = std::min(numberLeft, x);
            }
        EXPECT_GT(knobRight, 0) << "line at " << top - header.y();
        EXPECT_LT(numberLeft, header.right()) << "line at " << top - header.y();
        // The knob's rightmost text-coloured pixel must lie left of the number's leftmost muted
        // pixel, so the two do not overlap.
        EXPECT_LT(knobRight, numberLeft) << "line at " << top - header.y();
    }
}

TEST(GridView, AWordInTheClocksPlaceIsShownWholeAndTheNameMakesRoom) {
    // A composite on air shows "COMPOSTO" where a clip shows its clock: wider than a clock, it is drawn
    // whole, right of the layer's name, in the programme colour.
    GridWindow w;
    CompositionLayerViewModel &layer = *w.model->layers()[0];
    // Sets the view model's observables directly to stand in for a composite on air, without
    // firing anything in the engine.
    layer.isPlaying.set(true);
    layer.timeText.set("COMPOSTO");
    const QRect header = w.view->body()->headerRect(layer);
    ASSERT_TRUE(header.isValid());
    // Measures the word in a bold 13 pt monospace font, the width the test expects the header to
    // give the word.
    QFont mono("monospace");
    mono.setStyleHint(QFont::Monospace);
    mono.setPointSizeF(13);
    mono.setWeight(QFont::Bold);
    const int wide = QFontMetrics(mono).horizontalAdvance("COMPOSTO");
    ASSERT_TRUE(eventually([&] {
        const QImage image = w.grab();
        const double ratio = image.devicePixelRatio();
        // Sentinels, so that finding no programme-coloured pixel leaves right at -1 and fails.
        int left = header.right(), right = -1;
        for (int y = header.y() + 4; y < header.y() + 20; ++y)
            for (int x = header.x(); x < header.right(); ++x)
                if (near(image.pixelColor(int(x * ratio), int(y * ratio)), Theme::program())) {
                    left = std::min(left, x);
                    right = std::max(right, x);
                }
        // Accepts a span up to 4 px narrower than the measured advance. A truncated word would
        // fall further short than that.
        return right >= 0 && right - left + 1 >= wide - 4;
    })) << "the word is " << wide << " wide";
}

TEST(GridView, TheTabStripAddsAndShowsTabs) {
    GridWindow w;
    auto *strip = w.view->tabStrip();
    QTest::mouseClick(strip, Qt::LeftButton, {}, strip->addRect().center());
    // Adding a tab also shows it, so the grid switches to the new tab's columns.
    ASSERT_TRUE(eventually([&] { return w.model->tabs().size() == 2 && w.model->tabs()[1]->isShown(); }));
    EXPECT_EQ(w.model->columns().size(), 8u) << "a new tab has 8 columns";
    // The eighth column's cell gets a valid rectangle once the view has laid out the new tab.
    EXPECT_TRUE(eventually([&] { return w.view->body()->cellRect(*w.model->layers()[0]->cells()[7]).isValid(); }));
    QTest::mouseClick(strip, Qt::LeftButton, {}, strip->tabRect(0).center());
    // Clicking the first tab brings back its 3 columns.
    EXPECT_TRUE(eventually([&] { return w.model->tabs()[0]->isShown() && w.model->columns().size() == 3; }));
}

TEST(GridView, ACellDragMovesOrCopiesTheCell) {
    GridWindow w;
    auto &m = *w.model;
    // dragData hands back a new QMimeData, which the test owns through the unique_ptr.
    std::unique_ptr<QMimeData> payload(w.view->body()->dragData(*w.cell(0, 0)));
    ASSERT_TRUE(payload);
    std::string text = payload->text().toStdString();
    // 83 characters: 10 for "dorv-cell:", 1 for the inner colon and 72 for the two upper-case ids.
    EXPECT_EQ(text.size(), 83u);
    EXPECT_EQ(text, "dorv-cell:" + w.layerId(0).toUpperString() + ":" + w.columnId(0).toUpperString());
    // An empty cell gives no payload, so a drag never starts from it.
    EXPECT_EQ(w.view->body()->dragData(*w.cell(0, 2)), nullptr) << "an empty cell is not dragged";

    // The clip is put on air first, to check that a move keeps playback.
    ASSERT_EQ(w.engine().triggerCell(w.layerId(0), w.columnId(0), SyncEventCause::operator_), std::nullopt);
    ASSERT_TRUE(eventually([&] { return w.playing(0) == w.columnId(0); }));
    m.refresh();
    // A plain drop with the move action moves the cell: layer 0 still has one cell, now in column
    // 2.
    w.dragAndDrop(payload.get(), 0, 2, Qt::NoModifier, Qt::MoveAction);
    auto layer = w.grid->layers[0];
    ASSERT_EQ(layer->cells.size(), 1u);
    EXPECT_EQ(layer->cells[0]->columnId, w.columnId(2));
    EXPECT_EQ(w.playing(0), w.columnId(2)) << "the clip keeps playing in its new cell";
    // The drop target highlight is cleared once the drop is handled.
    EXPECT_FALSE(w.cell(0, 2)->isDropTarget());

    // Ctrl at the drop copies, with an input of its own.
    std::size_t inputs = w.vm->inputs().items().size();
    std::unique_ptr<QMimeData> again(w.view->body()->dragData(*w.cell(0, 2)));
    // Ctrl held at the drop with the copy action copies cell (0, 2) into column 1.
    w.dragAndDrop(again.get(), 0, 1, Qt::ControlModifier, Qt::CopyAction);
    ASSERT_EQ(layer->cells.size(), 2u);
    EXPECT_EQ(w.vm->inputs().items().size(), inputs + 1);
    EXPECT_NE(CompositionRules::cell(*layer, w.columnId(1))->itemId,
              CompositionRules::cell(*layer, w.columnId(2))->itemId);
}

TEST(GridView, FilesDroppedOnACellLandInNumericOrder) {
    // Four columns leave room for two files dropped at column 2.
    GridWindow w(2, 4);
    auto clip10 = w.dir.file("clip10.mp4");
    auto clip2 = w.dir.file("clip2.mp4");
    std::filesystem::copy_file(colourClip(w.dir.path(), "green", 1), clip10);
    std::filesystem::copy_file(colourClip(w.dir.path(), "green", 1), clip2);
    QMimeData data;
    // Listed with clip10 first. Numeric order puts clip2 first, where plain string order would put
    // clip10 first.
    data.setUrls({QUrl::fromLocalFile(QString::fromStdString(clip10.string())),
                  QUrl::fromLocalFile(QString::fromStdString(clip2.string()))});
    w.dragAndDrop(&data, 1, 2, Qt::NoModifier, Qt::CopyAction);
    // The status counts from one, so layer index 1 and columns 2–3 read as "Camada 2, colunas
    // 3–4".
    EXPECT_EQ(w.status(), "2 arquivo(s) na Camada 2, colunas 3–4");
    auto layer = w.grid->layers[1];
    auto first = CompositionRules::cell(*layer, w.columnId(2));
    ASSERT_TRUE(first);
    auto row = w.vm->inputs().rowOf(first->itemId);
    ASSERT_TRUE(row);
    // Column 2, the drop cell, holds clip2, the lower number.
    EXPECT_EQ(row->model->path, clip2.string());
}

TEST(GridView, MenusShowTheCellAndWriteIt) {
    GridWindow w;
    auto &m = *w.model;
    auto red = w.cell(0, 0);
    // A right click selects the cell and opens its menu.
    QPoint at = w.picture(0, 0);
    // A mouse-reason context menu event at the cell's picture, as a right click delivers it.
    QContextMenuEvent click(QContextMenuEvent::Mouse, at, w.viewport()->mapToGlobal(at));
    QApplication::sendEvent(w.viewport(), &click);
    // The menu opens as the active popup, found through the application rather than through the
    // view.
    ASSERT_TRUE(eventually([&] { return qobject_cast<QMenu *>(QApplication::activePopupWidget()); }));
    auto *shown = qobject_cast<QMenu *>(QApplication::activePopupWidget());
    ASSERT_TRUE(find(shown, "Loop"));
    EXPECT_TRUE(find(shown, "Loop")->isChecked());
    // Closes the popup so it does not take the events of the following steps.
    shown->close();
    // Opening the menu also selected the cell's column in the engine.
    EXPECT_EQ(w.engine().selectedColumnId(), w.columnId(0));
    // Builds the same menu directly, unparented, so its actions can be triggered without a popup.
    std::unique_ptr<QMenu> menu(GridMenus::cell(m, red, nullptr));
    QAction *loop = find(menu.get(), "Loop");
    ASSERT_TRUE(loop);
    EXPECT_TRUE(loop->isChecked());
    int dirty = w.host->dirtyMarks;
    // "Uma vez e congelar" writes playMode "OnceHold" to the grid's cell and marks the project
    // dirty exactly once.
    find(menu.get(), "Uma vez e congelar")->trigger();
    EXPECT_EQ(w.grid->layers[0]->cells[0]->playMode, "OnceHold");
    EXPECT_EQ(w.host->dirtyMarks, dirty + 1);
    // A new menu shows the new mode as checked, so check states are read at build time.
    menu.reset(GridMenus::cell(m, w.cell(0, 0), nullptr));
    EXPECT_TRUE(find(menu.get(), "Uma vez e congelar")->isChecked()) << "built anew at each opening";

    // A locked layer: firing, replacing and removing are off; the rest stays.
    m.toggleLock(m.layers()[1]);
    menu.reset(GridMenus::cell(m, w.cell(0, 0), nullptr));
    for (const char *title : {"Disparar", "Substituir input…", "Remover da célula"})
        EXPECT_FALSE(find(menu.get(), title)->isEnabled()) << title;
    EXPECT_TRUE(find(menu.get(), "Renomear…")->isEnabled());
    // On the locked layer, an empty cell's "Escolher input…" is also off.
    std::unique_ptr<QMenu> empty(GridMenus::cell(m, w.cell(0, 2), nullptr));
    EXPECT_FALSE(find(empty.get(), "Escolher input…")->isEnabled());

    // The layer menu: moves, and the autopilot count clamped to 1–9999.
    std::function<void(const QString &)> answer;
    GridViewHooks hooks;
    // Captures the answer callback instead of showing a dialog, so the test answers synchronously,
    // and more than once.
    hooks.askText = [&](const QString &, const QString &, const QString &, std::function<void(const QString &)> done) {
        answer = std::move(done);
    };
    auto top = m.layers()[0];
    std::unique_ptr<QMenu> layerMenu(GridMenus::layer(m, top, hooks, nullptr));
    // The first layer in the view model's order cannot move up.
    EXPECT_FALSE(find(layerMenu.get(), "Mover ▲")->isEnabled());
    find(layerMenu.get(), "N = 1…")->trigger();
    ASSERT_TRUE(answer);
    // Surrounding spaces are accepted, and 20000 is clamped to 9999. The count lands on
    // grid->layers[1], the grid's entry for m.layers()[0].
    answer(" 20000 ");
    EXPECT_EQ(w.grid->layers[1]->autopilotAfter, 9999);
    // A "0" answer leaves the stored count at 9999 rather than writing 0.
    answer("0");
    EXPECT_EQ(w.grid->layers[1]->autopilotAfter, 9999);
    // Rebuilt because enabled states are fixed when the menu is built.
    layerMenu.reset(GridMenus::layer(m, top, hooks, nullptr));
    find(layerMenu.get(), "Mover ▼")->trigger();
    // Moving down puts that layer at grid index 0, which confirms the reversed order.
    EXPECT_EQ(w.grid->layers[0]->id, top->id);

    // The column menu moves a column.
    auto second = m.columns()[1];
    std::unique_ptr<QMenu> columnMenu(GridMenus::column(m, second, nullptr));
    // With a single tab there is no move-to-tab entry at all.
    EXPECT_EQ(find(columnMenu.get(), "Mover para a aba"), nullptr) << "one tab only";
    find(columnMenu.get(), "Mover ◀")->trigger();
    // Moving column 1 left makes it the grid's first column.
    EXPECT_EQ(w.grid->columns[0]->id, second->id);
}

TEST(GridView, WhileFollowingAMasterClicksDropsAndMenusChangeNothing) {
    GridWindow w;
    auto &m = *w.model;
    m.setClickFires(true);
    // Marks the host as following a master. Every change attempted below must be refused.
    w.host->slave = true;
    // A sentinel status, so any message set by the attempts below would show up.
    w.vm->statusText.set("-");
    int dirty = w.host->dirtyMarks;
    QTest::mouseClick(w.viewport(), Qt::LeftButton, {}, w.picture(0, 0));
    QTest::mouseDClick(w.viewport(), Qt::LeftButton, {}, w.picture(1, 1));
    std::unique_ptr<QMimeData> payload(w.view->body()->dragData(*w.cell(0, 0)));
    w.dragAndDrop(payload.get(), 0, 2, Qt::NoModifier, Qt::MoveAction);
    std::unique_ptr<QMenu> menu(GridMenus::cell(m, w.cell(0, 0), nullptr));
    find(menu.get(), "Uma vez e congelar")->trigger();
    find(menu.get(), "Disparar")->trigger();
    // Drains queued work, so a change posted by any of the attempts would have landed before the
    // checks.
    QCoreApplication::processEvents();
    EXPECT_FALSE(w.playing(0));
    EXPECT_FALSE(w.playing(1));
    EXPECT_EQ(w.grid->layers[0]->cells[0]->columnId, w.columnId(0));
    EXPECT_EQ(w.grid->layers[0]->cells[0]->playMode, std::nullopt);
    // Nothing marked the project dirty, and the status still reads "-".
    EXPECT_EQ(w.host->dirtyMarks, dirty);
    EXPECT_EQ(w.status(), "-");
}

TEST(GridView, TheMainWindowShowsTheGridAndPassesItTheKeys) {
    freshDataFolder();
    // Loads the shortcut keys with no file given, which the key presses below depend on.
    Shortcuts::load(std::nullopt);
    AppSettings settings;
    MainViewModel vm(settings);
    MainWindowController controller(vm, [] {});
    controller.window()->resize(1400, 900);
    controller.window()->show();
    // A new project starts the grid. The main view's list turns into a CompositionGridView, with 3
    // layers and 8 columns.
    controller.router.newProject("Glimora");
    ASSERT_TRUE(controller.gridRunning());
    ASSERT_TRUE(eventually([&] { return dynamic_cast<CompositionGridView *>(controller.view()->list()); }));
    auto *grid = dynamic_cast<CompositionGridView *>(controller.view()->list());
    ASSERT_TRUE(eventually([&] { return grid->grid().layers().size() == 3; }));
    EXPECT_EQ(grid->grid().columns().size(), 8u);
    EXPECT_TRUE(eventually([&] { return grid->isVisible() && grid->height() > 100; }));
    // Keys as the X server delivers them (with their key codes), ShortcutOverride first.
    controller.window()->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(controller.window()));
    controller.view()->setFocus();
    // Sends ShortcutOverride and then KeyPress to the focus widget, falling back to the main view.
    // Both carry the key code given.
    auto press = [&](int key, Qt::KeyboardModifiers mods, quint32 code, const QString &text) {
        QWidget *target = QApplication::focusWidget() ? QApplication::focusWidget() : controller.view();
        QKeyEvent override(QEvent::ShortcutOverride, key, mods, code, 0, 0, text);
        QApplication::sendEvent(target, &override);
        QKeyEvent event(QEvent::KeyPress, key, mods, code, 0, 0, text);
        // The press starts unaccepted, so only a handler that accepts it marks it as handled.
        event.setAccepted(false);
        QApplication::sendEvent(target, &event);
    };
    // The first Right gives a selected column. The second must move that selection one column
    // right.
    press(Qt::Key_Right, Qt::NoModifier, 114, {});
    ASSERT_TRUE(eventually([&] { return vm.composition->selectedColumnId().has_value(); }));
    auto model = vm.composition->model();
    int first = CompositionRules::columnIndex(*model, *vm.composition->selectedColumnId());
    press(Qt::Key_Right, Qt::NoModifier, 114, {});
    EXPECT_EQ(CompositionRules::columnIndex(*model, *vm.composition->selectedColumnId()), first + 1);
    vm.statusText.set("-");
    // Shift with the "@" text and key is how Shift+2 arrives on this layout. It fires
    // model->columns[1].
    press(Qt::Key_At, Qt::ShiftModifier, 11, "@");
    EXPECT_TRUE(eventually([&] { return vm.composition->currentColumnId() == model->columns[1]->id; }))
        << "Shift+2 fires column 2";
    vm.statusText.set("-");
    // The command runs, but with 8 columns column 9 does not exist, and the status says so.
    EXPECT_TRUE(controller.run("CompositionColumn9"));
    EXPECT_EQ(vm.statusText(), "A coluna 9 não existe.");
    // Shuts the view model down before the controller and settings go out of scope.
    vm.shutdown(nullptr);
}

TEST(GridDecks, TheMonitorHeaderCarriesTheLoadWarningWhileTheGridRuns) {
    GridProject g;
    auto hooks = std::make_shared<DeckHooks>();
    CompositionDecksRow row(deckParts(*g.vm), *g.model, hooks);
    row.resize(1400, 300);
    row.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&row));
    DeckHeader *header = row.monitorDeck()->header();
    // Cells with the default media raise no load warning.
    EXPECT_EQ(header->badge(), nullptr) << "light cells warn of nothing";
    // Both cells play media that is heavy to decode.
    for (const auto &item : g.vm->project()->items) {
        item->codec = "mpeg4";
        item->width = 320;
        item->height = 180;
    }
    // Binds the grid again, so the engine reassesses the load with the changed items.
    g.engine().bind(g.grid, false);
    const QString expected = QString::fromStdString(CompositionText::loadHeavyCells(2));
    ASSERT_TRUE(eventually([&] { return header->badge() != nullptr; }));
    // The badge prefixes "⚠ " to the engine's own wording for two heavy cells. Its plain text
    // format keeps the wording from being read as rich text.
    EXPECT_EQ(header->badge()->text(), "⚠ " + expected);
    EXPECT_EQ(header->badge()->textFormat(), Qt::PlainText);
    EXPECT_EQ(row.selectedDeck()->header()->badge(), nullptr) << "only the monitor deck warns";

    // A disabled grid, bound again, clears the warning.
    g.grid->enabled = false;
    g.engine().bind(g.grid, true);
    EXPECT_TRUE(eventually([&] { return header->badge() == nullptr; })) << "a grid turned off warns of nothing";
}

TEST(GridDecks, TheDecksFollowTheDeckSettingsTheRecorderAndTheCanvas) {
    GridProject g;
    bool recording = false;
    Signal<> recordingChanged;
    auto hooks = std::make_shared<DeckHooks>();
    // The hooks stand in for the recorder. The band asks isRecording and is told of changes
    // through recordingChanged.
    hooks->isRecording = [&] { return recording; };
    hooks->watchRecording = [&](std::function<void()> fn) { return recordingChanged.add(std::move(fn)); };
    CompositionDecksRow row(deckParts(*g.vm), *g.model, hooks);
    row.resize(1400, 300);
    row.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&row));
    ShowSettings &show = g.vm->document().show;
    // The bars are taken as the parent widgets of the deck's info label and on-air line.
    QWidget *selectedBar = row.selectedDeck()->info()->parentWidget();
    QWidget *monitorBar = row.monitorDeck()->onAirLine()->parentWidget();
    NotRecordingBand *band = row.monitorDeck()->band();
    // Deck bars are on by default, so all three start visible.
    ASSERT_TRUE(show.showDeckBars());
    EXPECT_FALSE(selectedBar->isHidden());
    EXPECT_FALSE(monitorBar->isHidden());
    EXPECT_FALSE(band->isHidden());

    show.toggleDeckBars();
    EXPECT_TRUE(selectedBar->isHidden());
    EXPECT_TRUE(monitorBar->isHidden());
    recording = true;
    recordingChanged.emit();
    // While recording the band hides, whatever the deck bar setting.
    EXPECT_TRUE(band->isHidden()) << "nothing to warn of while recording";
    recording = false;
    recordingChanged.emit();
    EXPECT_FALSE(band->isHidden());
    show.showRecordWarning.set(false);
    // Turning the record warning off hides the band even when not recording.
    EXPECT_TRUE(band->isHidden());

    // A very wide canvas gives the monitor three shares instead of two.
    const int shares = 1400 - row.masterPanel()->width() - 12;
    EXPECT_EQ(row.selectedDeck()->width(), shares / 3);
    // A canvas three times wider than tall gives four shares, so at 1238 the selected deck narrows
    // to 309.
    g.vm->document().canvasWidth.set(g.vm->document().canvasHeight() * 3);
    EXPECT_EQ(row.selectedDeck()->width(), shares / 4);
}

TEST(GridDecks, MasterPanelFiresAndTheFaderDimsAndReturnsTo100) {
    GridProject g;
    auto hooks = std::make_shared<DeckHooks>();
    CompositionDecksRow row(deckParts(*g.vm), *g.model, hooks);
    row.resize(1400, 300);
    row.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&row));
    // The monitor deck takes two shares of what the master panel leaves; the panel is at least 150 wide,
    // and wider where its labels ask for it.
    EXPECT_GE(row.masterPanel()->width(), 150);
    EXPECT_EQ(row.selectedDeck()->width(), (1400 - row.masterPanel()->width() - 12) / 3);
    EXPECT_EQ(row.selectedDeck()->overlay()->text(), "Selecione uma célula da grade");
    // Every transport button fits inside the panel with its whole label.
    for (QWidget *button : std::initializer_list<QWidget *>{
             row.masterPanel()->previousColumn(), row.masterPanel()->nextColumn(), row.masterPanel()->fireCell(),
             row.masterPanel()->fireColumn(), row.masterPanel()->ejectAll()}) {
        const QRect inPanel(button->mapTo(row.masterPanel(), QPoint(0, 0)), button->size());
        EXPECT_TRUE(row.masterPanel()->rect().contains(inPanel))
            << inPanel.x() << "," << inPanel.y() << " " << inPanel.width() << "×" << inPanel.height();
        // fireCell's label is read through its own fittedLabel, while the other buttons are read
        // through DVButton.
        const FittedLabel label = row.masterPanel()->fireCell() == button
                                      ? row.masterPanel()->fireCell()->fittedLabel()
                                      : static_cast<DVButton *>(button)->fittedLabel();
        EXPECT_TRUE(label.whole) << label.text.toStdString();
    }

    // Selects the cell through the engine, so the decks see the selection as the grid sees it.
    ASSERT_EQ(g.engine().select(g.layerId(0), g.columnId(0)), std::nullopt);
    ASSERT_TRUE(eventually([&] { return g.model->selectedCell() == g.cell(0, 0); }));
    EXPECT_TRUE(row.selectedDeck()->clipButton()->isEnabled());
    // The selected deck's info line names the cell's play mode, Loop by default.
    EXPECT_TRUE(row.selectedDeck()->info()->text().contains("Loop"));
    QTest::mouseClick(row.masterPanel()->fireCell(), Qt::LeftButton);
    EXPECT_TRUE(eventually([&] { return g.playing(0) == g.columnId(0); }));
    // Once the cell plays, the monitor deck's headline takes the cell's display name and its empty
    // text hides.
    EXPECT_TRUE(eventually([&] {
        return row.monitorDeck()->headlineName()->text() == QString::fromStdString(g.cell(0, 0)->displayName());
    }));
    EXPECT_FALSE(row.monitorDeck()->emptyText()->isVisible());

    auto *fader = row.masterPanel()->fader();
    // A master of 40 shows as "40" and stores 0.4 in the grid. The fader label takes the programme
    // colour while the master is below full.
    g.model->setMaster(40, true);
    EXPECT_EQ(fader->value()->text(), "40");
    EXPECT_EQ(fader->label()->palette().color(QPalette::WindowText), Theme::program());
    EXPECT_DOUBLE_EQ(g.grid->master, 0.4);
    QTest::mouseClick(fader->label(), Qt::LeftButton);
    // The second click comes 0.2 s later on the project's clock. The two clicks bring the master
    // back to 100 and the label back to the text colour.
    g.now += 0.2;
    QTest::mouseClick(fader->label(), Qt::LeftButton);
    EXPECT_EQ(g.model->master(), 100);
    EXPECT_EQ(fader->label()->palette().color(QPalette::WindowText), Theme::text());
}
