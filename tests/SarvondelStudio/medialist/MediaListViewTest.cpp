/*
 * Widget tests for the media list and its input views, driven through a FakeListActions that
 * records every call and holds the list, lock and mode flags that the views read. The ListFixture
 * builds a shown MediaListView over three colour inputs ("um", "dois", "tres"). It checks file
 * drops, drag reordering, clicks, the tile grid and scrolling to the selection. The free-standing
 * tests build RowView, TileView, ThumbnailBox, badges, menus and ItemControls around a shared
 * MediaItemViewModel. They then change the model and read back labels, colours, paint counts or
 * recorded calls.
 */
#include "SarvondelStudio/medialist/views/MediaListView.h"

#include "../foundation/TestDataHome.h"
#include "../render/LayerSourceFakes.h"
#include "DorvCore/model/MediaItem.h"
#include "DropEvents.h"
#include "FakeListActions.h"
#include "SarvondelStudio/foundation/UiClock.h"
#include "SarvondelStudio/foundation/widgets/DVButton.h"
#include "SarvondelStudio/foundation/widgets/Theme.h"
#include "SarvondelStudio/medialist/views/ElidedLabel.h"
#include "SarvondelStudio/medialist/views/InputBadges.h"
#include "SarvondelStudio/medialist/views/InputLiveViews.h"
#include "SarvondelStudio/medialist/views/InputMenus.h"
#include "SarvondelStudio/medialist/views/InputRowTile.h"
#include "SarvondelStudio/render/CompositeRenderer.h"
#include "SarvondelStudio/render/LayerRuntime.h"
#include "core/CoreWait.h"
#include "core/MediaMaker.h"
#include "core/TempDir.h"

#include <QDropEvent>
#include <QLabel>
#include <QMimeData>
#include <QScrollArea>
#include <QTest>
#include <gtest/gtest.h>

#include <memory>

namespace dorv {
namespace {

using test::FakeListActions;

// The views have no meta-object of their own, so findChildren cannot tell them apart: cast each widget.
template <typename T> QList<T *> viewsIn(QWidget &root) {
    // Walks every descendant widget, not only direct children, and keeps those whose dynamic type
    // is T or derives from it.
    QList<T *> found;
    for (QWidget *w : root.findChildren<QWidget *>())
        if (auto *view = dynamic_cast<T *>(w))
            found << view;
    return found;
}

// Every input these tests build this way shares one colour, so names are the only thing that tells
// them apart in assertions.
std::shared_ptr<MediaItemViewModel> colourInput(const std::string &name) {
    return std::make_shared<MediaItemViewModel>(MediaItem::fromSolidColor("#336699", name));
}

using test::drop;

// Paths starting with "http" stay as web URLs and the rest become local-file URLs, so a drop can
// mix both kinds. The caller owns the returned object.
QMimeData *files(const QStringList &paths) {
    auto *data = new QMimeData();
    QList<QUrl> urls;
    for (const QString &path : paths)
        urls << (path.startsWith("http") ? QUrl(path) : QUrl::fromLocalFile(path));
    data->setUrls(urls);
    return data;
}

struct ListFixture : ::testing::Test {
    FakeListActions actions;
    std::unique_ptr<MediaListView> list;
    void SetUp() override {
        // The order of these three names is the baseline that the reorder test's expected lists
        // are compared against.
        for (const char *name : {"um", "dois", "tres"})
            actions.list.push_back(colourInput(name));
        list = std::make_unique<MediaListView>(actions);
        list->resize(1100, 500);
        list->show();
        // Later mouse clicks and geometry reads need a real, laid-out window, so setup fails the
        // test if it never appears.
        ASSERT_TRUE(QTest::qWaitForWindowExposed(list.get()));
    }
    // Reads the names in the order the view currently shows its cells, which may differ from
    // actions.list after a drag.
    std::vector<std::string> names() const {
        std::vector<std::string> out;
        for (auto *cell : list->cells())
            out.push_back(cell->item()->name());
        return out;
    }
};

TEST_F(ListFixture, DroppedFilesAreSortedAsTheFileManagerDoesAndAddedUnlessLocked) {
    // The web URL must not be added, and the two "b" files are ordered by number, not character by
    // character: b2 comes before b10.
    std::unique_ptr<QMimeData> data(files({"/m/b10.mp4", "/m/b2.mp4", "/m/a.mov", "http://host/x.mp4"}));
    EXPECT_TRUE(drop(list.get(), data.get()));
    ASSERT_EQ(actions.added.size(), 1u);
    EXPECT_EQ(actions.added[0], (std::vector<std::string>{"/m/a.mov", "/m/b2.mp4", "/m/b10.mp4"}));

    // Once locked, a drop is refused and the earlier added list is left as it was.
    actions.locked = true;
    std::unique_ptr<QMimeData> again(files({"/m/c.mp4"}));
    EXPECT_FALSE(drop(list.get(), again.get()));
    EXPECT_EQ(actions.added.size(), 1u);
}

TEST_F(ListFixture, AProjectFileAmongTheDropIsOpenedAloneAfterTheSaveQuestion) {
    struct Case {
        bool answer;
        std::vector<std::string> calls;
    };
    // Of the two project files, "Show 2.DORV" comes before "show 10.dorv" in a case-insensitive
    // numeric order, so it is the one opened. When the discard question is answered no, nothing is
    // opened.
    for (const Case &c : {Case{true, {"confirmDiscard", "open:/m/Show 2.DORV"}}, Case{false, {"confirmDiscard"}}}) {
        actions.calls.clear();
        actions.discardAnswer = c.answer;
        std::unique_ptr<QMimeData> data(files({"/m/z.mp4", "/m/show 10.dorv", "/m/Show 2.DORV", "/m/a.mp4"}));
        drop(list.get(), data.get());
        EXPECT_EQ(actions.calls, c.calls);
        // The media files in the same drop are never added, whichever way the question is
        // answered.
        EXPECT_TRUE(actions.added.empty());
    }
}

TEST_F(ListFixture, DraggingAnInputOntoAnotherMovesItThere) {
    auto cells = list->cells();
    ASSERT_EQ(cells.size(), 3u);
    auto text = [](const MediaListCell *cell) {
        auto *data = new QMimeData();
        data->setText(MediaListView::dragText(*cell->item()));
        return std::unique_ptr<QMimeData>(data);
    };
    // The drag payload is the item's id as an upper-case string.
    EXPECT_EQ(MediaListView::dragText(*cells[2]->item()).toStdString(), cells[2]->item()->id().toUpperString());
    auto third = text(cells[2]);
    // Dropping "tres" on the first cell puts it in that cell's place and shifts the others down.
    EXPECT_TRUE(drop(cells[0], third.get()));
    // Events are processed before the order is read, so any queued update of the cells has landed.
    QCoreApplication::processEvents();
    EXPECT_EQ(names(), (std::vector<std::string>{"tres", "um", "dois"}));
    EXPECT_EQ(list->dropTarget(), std::nullopt);

    // Lower-case ids are taken too; garbage and unknown ids are refused and change nothing.
    auto *lower = new QMimeData();
    // After the move, cell 0 is "tres". Dropping its lower-case id on the "dois" cell moves it
    // back to the end.
    lower->setText(QString::fromStdString(list->cells()[0]->item()->id().toString()));
    std::unique_ptr<QMimeData> lowerData(lower);
    EXPECT_TRUE(drop(list->cells()[2], lowerData.get()));
    QCoreApplication::processEvents();
    EXPECT_EQ(names(), (std::vector<std::string>{"um", "dois", "tres"}));
    // An empty text, plain words and a well-formed id that matches no input are each refused and
    // leave no drop target behind.
    for (QString bad : {QString(), QString("not an id"), QString::fromStdString(Uuid::random().toUpperString())}) {
        auto *data = new QMimeData();
        data->setText(bad);
        std::unique_ptr<QMimeData> owned(data);
        EXPECT_FALSE(drop(list->cells()[1], owned.get()));
        EXPECT_EQ(list->dropTarget(), std::nullopt);
    }
    EXPECT_EQ(names(), (std::vector<std::string>{"um", "dois", "tres"}));
}

TEST_F(ListFixture, ClicksSelectThenPreviewAndADoubleClickRunsTheClickFirst) {
    auto cell = list->cells()[1];
    // The first click on an unselected cell only selects it. A second click on the now-selected
    // cell sends it to preview.
    QTest::mouseClick(cell, Qt::LeftButton, {}, QPoint(300, 20));
    EXPECT_EQ(actions.selected, cell->item());
    EXPECT_TRUE(actions.calls.empty());
    QTest::mouseClick(cell, Qt::LeftButton, {}, QPoint(300, 20));
    EXPECT_EQ(actions.calls, (std::vector<std::string>{"preview:dois"}));

    actions.calls.clear();
    auto other = list->cells()[2];
    // The selection is checked before the last call, so the double click's first click has already
    // selected "tres" before the direct take.
    QTest::mouseDClick(other, Qt::LeftButton, {}, QPoint(300, 20));
    EXPECT_EQ(actions.selected, other->item());
    ASSERT_FALSE(actions.calls.empty());
    EXPECT_EQ(actions.calls.back(), "directTake:tres");
}

TEST_F(ListFixture, EmptyListShowsOnlyTheHintAndTilesFitColumnsOf200) {
    actions.list.clear();
    // With the list emptied, the hint label must be among the visible children.
    actions.itemsChanged.emit();
    auto hints = list->findChildren<QLabel *>();
    bool hintShown = std::any_of(hints.begin(), hints.end(), [](QLabel *label) {
        return label->isVisible() && label->text() == QString::fromUtf8(MediaListView::emptyHint);
    });
    EXPECT_TRUE(hintShown);

    for (int i = 0; i < 5; ++i)
        actions.list.push_back(colourInput("t" + std::to_string(i)));
    actions.tiles = true;
    actions.modeChanged.emit();
    // The labels were collected while the list was empty. If none were found there is nothing to
    // hide, so the check passes trivially.
    EXPECT_FALSE(hints.isEmpty() ? false : std::any_of(hints.begin(), hints.end(), [](QLabel *l) {
        return l->isVisible() && l->text() == QString::fromUtf8(MediaListView::emptyHint);
    }));
    struct Case {
        int width, columns;
    };
    // The tile grid lays out 200-pixel tiles with 12 pixels between them, so each column costs
    // 212. For example, an inner width of 412 gives (412 + 12) / 212 = 2 columns, and 411 gives
    // 423 / 212 = 1.
    for (Case c : {Case{412 + 12 + 2 + 20, 2}, Case{405 + 2, 1}, Case{1100, 5}}) {
        list->resize(c.width, 500);
        QCoreApplication::processEvents();
        // The viewport width is read back rather than derived from the window width, because
        // frames and scroll bars take their own share.
        int inner = list->scrollArea()->viewport()->width() - 12;
        EXPECT_EQ(list->tileColumns(), std::max(1, (inner + 12) / 212)) << c.width;
        if (inner >= 412)
            EXPECT_GE(list->tileColumns(), 2);
        else
            EXPECT_EQ(list->tileColumns(), 1);
    }
    // Tiles keep a fixed width whatever the column count, so the leftover width is not stretched
    // into them.
    for (auto *cell : list->cells())
        EXPECT_EQ(cell->width(), 200);
}

TEST_F(ListFixture, ANewSelectionOutOfViewIsScrolledIntoView) {
    for (int i = 0; i < 40; ++i)
        actions.list.push_back(colourInput("extra" + std::to_string(i)));
    actions.itemsChanged.emit();
    // Forty-three rows in a 300-pixel-high window push the last cell below the visible viewport.
    list->resize(1100, 300);
    QCoreApplication::processEvents();
    auto *last = list->cells().back();
    auto visible = [&] {
        QRect shown(QPoint(0, 0), list->scrollArea()->viewport()->size());
        // The cell's rectangle is mapped into viewport coordinates, so it only counts as visible
        // once it lies wholly inside the shown area.
        QRect cell(last->mapTo(list->scrollArea()->viewport(), QPoint(0, 0)), last->size());
        return shown.contains(cell);
    };
    ASSERT_FALSE(visible());
    actions.setSelectedItem(last->item());
    // Scrolling may happen after the selection signal, so the test waits rather than checking at
    // once.
    EXPECT_TRUE(test::waitFor(visible, 5));
}

TEST(InputViewsTest, RowsAndTilesShowTallyBadgesAndTheMissingFile) {
    FakeListActions actions;
    auto missing = std::make_shared<MediaItemViewModel>(MediaItem::fromFile("/sumiu/clip.mp4"));
    missing->setError("Erro de leitura");
    RowView row(missing, actions);
    auto texts = [](QWidget &w) {
        QStringList out;
        for (auto *label : w.findChildren<QLabel *>())
            out << label->text();
        return out;
    };
    EXPECT_TRUE(texts(row).contains(QString::fromUtf8("ARQUIVO NÃO ENCONTRADO")));
    // The row shows the error text in lower case.
    EXPECT_TRUE(texts(row).contains("erro de leitura"));

    missing->setIsPreview(true);
    missing->setIsProgram(true);
    QCoreApplication::processEvents();
    auto badges = viewsIn<StateBadges>(row);
    ASSERT_FALSE(badges.isEmpty());
    // Preview is listed before program when both are set.
    EXPECT_EQ(badges[0]->texts(), (QStringList{"PVW", "PGM"}));
    auto stripes = viewsIn<TallyStripe>(row);
    ASSERT_FALSE(stripes.isEmpty());
    // The stripe takes the program colour when the input is on both preview and program.
    EXPECT_EQ(stripes[0]->colour(), Theme::program());

    // Minimised: no path, missing text or controls.
    missing->toggleCollapse();
    QCoreApplication::processEvents();
    EXPECT_FALSE(texts(row).contains(QString::fromUtf8("ARQUIVO NÃO ENCONTRADO")));
    EXPECT_TRUE(viewsIn<ItemControls>(row).isEmpty());
    missing->toggleCollapse();

    TileView tile(missing, actions);
    struct Case {
        bool overlay, program, preview;
        QColor outline;
    };
    // The outline colour is chosen by precedence: overlay's warning colour beats program, program
    // beats preview, and with none of them set it is transparent.
    for (Case c : {Case{true, true, false, Theme::warn()}, Case{false, true, true, Theme::program()},
                   Case{false, false, true, Theme::preview()}, Case{false, false, false, Qt::transparent}}) {
        missing->setIsOverlay(c.overlay);
        missing->setIsProgram(c.program);
        missing->setIsPreview(c.preview);
        EXPECT_EQ(tile.tallyColour(), c.outline);
    }
}

// A broken input's reason in its row and its tile: the short form, whole on its lines, and the sentence in
// the tool tip.
TEST(InputViewsTest, ABrokenInputShowsItsReasonInShortWithTheSentenceInTheToolTip) {
    FakeListActions actions;
    test::TempDir dir;
    // A real file that cannot be decoded, so the input is not counted as missing and its error
    // reason is what shows.
    const std::string path = dir.write("quebrado.mp4", "isto não é um vídeo\n").string();
    struct Case {
        std::string sentence;
        QString brief;
    };
    // Each full error sentence must map to a short form. The third maps to a phrase that is not a
    // substring of the sentence.
    const Case cases[] = {
        {"FFmpeg não conseguiu abrir o arquivo: dados inválidos (o arquivo está danificado ou não é de mídia).",
         "dados inválidos"},
        {"FFmpeg não conseguiu abrir o arquivo: é uma pasta, não um arquivo.", "é uma pasta"},
        {"Não foi possível abrir a fonte: o arquivo acaba antes do esperado.", "arquivo incompleto"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.sentence);
        auto input = std::make_shared<MediaItemViewModel>(MediaItem::fromFile(path));
        input->setError(c.sentence);
        RowView row(input, actions);
        // A wide row, so the short form has room and any wrapping or clipping comes from the label
        // itself.
        row.resize(1300, row.sizeHint().height());
        TileView tile(input, actions);
        for (QWidget *view : {static_cast<QWidget *>(&row), static_cast<QWidget *>(&tile)}) {
            view->show();
            ASSERT_TRUE(QTest::qWaitForWindowExposed(view));
            QLabel *shown = nullptr;
            for (auto *label : view->findChildren<QLabel *>())
                if (label->text() == c.brief)
                    shown = label;
            ASSERT_NE(shown, nullptr);
            EXPECT_EQ(shown->toolTip(), QString::fromStdString(c.sentence));
            // Word-wrapped layout of the short form must fit inside the label's content box in
            // both width and height, so no word is cut off.
            const QRect needed = shown->fontMetrics().boundingRect(shown->contentsRect(), Qt::TextWordWrap, c.brief);
            EXPECT_LE(needed.width(), shown->contentsRect().width());
            EXPECT_LE(needed.height(), shown->contentsRect().height());
            view->hide();
        }
    }
}

// A name of a megabyte (a project file may hold one): a row and a tile are built and painted in about the
// time a short name takes, and show the name's head.
TEST(InputViewsTest, AVeryLongNameCostsARowOrATileWhatAShortOneDoes) {
    FakeListActions actions;
    auto input = std::make_shared<MediaItemViewModel>(MediaItem::fromFile("/sumiu/clip.mp4"));
    auto cost = [&] {
        // The same input is built and grabbed three times per run so that one slow frame does not
        // dominate the measurement.
        return test::secondsLessCoreWait([&] {
            for (int i = 0; i < 3; ++i) {
                RowView row(input, actions);
                row.resize(1300, row.sizeHint().height());
                row.grab();
                TileView tile(input, actions);
                tile.grab();
            }
        });
    };
    input->setName("Abertura");
    const double shortName = cost();
    // A name of 1 << 20 = 1,048,576 characters.
    input->setName(std::string(1 << 20, 'W'));
    const double longName = cost();
    // The long name may cost up to ten times the short one plus a tenth of a second, which leaves
    // room for timing noise on a fast short run.
    EXPECT_LT(longName, shortName * 10 + 0.1) << longName << " s, with a short name " << shortName << " s";
    RowView row(input, actions);
    row.resize(1300, row.sizeHint().height());
    row.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&row));
    int names = 0;
    // Exactly one elided label must hold the full name. It shows fewer than 400 characters ending
    // in an ellipsis, and its tool tip is capped at 1001 characters.
    for (auto *label : row.findChildren<ElidedLabel *>())
        if (label->text().size() == 1 << 20) {
            ++names;
            EXPECT_TRUE(label->shownText().endsWith(QChar(0x2026)));
            EXPECT_LT(label->shownText().size(), 400);
            EXPECT_LE(label->toolTip().size(), 1001);
        }
    EXPECT_EQ(names, 1);
}

TEST(InputViewsTest, PictureBoxShowsLiveThenStillThenKindAndCoversTheBox) {
    auto vm = std::make_shared<MediaItemViewModel>(MediaItem::fromCapture("fmt://v4l2?device=/dev/video0", "Cam"));
    ThumbnailBox box(vm, 96, 54);
    // The box is 96 by 54, so (48, 27) is its centre and (2, 27) sits at the middle of its left
    // edge.
    auto centre = [&] { return box.grab().toImage().pixelColor(48, 27); };
    auto corner = [&] { return box.grab().toImage().pixelColor(2, 27); };
    // No picture: the kind text on the tile background.
    EXPECT_EQ(corner(), Theme::tileBack());
    // A 4:1 still in a 16:9 box is scaled to fill the height. The top-centre pixel (48, 2) is
    // therefore green, not a letterbox bar.
    QImage still(40, 10, QImage::Format_RGB32); // wider than the box: cropped left and right, never letterboxed
    still.fill(Qt::green);
    vm->setThumbnail(still);
    EXPECT_EQ(centre(), QColor(Qt::green));
    EXPECT_EQ(box.grab().toImage().pixelColor(48, 2), QColor(Qt::green));
    QImage live(16, 9, QImage::Format_RGB32);
    live.fill(Qt::blue);
    // A live frame takes priority over the still.
    vm->setLiveThumbnail(live);
    EXPECT_EQ(centre(), QColor(Qt::blue));
    // Clearing the live frame with a null image falls back to the still, not to the kind text.
    vm->setLiveThumbnail(QImage());
    EXPECT_EQ(centre(), QColor(Qt::green));
}

TEST(InputViewsTest, BadgeTextsAndFormatMatch) {
    auto vm = std::make_shared<MediaItemViewModel>(MediaItem::fromSolidColor("#000000"));
    QWidget parent;
    auto *badges = new StateBadges(vm, &parent);
    vm->setConversionText("Convertendo 10%");
    vm->setSyncBadge("copiando");
    vm->setSyncBadgeStyle(SyncBadgeStyle::warning);
    vm->setIsOverlay(true);
    // Overlay comes first, then the conversion text, then the sync badge.
    EXPECT_EQ(badges->texts(), (QStringList{"OVL", "Convertendo 10%", "copiando"}));

    struct Case {
        VideoFormat input, program;
        const char *text;
        QColor colour;
    };
    // A tick with the preview colour means the input format matches the programme format. A swap
    // arrow with the warning colour means it does not. 29.97 counts as equal to 30000/1001 but not
    // to 30. A 1440-wide picture is written as its full size rather than as "1080p". Rates use a
    // decimal comma.
    const Case cases[] = {
        {{1920, 1080, 25}, {1920, 1080, 25}, "✓ 1080p25", Theme::preview()},
        {{1440, 1080, 29.97}, {1920, 1080, 25}, "⇄ 1440x1080 29,97", Theme::warn()},
        {{1920, 1080, 29.97}, {1920, 1080, 30}, "⇄ 1080p29,97", Theme::warn()},
        {{1920, 1080, 29.97}, {1920, 1080, 30000.0 / 1001}, "✓ 1080p29,97", Theme::preview()},
    };
    for (const auto &c : cases) {
        FormatBadge badge(c.input, c.program);
        EXPECT_EQ(badge.text(), QString::fromUtf8(c.text));
        EXPECT_EQ(badge.colour(), c.colour);
        EXPECT_FALSE(badge.toolTip().isEmpty());
    }
    EXPECT_TRUE(CodecText::tip(CodecRating::ok).contains("deste computador"));
    EXPECT_TRUE(CodecText::tip(CodecRating::none).isEmpty());
}

TEST(InputViewsTest, LiveValuesRepaintOnlyTheirOwnViewsAndTheMeterNeedsAMarkedSoundLayer) {
    test::TempDir dir;
    test::MediaMaker::VideoSpec spec;
    spec.withAudio = true;
    auto path = test::MediaMaker::makeVideo(dir.path(), "som", spec);
    auto vm = std::make_shared<MediaItemViewModel>(MediaItem::fromFile(path.string()));
    // There is no meter before a runtime exists, because the meter depends on the runtime's
    // layers.
    EXPECT_FALSE(showsAudioMeter(*vm));
    vm->ensureRuntime(false);
    ASSERT_TRUE(test::waitFor([&] { return showsAudioMeter(*vm); }, 10));
    // The meter appears only while the layer is marked as the sound source. The flag is restored
    // before the row is built.
    vm->runtime()->layers()[0]->definition->set(&LayerData::isAudioSource, false);
    EXPECT_FALSE(showsAudioMeter(*vm));
    vm->runtime()->layers()[0]->definition->set(&LayerData::isAudioSource, true);

    FakeListActions actions;
    RowView row(vm, actions);
    // The row's width and height are set by hand so it is laid out before the live child views are
    // counted.
    row.resize(1200, 68);
    row.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&row));
    QCoreApplication::processEvents();
    auto meters = viewsIn<LiveVuMeter>(row);
    auto texts = viewsIn<LiveText>(row);
    ASSERT_EQ(meters.size(), 1);
    ASSERT_EQ(texts.size(), 1);
    auto *content = viewsIn<ThumbnailBox>(row).value(0);
    // Paint counts are taken as a baseline, and the later checks only ask whether they grew.
    int meterPaints = meters[0]->paints(), textPaints = texts[0]->paints();

    vm->setRemainingText("-00:42");
    vm->setPeak(0.5f);
    // Live values reach their views on the shared clock's tick, so the tick is needed before the
    // repaint can be observed.
    UiClock::shared().tick();
    ASSERT_TRUE(test::waitFor([&] { return texts[0]->paints() > textPaints && meters[0]->paints() > meterPaints; }, 5));
    EXPECT_EQ(texts[0]->shown(), "-00:42");
    EXPECT_EQ(meters[0]->level(), 0.5f);
    // The row was not rebuilt for them: the same child views are still there.
    EXPECT_EQ(viewsIn<ThumbnailBox>(row).value(0), content);
    // An unchanged value repaints nothing.
    QCoreApplication::processEvents();
    // A fresh baseline is taken after pending events, so only repaints caused by the second tick
    // are counted.
    textPaints = texts[0]->paints();
    UiClock::shared().tick();
    QCoreApplication::processEvents();
    EXPECT_EQ(texts[0]->paints(), textPaints);
    // Drops the runtime that ensureRuntime created at the start of the test.
    vm->resetRuntime(false);
}

TEST(InputMenusTest, ItemMenuOffersConversionOnlyForConvertibleFilesAndCollapseAllMarksDirty) {
    test::TempDir dir;
    FakeListActions actions;
    // The file needs only to exist; its size, rate and codec are set by hand so that conversion is
    // offered.
    auto file = MediaItem::fromFile(dir.write("clip.mov", "x").string());
    file->width = 1920;
    file->height = 1080;
    file->fps = 25;
    file->codec = "prores";
    auto vm = std::make_shared<MediaItemViewModel>(file);
    actions.list = {vm, colourInput("cor")};
    auto titles = [](QMenu &menu) {
        QStringList out;
        for (auto *action : menu.actions())
            out << (action->isSeparator() ? QString("--") : action->text());
        return out;
    };
    {
        ItemContextMenu menu(vm, actions);
        // Separators are written as "--" by the titles helper, so this list fixes both the entries
        // and their grouping.
        QStringList expected{QString::fromUtf8("Mandar para PREVIEW"),
                             QString::fromUtf8("Direto pro ar (TAKE)"),
                             "--",
                             QString::fromUtf8("Editar clipe / composto…"),
                             QString::fromUtf8("Ajustar tamanho / crop…"),
                             QString::fromUtf8("Converter para o formato do projeto…"),
                             QString::fromUtf8("Criar imagem deste quadro"),
                             QString::fromUtf8("Renomear…"),
                             QString::fromUtf8("Minimizar / expandir"),
                             QString::fromUtf8("Minimizar todos"),
                             QString::fromUtf8("Expandir todos"),
                             "--",
                             QString::fromUtf8("Mover para cima"),
                             QString::fromUtf8("Mover para baixo"),
                             "--",
                             QString::fromUtf8("Remover da lista")};
        EXPECT_EQ(titles(menu), expected);
        // TAKE: selects, loads PREVIEW, takes.
        menu.actions()[1]->trigger();
        EXPECT_EQ(actions.selected, vm);
        EXPECT_EQ(actions.calls, (std::vector<std::string>{"loadPreview:clip", "take"}));
    }
    // While a conversion is running, the menu offers cancelling it.
    vm->setConversionText("Convertendo 5%");
    {
        ItemContextMenu menu(vm, actions);
        EXPECT_TRUE(titles(menu).contains(QString::fromUtf8("Cancelar conversão")));
    }
    {
        // The colour input is offered neither converting nor cancelling.
        ItemContextMenu menu(actions.list[1], actions);
        EXPECT_FALSE(titles(menu).contains(QString::fromUtf8("Converter para o formato do projeto…")));
        EXPECT_FALSE(titles(menu).contains(QString::fromUtf8("Cancelar conversão")));
    }
    for (auto &item : actions.list)
        item->setIsCollapsed(true);
    ListContextMenu listMenu(actions);
    // Every item is already collapsed, yet the dirty count is 1 after this trigger.
    listMenu.actions()[1]->trigger(); // "Minimizar todos", nothing to change
    EXPECT_EQ(actions.dirty, 1);
    listMenu.actions()[2]->trigger();
    EXPECT_FALSE(vm->isCollapsed());
    // Expanding reaches the underlying MediaItem's collapsed field as well as the view model.
    EXPECT_FALSE(file->collapsed);
}

TEST(InputMenusTest, PlayGoesToTheDeckWhenItHandlesItElseToTheInput) {
    FakeListActions actions;
    auto vm = colourInput("cor");
    vm->ensureRuntime(false);
    ItemControls controls(vm, actions);
    int deckToggles = 0;
    bool deckHandles = true;
    // The hook's return value tells whether the deck took the play request.
    vm->toggleOnDeck = [&](MediaItemViewModel &) {
        ++deckToggles;
        return deckHandles;
    };
    // The deck handles this first click, so the input itself does not start.
    controls.playButton()->click();
    EXPECT_EQ(deckToggles, 1);
    EXPECT_FALSE(vm->isInputPlaying());
    deckHandles = false;
    // Once the deck declines, the input plays itself and the button turns to the pause glyph.
    controls.playButton()->click();
    EXPECT_TRUE(vm->isInputPlaying());
    EXPECT_EQ(controls.playButton()->text(), QString::fromUtf8("❚❚"));
    vm->setDeckPlaying(false);
    EXPECT_EQ(controls.playButton()->text(), QString::fromUtf8("▶"));
    EXPECT_TRUE(controls.audioButton()->isHidden()); // a colour has no sound
    controls.overlayButton()->click();
    EXPECT_TRUE(vm->isOverlay());
    controls.monitorButton()->click();
    // The monitor button reports the input by name through the actions.
    EXPECT_EQ(actions.calls.back(), "monitor:cor");
    vm->resetRuntime(false);
}

} // namespace
} // namespace dorv
