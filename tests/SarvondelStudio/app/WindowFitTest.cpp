// The main window with the default docking and with the panel docked at the right, the decks' 3D views,
// each tab of its tool panel, the start and new-project sheets, the composite editor with a clip layer
// selected and the grid's window, at the two screen sizes an operator brings: every control lies inside
// its parent (or inside a scroll area that shows its scroll bar), every label and button shows its whole
// text, and every sheet fits the screen.
#include "FramedScreen.h"
#include "GridProjects.h"
#include "MainWindowFixture.h"
#include "ShownWidgets.h"
#include "WaitFor.h"

#include "DorvCore/model/CompositeLayer.h"
#include "DorvCore/model/MediaItem.h"
#include "DorvCore/model/ProjectMode.h"
#include "SarvondelStudio/advancedoutput/views/AdvancedOutputWindowController.h"
#include "SarvondelStudio/app/MainView.h"
#include "SarvondelStudio/app/ToolPanelView.h"
#include "SarvondelStudio/app/UIRouter.h"
#include "SarvondelStudio/audio/AudioController.h"
#include "SarvondelStudio/audio/AudioMixerViewModel.h"
#include "SarvondelStudio/compositeeditor/CompositeEditorModel.h"
#include "SarvondelStudio/compositeeditor/views/CompositeEditorView.h"
#include "SarvondelStudio/foundation/widgets/Alerts.h"
#include "SarvondelStudio/foundation/widgets/Badge.h"
#include "SarvondelStudio/foundation/widgets/ConfirmStopWindow.h"
#include "SarvondelStudio/foundation/widgets/DVButton.h"
#include "SarvondelStudio/foundation/widgets/Theme.h"
#include "SarvondelStudio/grid/CompositionEngine.h"
#include "SarvondelStudio/grid/CompositionViewModel.h"
#include "SarvondelStudio/grid/views/CompositionDecksRow.h"
#include "SarvondelStudio/grid/views/CompositionGridView.h"
#include "SarvondelStudio/led3dview/views/Led3DMonitor.h"
#include "SarvondelStudio/led3dview/views/Led3DWindowController.h"
#include "SarvondelStudio/main/MainViewModel.h"
#include "SarvondelStudio/medialist/InputsController.h"
#include "SarvondelStudio/medialist/views/ElidedLabel.h"
#include "SarvondelStudio/medialist/views/InputBadges.h"
#include "SarvondelStudio/medialist/views/InputRowTile.h"
#include "SarvondelStudio/outputs/OutputsController.h"
#include "SarvondelStudio/outputs/views/InputMonitor.h"
#include "SarvondelStudio/project/ProjectController.h"
#include "SarvondelStudio/render/CompositeRenderer.h"
#include "SarvondelStudio/render/LayerRuntime.h"
#include "core/MediaMaker.h"
#include "core/TempDir.h"

#include <QAbstractItemView>
#include <QAbstractSpinBox>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDialog>
#include <QGuiApplication>
#include <QLabel>
#include <QLayout>
#include <QLineEdit>
#include <QMessageBox>
#include <QPointer>
#include <QRadioButton>
#include <QScreen>
#include <QScrollArea>
#include <QScrollBar>
#include <QTabBar>
#include <QTextDocument>
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <iostream>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

using namespace dorv;
using namespace dorv::test;

namespace {

// Where a widget is, for a fault message: its class, name or text, and its parents'.
std::string describe(const QWidget *widget) {
    std::string out;
    for (const QWidget *at = widget; at && !at->isWindow(); at = at->parentWidget()) {
        QString name = at->objectName();
        if (name.isEmpty())
            if (auto *label = qobject_cast<const QLabel *>(at))
                name = '"' + label->text().left(40) + '"';
        if (name.isEmpty())
            if (auto *button = qobject_cast<const QAbstractButton *>(at))
                name = '"' + button->text().left(40) + '"';
        out = std::string(at->metaObject()->className()) + (name.isEmpty() ? "" : "(" + name.toStdString() + ")") +
              (out.empty() ? "" : " > " + out);
        if (!name.isEmpty() && at != widget)
            break;
    }
    return out;
}

// Parts that Qt lays out inside its own compound controls, clipping on purpose.
bool insideQtControl(const QWidget *widget) {
    for (const QWidget *at = widget->parentWidget(); at && !at->isWindow(); at = at->parentWidget())
        if (qobject_cast<const QAbstractSpinBox *>(at) || qobject_cast<const QComboBox *>(at) ||
            qobject_cast<const QAbstractItemView *>(at) || qobject_cast<const QTabBar *>(at) ||
            qobject_cast<const QLineEdit *>(at) || qobject_cast<const QScrollBar *>(at))
            return true;
    return widget->objectName().startsWith("qt_");
}

// The room a child has in `parent`: its rectangle (less the margins of the parent's layout, when that
// places the child and the parent is not a window, whose bars may lie in them), unbounded along an axis where the
// parent is the viewport of a scroll area that shows its scroll bar for that axis.
QRect roomIn(const QWidget *child, const QWidget *parent) {
    QRect room = parent->rect();
    if (QLayout *layout = parent->layout(); layout && !parent->isWindow() && layout->indexOf(child) >= 0)
        room = room.marginsRemoved(layout->contentsMargins());
    auto *area = qobject_cast<const QAbstractScrollArea *>(parent->parentWidget());
    if (!area || area->viewport() != parent)
        return room;
    constexpr int far = 1 << 20;
    if (area->horizontalScrollBar()->isVisible())
        room.setCoords(-far, room.top(), far, room.bottom());
    if (area->verticalScrollBar()->isVisible())
        room.setCoords(room.left(), -far, room.right(), far);
    return room;
}

bool isRich(const QLabel *label) {
    return label->textFormat() == Qt::RichText ||
           (label->textFormat() == Qt::AutoText && Qt::mightBeRichText(label->text()));
}

// The text a label or button shows does not fit it.
std::optional<std::string> cutText(const QWidget *widget, bool choices) {
    if (auto *label = qobject_cast<const QLabel *>(widget)) {
        if (label->text().isEmpty() || !label->pixmap().isNull())
            return std::nullopt;
        const QRect inside = label->contentsRect().marginsRemoved(
            QMargins(label->margin(), label->margin(), label->margin(), label->margin()));
        if (label->wordWrap()) {
            if (label->heightForWidth(label->width()) > label->height() + 1)
                return "wrapped text needs " + std::to_string(label->heightForWidth(label->width())) + " px of " +
                       std::to_string(label->height());
            return std::nullopt;
        }
        // A fixed text shortened to the label's width, whole only in the tool tip.
        const QString shown = label->text();
        if (shown.endsWith(QChar(0x2026)) && label->toolTip().startsWith(shown.chopped(1)) &&
            label->toolTip().size() > shown.size() - 1)
            return "text cut with an ellipsis";
        QSizeF needed;
        if (isRich(label)) {
            QTextDocument document;
            document.setDefaultFont(label->font());
            document.setDocumentMargin(0);
            document.setHtml(label->text());
            needed = document.size();
        } else {
            const QFontMetrics metrics(label->font());
            for (const QString &line : label->text().split('\n'))
                needed.setWidth(std::max<qreal>(needed.width(), metrics.horizontalAdvance(line)));
            needed.setHeight(metrics.height());
        }
        if (needed.width() > inside.width() + 1 || needed.height() > inside.height() + 1)
            return "text needs " + std::to_string(int(needed.width())) + "x" + std::to_string(int(needed.height())) +
                   " px, has " + std::to_string(inside.width()) + "x" + std::to_string(inside.height());
        return std::nullopt;
    }
    // The program's one-line labels cut their text with an ellipsis where it does not fit, on one line.
    if (auto *elided = dynamic_cast<const ElidedLabel *>(widget)) {
        const QFontMetrics metrics(elided->font());
        const int needed = metrics.horizontalAdvance(elided->shownText());
        if (needed > elided->width() + 1 || metrics.height() > elided->height() + 1)
            return "shows " + std::to_string(needed) + "x" + std::to_string(metrics.height()) + " px in " +
                   std::to_string(elided->width()) + "x" + std::to_string(elided->height());
        return std::nullopt;
    }
    // Badges draw their text inside their own padding: they need the size they ask.
    if (dynamic_cast<const Badge *>(widget) || dynamic_cast<const FormatBadge *>(widget)) {
        if (widget->width() + 1 < widget->sizeHint().width() || widget->height() + 1 < widget->sizeHint().height())
            return "badge needs " + std::to_string(widget->sizeHint().width()) + "x" +
                   std::to_string(widget->sizeHint().height()) + " px, has " + std::to_string(widget->width()) + "x" +
                   std::to_string(widget->height());
        return std::nullopt;
    }
    // A choice list shows the choice made in its field, whole or cut with an ellipsis (where asked).
    if (auto *combo = qobject_cast<const QComboBox *>(widget); combo && choices) {
        const QRect field = choiceField(combo);
        const int needed = QFontMetrics(combo->font()).horizontalAdvance(combo->currentText());
        if (needed > field.width() + 1)
            return "choice \"" + combo->currentText().left(40).toStdString() + "\" needs " + std::to_string(needed) +
                   " px, has " + std::to_string(field.width());
        return std::nullopt;
    }
    // The program's own buttons draw their label inside their padding, on a second line or shrunk as they
    // are told: what they draw must be all of it.
    if (const std::optional<FittedLabel> fitted = drawnLabel(widget)) {
        if (fitted->whole)
            return std::nullopt;
        if (fitted->text == qobject_cast<const QAbstractButton *>(widget)->text())
            return "label clipped";
        return "label cut to \"" + fitted->text.toStdString() + "\"";
    }
    if (auto *button = qobject_cast<const QAbstractButton *>(widget)) {
        if (button->text().isEmpty())
            return std::nullopt;
        int needed = QFontMetrics(button->font()).horizontalAdvance(QString(button->text()).remove('&'));
        if (qobject_cast<const QCheckBox *>(button) || qobject_cast<const QRadioButton *>(button))
            needed = button->sizeHint().width();
        if (needed > button->width() + 1)
            return "text needs " + std::to_string(needed) + " px, has " + std::to_string(button->width());
    }
    return std::nullopt;
}

// Every fault of the widgets shown in `root`; with `choices`, a choice list's choice cut too.
std::vector<std::string> fitFaults(QWidget *root, bool choices = false) {
    std::vector<std::string> faults;
    for (QWidget *widget : root->findChildren<QWidget *>()) {
        if (!widget->isVisible() || widget->isWindow() || insideQtControl(widget))
            continue;
        const QRect room = roomIn(widget, widget->parentWidget()).adjusted(-1, -1, 1, 1);
        if (!room.contains(widget->geometry()))
            faults.push_back(describe(widget) + ": cut by its parent");
        if (auto cut = cutText(widget, choices))
            faults.push_back(describe(widget) + ": " + *cut);
        // A column that fits its content to its width never scrolls sideways.
        if (auto *area = qobject_cast<QScrollArea *>(widget);
            area && area->widgetResizable() && area->horizontalScrollBar()->isVisible())
            faults.push_back(describe(widget) + ": scrolls sideways, its content needs " +
                             std::to_string(area->widget()->minimumSizeHint().width()) + " px of " +
                             std::to_string(area->viewport()->width()));
    }
    return faults;
}

// A composite input of one clip layer, a 1280 × 720 video made in `folder`, added to the list.
std::shared_ptr<MediaItemViewModel> addClipComposite(MainViewModel &vm, const std::filesystem::path &folder) {
    MediaMaker::VideoSpec spec;
    spec.width = 1280;
    spec.height = 720;
    const auto clip = MediaMaker::makeVideo(folder, "palco", spec);
    auto item = MediaItem::fromComposite("Composto do palco");
    item->layers.push_back(std::make_shared<CompositeLayer>([&](LayerData &d) {
        d.kind = LayerSourceKind::file;
        d.source = clip.string();
        d.name = "Vídeo do palco";
        d.width = 1280;
        d.height = 720;
    }));
    return vm.inputs().addLiveInput(item, false);
}

class WindowFit : public ::testing::TestWithParam<QSize> {};

TEST_P(WindowFit, EveryControlAndTextIsWhole) {
    const QSize screen = GetParam();
    MainWindowFixture w;
    QWidget *window = w.controller->window();
    window->resize(screen);
    ASSERT_TRUE(waitFor([&] { return window->size() == screen; }))
        << "the window can take the screen's size; it is " << window->width() << "x" << window->height();
    settle();
    EXPECT_EQ(fitFaults(window), std::vector<std::string>{}) << joined(fitFaults(window));

    // The panel is made anew when it moves to another side.
    auto walkTabs = [&](const char *mode) {
        ToolPanelView *panel = findShown<ToolPanelView>(window);
        ASSERT_NE(panel, nullptr) << mode;
        for (int tab = 0; tab < 6; ++tab) {
            panel->setTab(tab);
            settle();
            const auto faults = fitFaults(panel);
            EXPECT_TRUE(faults.empty()) << mode << " tab " << tab << joined(faults);
        }
    };
    walkTabs("switcher");

    // The panel docked at the right: its grip and the decks beside it.
    const QString dock = w.controller->layout.dock();
    w.controller->layout.dockTo("Right", 0, 0);
    settle();
    EXPECT_EQ(fitFaults(window), std::vector<std::string>{}) << "panel docked right" << joined(fitFaults(window));
    w.controller->layout.dockTo(dock, 0, 0);

    // Both decks as 3D views, with their controls and hints over the picture.
    auto threeD = [&](bool on) {
        w.vm->outputs().preview3D.set(on);
        w.vm->outputs().program3D.set(on);
    };
    threeD(true);
    ASSERT_TRUE(waitFor([&] { return findShown<Led3DMonitor>(window) != nullptr; }));
    settle();
    EXPECT_EQ(fitFaults(window), std::vector<std::string>{}) << "3D views" << joined(fitFaults(window));
    threeD(false);

    // The composite editor with its clip layer selected, once the clip's size is known.
    TempDir media;
    Sheet editing = Sheet::of(Sheet::Kind::composite);
    editing.item = addClipComposite(*w.vm, media.path());
    w.controller->router.setSheet(editing);
    CompositeEditorView *editor = nullptr;
    ASSERT_TRUE(waitFor([&] { return (editor = findShown<CompositeEditorView>(window)) && editor->model(); }));
    CompositeEditorModel &model = *editor->model();
    ASSERT_FALSE(model.renderer()->layers().empty());
    model.select(model.renderer()->layers().front());
    ASSERT_TRUE(waitFor([&] { return model.cropTitle().find("1280x720") != std::string::npos; }, 30000))
        << model.cropTitle();
    settle();
    QDialog *dialog = shownSheet(window);
    ASSERT_NE(dialog, nullptr);
    EXPECT_EQ(fitFaults(dialog, true), std::vector<std::string>{})
        << "composite editor" << joined(fitFaults(dialog, true));
    w.controller->router.close();
    ASSERT_TRUE(waitFor([&] { return shownSheet(window) == nullptr; }));

    // Inputs that tell their state in words, as rows and as tiles: the composite of one layer, and a file
    // gone missing, which says so once.
    const auto missing = w.vm->inputs().addLiveInput(MediaItem::fromFile((media.path() / "sumiu.mp4").string()), false);
    ASSERT_TRUE(waitFor([&] { return bool(missing->isMissing()); }));
    missing->setError("FFmpeg não conseguiu abrir o arquivo: arquivo não encontrado."); // as its probe tells it
    settle();
    EXPECT_EQ(fitFaults(window), std::vector<std::string>{}) << "inputs as rows" << joined(fitFaults(window));
    RowView *row = nullptr;
    for (QWidget *widget : window->findChildren<QWidget *>()) // the rows have no meta-object of their own
        if (auto *shown = dynamic_cast<RowView *>(widget); shown && shown->isVisible() && shown->item() == missing)
            row = shown;
    ASSERT_NE(row, nullptr);
    QStringList said;
    for (QLabel *label : row->findChildren<QLabel *>())
        if (label->isVisible() && label->text().toLower().contains(QString::fromUtf8("não encontrado")))
            said << label->text();
    EXPECT_EQ(said.size(), 1) << "the missing file's row says " << said.join(" | ").toStdString();
    w.vm->document().show.gridView.set(true);
    settle();
    EXPECT_EQ(fitFaults(window), std::vector<std::string>{}) << "inputs as tiles" << joined(fitFaults(window));
    w.vm->document().show.gridView.set(false);

    const std::vector<QString> recents{"/home/operador/Eventos/Convenção anual de vendas 2026 - palco principal.dvproj",
                                       "/home/operador/Eventos/Ensaio.dvproj"};
    for (const Sheet &sheet : {Sheet::startup(recents.front(), recents), Sheet::of(Sheet::Kind::newProject)}) {
        w.controller->router.setSheet(sheet);
        QDialog *dialog = nullptr;
        ASSERT_TRUE(waitFor([&] { return (dialog = shownSheet(window)) != nullptr; })) << sheet.id().toStdString();
        settle();
        EXPECT_LE(dialog->height(), screen.height()) << sheet.id().toStdString();
        EXPECT_LE(dialog->width(), screen.width()) << sheet.id().toStdString();
        const auto faults = fitFaults(dialog);
        EXPECT_TRUE(faults.empty()) << sheet.id().toStdString() << joined(faults);
        w.controller->router.close();
        ASSERT_TRUE(waitFor([&] { return shownSheet(window) == nullptr; }));
    }

    // The grid's window: its deck column and the panel's tabs there (the grid itself is painted, not laid out),
    // with a clip of a very long name on air and a cell whose file went missing.
    auto onAir = MediaItem::fromFile(colourClip(media.path(), "red", 8).string());
    onAir->name.clear();
    while (onAir->name.size() < (1u << 20))
        onAir->name += "Abertura do encontro anual de vendas ";
    auto gone = MediaItem::fromFile((media.path() / "sumiu.mp4").string());
    auto project = gridProjectOf({onAir, gone});
    w.vm->document().loadProjectIntoUi(project, std::nullopt, ProjectController::LoadMode::local);
    ASSERT_TRUE(waitFor([&] { return w.vm->composition && w.vm->composition->isEnabled(); }));
    const auto shownGrid = w.vm->composition->model();
    ASSERT_EQ(
        w.vm->composition->triggerCell(shownGrid->layers[0]->id, shownGrid->columns[0]->id, SyncEventCause::operator_),
        std::nullopt);
    auto *decks = findShown<CompositionDecksRow>(window);
    ASSERT_NE(decks, nullptr);
    ElidedLabel *headline = decks->monitorDeck()->headlineName();
    ASSERT_TRUE(waitFor([&] { return headline->text().startsWith("Abertura do encontro"); }, 30000))
        << headline->text().left(80).toStdString();
    settle();
    EXPECT_EQ(fitFaults(window), std::vector<std::string>{}) << "grid" << joined(fitFaults(window));
    EXPECT_TRUE(headline->shownText().endsWith(QChar(0x2026))) << headline->shownText().toStdString();
    // The grid's own buttons are painted: the "＋ Coluna" face holds its label with some room.
    auto *grid = findShown<CompositionGridView>(window);
    ASSERT_NE(grid, nullptr);
    QFont addFont;
    addFont.setPointSizeF(12);
    addFont.setWeight(QFont::DemiBold);
    EXPECT_GE(grid->columnStrip()->addRect().width(), QFontMetrics(addFont).horizontalAdvance("＋ Coluna") + 8);
    // The missing file's plate shows its words whole at each cell size, painted as wide as they are.
    const auto missingCell = grid->grid().cell(shownGrid->layers[1]->id, shownGrid->columns[1]->id);
    ASSERT_TRUE(missingCell && missingCell->item());
    ASSERT_TRUE(waitFor([&] { return bool(missingCell->item()->isMissing()); }));
    for (const char *size : {"P", "M", "G"}) {
        grid->grid().setCellSize(size);
        ASSERT_TRUE(
            waitFor([&] { return grid->body()->cellRect(*missingCell).width() == grid->grid().metrics().cellWidth; }));
        settle();
        const GridMetrics &m = grid->grid().metrics();
        const FittedLabel label = GridBody::missingFileLabel(m.thumbWidth);
        EXPECT_TRUE(label.whole) << size << ": " << label.text.toStdString();
        const QImage image = grid->body()->viewport()->grab().toImage();
        const double ratio = image.devicePixelRatio();
        const QRect cell = grid->body()->cellRect(*missingCell).adjusted(2, 2, -2, -2);
        const int pictureHeight = m.rowHeight - 22;
        const QRect picture(cell.x() + (cell.width() - m.thumbWidth) / 2,
                            cell.y() + (cell.height() - pictureHeight - 18) / 2, m.thumbWidth, pictureHeight);
        // The words' line: under the cross, in the picture's lower half.
        int left = picture.right(), right = picture.left();
        for (int y = picture.center().y() + 4; y <= picture.bottom(); ++y)
            for (int x = picture.left(); x <= picture.right(); ++x) {
                const QColor colour = image.pixelColor(int(x * ratio), int(y * ratio));
                if (std::abs(colour.red() - Theme::error().red()) < 40 &&
                    std::abs(colour.green() - Theme::error().green()) < 40 &&
                    std::abs(colour.blue() - Theme::error().blue()) < 40) {
                    left = std::min(left, x);
                    right = std::max(right, x);
                }
            }
        EXPECT_GE(right - left + 1, QFontMetrics(label.font).horizontalAdvance(label.text) - 4)
            << size << ": the words painted from " << left << " to " << right;
    }
    grid->grid().setCellSize("M");
    walkTabs("grid");
    w.vm->outputs().program3D.set(true);
    ASSERT_TRUE(waitFor([&] { return findShown<Led3DMonitor>(window) != nullptr; }));
    settle();
    EXPECT_EQ(fitFaults(window), std::vector<std::string>{}) << "grid, 3D monitor" << joined(fitFaults(window));
}

// The screen's free area of a window's frame, in words for a fault message.
std::string words(const std::optional<QRect> &rect) {
    if (!rect)
        return "no frame";
    return std::to_string(rect->width()) + "x" + std::to_string(rect->height()) + " at " + std::to_string(rect->x()) +
           "," + std::to_string(rect->y());
}

// On a screen of the given size with a window manager that frames the windows, each window's whole frame
// (title bar, borders) lies on the screen's free area: the first run's maximised window un-maximised, a
// project saved at a normal size opened over it, a project saved maximised opened and un-maximised, and
// the composite editor, centred on the main window. The walk runs as a child on a screen of its own.
TEST_P(WindowFit, EveryFrameLiesOnTheScreenUnderAWindowManager) {
    const QSize screen = GetParam();
    FramedScreen framed(screen);
    ASSERT_EQ(framed.failure(), "");
    const std::string size = std::to_string(screen.width()) + "x" + std::to_string(screen.height());
    const auto run =
        framed.run({QCoreApplication::applicationFilePath().toStdString(), "--gtest_filter=FramedWindows.*"},
                   {"DORV_FRAMED_SCREEN=" + size}, std::chrono::seconds(300));
    ASSERT_TRUE(run.status.has_value()) << "the walk did not end in time\n" << run.output;
    EXPECT_EQ(*run.status, 0) << run.output;
    EXPECT_EQ(run.output.find("[  SKIPPED ]"), std::string::npos) << run.output;
    // Each window's frame, for the record.
    std::istringstream lines(run.output);
    for (std::string line; std::getline(lines, line);)
        if (line.starts_with("frame: "))
            std::cout << size << " " << line << std::endl;
}

// What a top-level window's content needs and does not get from it: nothing where its layout has its least
// size and, where its texts wrap, the height they need at the window's width.
std::optional<std::string> squeezed(const QWidget *window) {
    QLayout *layout = window->layout();
    if (!layout)
        return std::nullopt;
    QSize needed = layout->totalMinimumSize();
    if (layout->hasHeightForWidth())
        needed.setHeight(std::max(needed.height(), layout->totalMinimumHeightForWidth(window->width())));
    if (window->width() >= needed.width() && window->height() >= needed.height())
        return std::nullopt;
    return "its content needs " + std::to_string(needed.width()) + "x" + std::to_string(needed.height()) +
           ", the window is " + std::to_string(window->width()) + "x" + std::to_string(window->height());
}

// The program as a first run starts it: default settings, the window shown (maximised).
struct FirstRun {
    AppSettings settings;
    std::unique_ptr<MainViewModel> vm;
    std::unique_ptr<MainWindowController> controller;
    MainWindow *window = nullptr;
    FirstRun() {
        test::freshDataFolder();
        settings.apiHttpPort = freeLoopbackPort(SOCK_STREAM);
        settings.apiTcpPort = freeLoopbackPort(SOCK_STREAM);
        vm = std::make_unique<MainViewModel>(settings);
        controller = std::make_unique<MainWindowController>(*vm, [] {});
        window = controller->window();
        controller->show();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(window));
        // Maximised as the window manager shows it, as the operator finds it before un-maximising it.
        const QRect area = QGuiApplication::primaryScreen()->availableGeometry();
        EXPECT_TRUE(waitFor([&] {
            const auto frame = outerFrame(window->winId());
            return window->isMaximized() && frame && frame->size() == area.size();
        })) << words(outerFrame(window->winId()));
    }
    ~FirstRun() {
        controller.reset();
        bool done = false;
        vm->shutdown([&] { done = true; });
        waitFor([&] { return done; });
    }
    void unMaximise() {
        window->showNormal();
        ASSERT_TRUE(waitFor([&] { return !window->isMaximized(); }));
    }
};

TEST(FramedWindows, EveryFrameLiesOnTheScreen) {
    const char *size = std::getenv("DORV_FRAMED_SCREEN");
    if (!size)
        GTEST_SKIP() << "runs on a screen of its own, from WindowFit.EveryFrameLiesOnTheScreenUnderAWindowManager";
    const QSize screen = QGuiApplication::primaryScreen()->size();
    ASSERT_EQ(std::to_string(screen.width()) + "x" + std::to_string(screen.height()), size);
    const QRect area = QGuiApplication::primaryScreen()->availableGeometry();
    TempDir dir;
    // The window manager frames and places a window after the program asks: the frame is looked at once it
    // lies on the screen, or at the deadline, and again once the events of the moment are through.
    auto frameOf = [](QWidget *w) { return outerFrame(w->winId()); };
    auto expectOnScreen = [&](QWidget *w, const std::string &moment) {
        std::optional<QRect> frame;
        const bool inside = waitFor([&] { return (frame = frameOf(w)) && area.contains(*frame); }, 5000);
        settle();
        frame = frameOf(w);
        EXPECT_TRUE(inside && frame && area.contains(*frame))
            << moment << ": the frame is " << words(frame) << ", the screen's free area " << words(area);
        std::cout << "frame: " << moment << ": " << words(frame) << std::endl;
    };

    // The normal size behind the first run's maximised window: the default, fitted to the screen only where it
    // does not fit with a frame around it (1366 x 768 leaves less than 1500 x 900 and the frame).
    const QSize normalSize = screen.width() >= 1920 ? QSize(1500, 900) : QSize();
    auto expectNormalSize = [&](MainWindow *window, const std::string &moment) {
        if (normalSize.isEmpty())
            return;
        waitFor([&] { return window->size() == normalSize; }, 5000);
        settle();
        EXPECT_EQ(window->size(), normalSize) << moment << ": the frame is " << words(frameOf(window))
                                              << ", the window " << window->width() << "x" << window->height();
    };
    {
        FirstRun run;
        expectOnScreen(run.window, "the first run's window");
        run.unMaximise();
        expectOnScreen(run.window, "the first run's window un-maximised");
        expectNormalSize(run.window, "the first run's window un-maximised");
    }

    // Projects saved with a normal size of 1200 x 700 and maximised.
    const std::string normal = (dir.path() / "Normal.dorv").string();
    const std::string maximised = (dir.path() / "Maximizada.dorv").string();
    {
        FirstRun run;
        ASSERT_TRUE(run.vm->document().save(maximised, false));
        run.unMaximise();
        run.window->resize(1200, 700);
        ASSERT_TRUE(waitFor([&] { return run.window->size() == QSize(1200, 700); }));
        ASSERT_TRUE(run.vm->document().save(normal, false));
    }
    {
        FirstRun run;
        run.vm->document().openProjectFile(normal);
        EXPECT_TRUE(waitFor([&] { return !run.window->isMaximized() && run.window->size() == QSize(1200, 700); }))
            << run.window->width() << "x" << run.window->height();
        expectOnScreen(run.window, "a project saved at 1200 x 700");
    }
    {
        FirstRun run;
        run.vm->document().openProjectFile(maximised);
        ASSERT_TRUE(waitFor([&] { return run.vm->projectPath() == maximised; }));
        ASSERT_TRUE(run.window->isMaximized());
        run.unMaximise();
        expectOnScreen(run.window, "a project saved maximised, un-maximised");
        expectNormalSize(run.window, "a project saved maximised, un-maximised");
    }

    // Every sheet over the maximised window: on the screen, centred on the window, as large as its content needs.
    FirstRun run;
    MediaMaker::VideoSpec withSound;
    withSound.withAudio = true;
    const auto clip = MediaMaker::makeVideo(dir.path(), "abertura", withSound);
    const auto file = run.vm->inputs().addLiveInput(MediaItem::fromFile(clip.string()), false);
    AudioMixerViewModel *mixer = run.vm->audio().mixer();
    ASSERT_NE(mixer, nullptr);
    ASSERT_TRUE(waitFor([&] { return !mixer->inputs().empty(); }, 30000));
    const auto composite = addClipComposite(*run.vm, dir.path());
    const std::vector<QString> recents{"/home/operador/Eventos/Convenção anual de vendas 2026 - palco principal.dvproj",
                                       "/home/operador/Eventos/Ensaio.dvproj"};
    std::vector<Sheet> sheets{Sheet::startup(recents.front(), recents),
                              Sheet::of(Sheet::Kind::newProject),
                              Sheet::of(Sheet::Kind::shortcuts),
                              Sheet::input("Nova coluna", "Nome da coluna:", "Coluna 1", [](const QString &) {}),
                              Sheet::rename("Renomear", "Novo nome:", "Abertura", [](const QString &) {}),
                              Sheet::of(Sheet::Kind::addInput),
                              Sheet::of(Sheet::Kind::encoding),
                              Sheet::of(Sheet::Kind::feedback),
                              Sheet::of(Sheet::Kind::pickInput),
                              Sheet::of(Sheet::Kind::syncConflicts),
                              Sheet::of(Sheet::Kind::addAudioInput)};
    for (auto kind : {Sheet::Kind::clip, Sheet::Kind::clipTrim, Sheet::Kind::convert}) {
        sheets.push_back(Sheet::of(kind));
        sheets.back().item = file;
    }
    sheets.push_back(Sheet::of(Sheet::Kind::composite));
    sheets.back().item = composite;
    sheets.push_back(Sheet::audioPatch(mixer->inputs().front()));
    // A grid column's cells, placed one by one in the composite editor.
    Sheet cells = Sheet::of(Sheet::Kind::cells);
    cells.title = "Coluna 1";
    cells.item = file;
    cells.cells = {GridAdjustCell{CellRef(Uuid::random(), Uuid::random()), file, "Abertura", std::nullopt},
                   GridAdjustCell{CellRef(Uuid::random(), Uuid::random()), file, "Encerramento", std::nullopt}};
    sheets.push_back(cells);
    for (const Sheet &sheet : sheets) {
        const std::string name = sheet.id().toStdString();
        run.controller->router.setSheet(sheet);
        QDialog *dialog = nullptr;
        ASSERT_TRUE(waitFor([&] { return (dialog = shownSheet(run.window)) != nullptr; })) << name;
        ASSERT_TRUE(QTest::qWaitForWindowExposed(dialog)) << name;
        expectOnScreen(dialog, "the sheet " + name);
        const auto sheetFrame = frameOf(dialog), windowFrame = frameOf(run.window);
        ASSERT_TRUE(sheetFrame && windowFrame) << name;
        const QPoint off = sheetFrame->center() - windowFrame->center();
        // Centred, where the screen leaves room around it.
        if (sheetFrame->width() < area.width() - 16 && sheetFrame->height() < area.height() - 16) {
            EXPECT_LE(off.manhattanLength(), 8)
                << name << ": the sheet's frame " << words(sheetFrame) << ", the window's " << words(windowFrame);
        }
        EXPECT_EQ(squeezed(dialog), std::nullopt) << name;
        run.controller->router.close();
        ASSERT_TRUE(waitFor([&] { return shownSheet(run.window) == nullptr; })) << name;
    }

    // The program's own windows beside the main one: on the screen, as large as their content needs.
    auto expectWindow = [&](QWidget *window, const std::string &name) {
        ASSERT_NE(window, nullptr) << name;
        ASSERT_TRUE(QTest::qWaitForWindowExposed(window)) << name;
        expectOnScreen(window, name);
        EXPECT_EQ(squeezed(window), std::nullopt) << name;
    };
    // The composite editor's own dialogs over it: the list of inputs to add one from, and the colour field.
    Sheet editing = Sheet::of(Sheet::Kind::composite);
    editing.item = composite;
    run.controller->router.setSheet(editing);
    QDialog *editorSheet = nullptr;
    ASSERT_TRUE(waitFor([&] { return (editorSheet = shownSheet(run.window)) != nullptr; }));
    CompositeEditorContent *content = nullptr;
    ASSERT_TRUE(waitFor([&] { return (content = findShown<CompositeEditorContent>(editorSheet)) != nullptr; }));
    for (const QString &title : {QStringLiteral("＋ Da lista"), QStringLiteral("＋ Cor")}) {
        DVButton *button = content->addButton(title);
        ASSERT_NE(button, nullptr) << title.toStdString();
        button->click();
        QPointer<QDialog> asked;
        ASSERT_TRUE(waitFor([&] {
            for (QDialog *dialog : content->findChildren<QDialog *>())
                if (dialog->isVisible())
                    asked = dialog;
            return bool(asked);
        })) << title.toStdString();
        expectWindow(asked, "the composite editor's " + title.toStdString());
        asked->reject();
        ASSERT_TRUE(waitFor([&] { return !asked || !asked->isVisible(); }));
    }
    run.controller->router.close();
    ASSERT_TRUE(waitFor([&] { return shownSheet(run.window) == nullptr; }));

    // The confirmation panel and a notice over the main window.
    ConfirmStopWindow::ask("Parar a gravação?", "A gravação em andamento será encerrada e o arquivo fechado.",
                           "Os quadros já gravados ficam no arquivo.", "PARAR", "CONTINUAR", Theme::warn(),
                           [](bool) {});
    ConfirmPanel *panel = nullptr;
    ASSERT_TRUE(waitFor([&] { return (panel = findShown<ConfirmPanel>(run.window)) != nullptr; }));
    expectWindow(panel, "the confirmation panel");
    panel->reject();
    ASSERT_TRUE(waitFor([] { return !ConfirmStopWindow::isShowing(); }));
    run.window->activateWindow();
    Alerts::notify(Alerts::Style::warning,
                   "Não foi possível abrir a placa de captura: o dispositivo está em uso por outro programa.",
                   "Entrada indisponível");
    QPointer<QMessageBox> notice;
    ASSERT_TRUE(waitFor([&] {
        for (QWidget *widget : QApplication::topLevelWidgets())
            if (auto *box = qobject_cast<QMessageBox *>(widget); box && box->isVisible())
                notice = box;
        return bool(notice);
    }));
    expectWindow(notice, "a notice");
    notice->close();
    ASSERT_TRUE(waitFor([&] { return !notice; }));

    run.controller->showAdvancedOutput(std::nullopt);
    expectWindow(run.controller->advancedOutput() ? run.controller->advancedOutput()->window() : nullptr,
                 "Saída avançada");
    run.controller->advancedOutput()->window()->close();
    ASSERT_TRUE(waitFor([&] { return run.controller->advancedOutput() == nullptr; }));
    run.controller->showLed3DEditor();
    expectWindow(run.controller->led3DEditor() ? run.controller->led3DEditor()->window() : nullptr,
                 "the LED screens editor");
    run.controller->led3DEditor()->window()->close();
    ASSERT_TRUE(waitFor([&] { return run.controller->led3DEditor() == nullptr; }));
    run.controller->showInputMonitor(file);
    expectWindow(run.controller->inputMonitor() ? run.controller->inputMonitor()->window() : nullptr,
                 "the input monitor");
    run.controller->inputMonitor()->window()->close();
    ASSERT_TRUE(waitFor([&] { return run.controller->inputMonitor() == nullptr; }));
}

INSTANTIATE_TEST_SUITE_P(Screens, WindowFit, ::testing::Values(QSize(1920, 1080), QSize(1366, 768)),
                         [](const auto &info) {
                             return std::to_string(info.param.width()) + "x" + std::to_string(info.param.height());
                         });

} // namespace
