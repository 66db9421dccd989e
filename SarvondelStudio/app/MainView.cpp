/*
 * Builds the main window's content and keeps it laid out. A vertical stack of toolbar, banner
 * column and content area sits above the status bar. Inside the content area, relayout places the
 * decks row, the media list or clip grid, the tool panel, the splitters and the dock hint by hand,
 * using PanelLayout's values and MainViewGeometry. Mode changes (applyMode) and dock changes
 * (rebuildPanel) swap views out through retire and then call relayout. presentSheet shows the
 * router's sheet as one window-modal dialog at a time, and applySlaveLock disables the upper part
 * and lays an overlay over it. wireGridDialogs points the grid model's dialog callbacks at router
 * sheets through QPointer guards.
 */
#include "SarvondelStudio/app/MainView.h"

#include "DorvCore/model/MediaItem.h"
#include "SarvondelStudio/app/MainWindowController.h"
#include "SarvondelStudio/app/PanelLayout.h"
#include "SarvondelStudio/app/Splitters.h"
#include "SarvondelStudio/app/StatusBarView.h"
#include "SarvondelStudio/app/ToolPanelView.h"
#include "SarvondelStudio/app/ToolbarView.h"
#include "SarvondelStudio/app/UIRouter.h"
#include "SarvondelStudio/app/ViewParts.h"
#include "SarvondelStudio/audio/AudioController.h"
#include "SarvondelStudio/encoding/EncodingViewModel.h"
#include "SarvondelStudio/foundation/ShortcutKeys.h"
#include "SarvondelStudio/foundation/Watch.h"
#include "SarvondelStudio/foundation/widgets/ConfirmStopWindow.h"
#include "SarvondelStudio/foundation/widgets/Theme.h"
#include "SarvondelStudio/foundation/widgets/WindowPlacement.h"
#include "SarvondelStudio/grid/CompositionViewModel.h"
#include "SarvondelStudio/grid/views/CompositionDecksRow.h"
#include "SarvondelStudio/grid/views/CompositionGridView.h"
#include "SarvondelStudio/main/MainViewModel.h"
#include "SarvondelStudio/medialist/InputsController.h"
#include "SarvondelStudio/medialist/MediaItemViewModel.h"
#include "SarvondelStudio/medialist/views/MainListActions.h"
#include "SarvondelStudio/medialist/views/MediaListView.h"
#include "SarvondelStudio/outputs/OutputScreenId.h"
#include "SarvondelStudio/project/ProjectController.h"
#include "SarvondelStudio/render/ProgramCompositor.h"
#include "SarvondelStudio/service/views/UpdateBanner.h"
#include "SarvondelStudio/switcher/PlayerSlot.h" // the decks header points at slots without defining them
#include "SarvondelStudio/switcher/SwitcherViewModel.h"
#include "SarvondelStudio/switcher/views/DeckHooks.h"
#include "SarvondelStudio/switcher/views/Decks.h"
#include "SarvondelStudio/sync/views/SlaveOverlayView.h"
#include "SarvondelStudio/sync/views/SyncBanners.h"

#include <QDialog>
#include <QEvent>
#include <QPainter>
#include <QPainterPath>
#include <QVBoxLayout>

#include <algorithm>

namespace dorv {

namespace G = MainViewGeometry;

// The name serves as both object name and accessible name, so the placeholder is identifiable by
// either.
PanelFrame::PanelFrame(const QString &name, QWidget *parent) : QWidget(parent) {
    setObjectName(name);
    setAccessibleName(name);
}

void PanelFrame::paintEvent(QPaintEvent *) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    QPainterPath path;
    // The half-pixel inset puts the 1-pixel border stroke on pixel centres, so it is not clipped
    // at the widget's edges.
    path.addRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 4, 4);
    painter.fillPath(path, Theme::panel());
    painter.setPen(QPen(Theme::border(), 1));
    painter.drawPath(path);
}

namespace {
// The landing rectangle of a grip drag; takes no clicks.
class DockHintView : public QWidget {
public:
    using QWidget::QWidget;

protected:
    void paintEvent(QPaintEvent *) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        QPainterPath path;
        // The 1-pixel inset keeps the whole 2-pixel stroke inside the widget.
        path.addRoundedRect(QRectF(rect()).adjusted(1, 1, -1, -1), 4, 4);
        painter.fillPath(path, QColor(18, 196, 248, 85));
        painter.setPen(QPen(Theme::accent(), 2));
        painter.drawPath(path);
    }
};
} // namespace

MainView::MainView(MainViewModel &vm, UIRouter &router, PanelLayout &layout, QWidget *parent)
    : QWidget(parent), vm_(vm), router_(router), layout_(layout) {
    setAutoFillBackground(true);
    QPalette palette = this->palette();
    palette.setColor(QPalette::Window, Theme::bg());
    palette.setColor(QPalette::WindowText, Theme::text());
    setPalette(palette);

    // upper_ gathers the toolbar, banners and content, so the slave lock can disable them together
    // while the status bar outside it stays live.
    auto *root = new QVBoxLayout(this);
    root->setContentsMargins(0, 0, 0, 0);
    root->setSpacing(0);
    upper_ = new QWidget(this);
    auto *upper = new QVBoxLayout(upper_);
    upper->setContentsMargins(0, 0, 0, 0);
    upper->setSpacing(0);
    toolbar_ = new ToolbarView(vm, router, upper_);
    upper->addWidget(toolbar_);
    // The banners under the toolbar, one above the other: the update banner first, then the sync banners.
    banners_ = new QWidget(upper_);
    banners_->setObjectName("bannerColumn");
    auto *bannerColumn = new QVBoxLayout(banners_);
    bannerColumn->setContentsMargins(0, 0, 0, 0);
    bannerColumn->setSpacing(0);
    upper->addWidget(banners_);
    addBanner(new UpdateBanner(vm.updates(), banners_));
    addBanner(new SyncBanners(vm.sync(), banners_));
    content_ = new QWidget(upper_);
    // content_ has no layout; its children are placed in relayout, which this filter calls on
    // every resize of content_.
    content_->installEventFilter(this);
    upper->addWidget(content_, 1);
    root->addWidget(upper_, 1);
    status_ = new StatusBarView(vm, this);
    if (vm.switcher)
        status_->setProgramFps([switcher = std::weak_ptr<SwitcherViewModel>(vm.switcher)] {
            auto held = switcher.lock();
            return held && held->programCompositor() ? held->programCompositor()->measuredFps() : 0.0;
        });
    root->addWidget(status_);

    decks_ = new PanelFrame("decksRow", content_);
    // The hooks are shared with whichever decks row is current. Each lambda captures this, so they
    // rely on MainView outliving the rows, which the destructor's order provides.
    hooks_ = std::make_shared<DeckHooks>();
    hooks_->hint = [](std::string_view command) { return Shortcuts::hint(command); };
    hooks_->editClip = [this] { router_.editClip(vm_); };
    hooks_->playTestTone = [this] { return vm_.audio().playTestTone(); };
    hooks_->setInPoint = [this] { vm_.inputs().setInPoint(); };
    hooks_->setOutPoint = [this] { vm_.inputs().setOutPoint(); };
    hooks_->clearInPoint = [this] { vm_.inputs().clearInPoint(); };
    // The program monitors' not-recording band follows the recorder.
    hooks_->isRecording = [this] { return vm_.encoding && vm_.encoding->isRecording(); };
    hooks_->watchRecording = [this](std::function<void()> changed) {
        // Without an encoder, an empty SignalToken is returned and nothing is watched.
        return vm_.encoding ? vm_.encoding->changed.add(std::move(changed)) : SignalToken();
    };
    hooks_->showLed3DEditor = [this] {
        if (router_.controller)
            router_.controller->showLed3DEditor();
    };
    listActions_ = std::make_unique<MainListActions>(vm.inputs(), vm.document(), vm.switcher, vm.composition);
    listActions_->onEditClip = [this](const std::shared_ptr<MediaItemViewModel> &item) {
        Sheet sheet = Sheet::of(Sheet::Kind::clip);
        sheet.item = item;
        router_.setSheet(sheet);
    };
    listActions_->onRename = [this](const std::shared_ptr<MediaItemViewModel> &item) { router_.rename(item); };
    listActions_->onShowMonitor = [this](const std::shared_ptr<MediaItemViewModel> &item) {
        if (router_.controller)
            router_.controller->showInputMonitor(item);
    };
    listActions_->onEditClipHint = [] { return Shortcuts::hint("EditClip").toStdString(); };
    // The router gets a raw pointer to the actions, cleared again in the destructor.
    router_.listActions = listActions_.get();
    list_ = new PanelFrame("list", content_);
    decksSplitter_ = new RowSplitter(
        [this](double dy) {
            // The drag starts from the sizes the last relayout stored; before any relayout they
            // are all 0.
            auto [decksStar, listStar] = G::decksDrag(lastDecks_, lastAvailable_, G::decksMinimum(gridMode_), dy);
            layout_.setDecksStar(decksStar);
            layout_.setListStar(listStar);
        },
        content_);
    panelSplitter_ =
        new RowSplitter([this](double dy) { layout_.setPanelHeight(G::panelDrag(lastPanel_, dy)); }, content_);
    panelSplitter_->setToolTip("Arraste para baixo para encolher as abas e dar espaço à lista");
    hint_ = new DockHintView(content_);
    // Mouse events pass through the hint, so the grip drag under it keeps receiving them.
    hint_->setAttribute(Qt::WA_TransparentForMouseEvents);
    hint_->hide();

    // rebuildPanel runs first because relayout does nothing without panel_, and applyMode ends in
    // relayout.
    rebuildPanel();
    applyMode();
    // The panel and the side splitter depend on the dock, so a dock change rebuilds them before
    // laying out again.
    connect(&layout_, &PanelLayout::dockChanged, this, [this] {
        rebuildPanel();
        relayout();
    });
    connect(&layout_, &PanelLayout::sizesChanged, this, &MainView::relayout);
    connect(&layout_, &PanelLayout::dockHintChanged, this, &MainView::relayout);
    connect(&router_, &UIRouter::sheetChanged, this, &MainView::presentSheet);
    watch(this, vm_.project.changed, [this] { applyMode(); });
    // The filter on upper_ keeps the overlay's geometry in step with it.
    upper_->installEventFilter(this);
    watch(this, vm_.slaveChanged, [this] { applySlaveLock(); });
    // Applied once now, so a window opened as a slave starts locked.
    applySlaveLock();
}

// The body runs before the members are destroyed, so listActions_ still exists while the views
// that use it are deleted; entries already deleted are null QPointers, and deleting null does
// nothing.
MainView::~MainView() {
    // The list, and views given up and not deleted yet, go before the actions they hold on to.
    for (const QPointer<QWidget> &view : retired_)
        delete view.data();
    delete list_;
    list_ = nullptr;
    // The router must not keep pointing at the actions freed right after this body.
    router_.listActions = nullptr;
}

void MainView::applyMode() {
    // Without a controller, the window always uses switcher mode.
    bool grid = router_.controller ? router_.controller->gridRunning() : false;
    // On the first call the tooltip is still empty, so the views are always built once even when
    // the mode has not changed.
    if (grid == gridMode_ && decksSplitter_->toolTip().size())
        return;
    gridMode_ = grid;
    decksSplitter_->setToolTip(grid ? "Arraste para redimensionar os monitores e a grade"
                                    : "Arraste para redimensionar PREVIEW/PGM e a lista");
    // The switcher's decks row; the grid's decks row comes with the grid views.
    retire(decks_);
    // Switcher mode with a switcher gives DecksRow. Otherwise a composition model gives
    // CompositionDecksRow, and anything else gives an empty placeholder, including grid mode
    // without a composition model.
    if (!grid && vm_.switcher)
        decks_ = new DecksRow(deckParts(vm_), hooks_, content_);
    else if (vm_.compositionVM)
        decks_ = new CompositionDecksRow(deckParts(vm_), *vm_.compositionVM, hooks_, content_);
    else
        decks_ = new PanelFrame("compositionDecksRow", content_);
    decks_->show();
    // A newly created sibling stacks above earlier ones, so the hint is raised to stay on top.
    hint_->raise();
    // The media list, or the clip grid.
    retire(list_);
    if (!grid)
        list_ = new MediaListView(*listActions_, content_);
    else
        list_ = makeGridView();
    list_->show();
    relayout();
}

QWidget *MainView::makeGridView() {
    // Without a composition model the grid slot gets a placeholder and no dialogs are wired.
    if (!vm_.compositionVM)
        return new PanelFrame("compositionGrid", content_);
    // The grid's dialog callbacks are reassigned every time a grid view is built.
    wireGridDialogs(*vm_.compositionVM, vm_, router_);
    GridViewHooks hooks;
    hooks.hint = [](std::string_view command) { return Shortcuts::hint(command); };
    hooks.confirmDiscard = [this] { return vm_.document().confirmDiscard(); };
    hooks.openProject = [this](const std::string &path) { vm_.document().openProjectFile(path); };
    hooks.setStatus = [this](const std::string &text) { vm_.statusText.set(text); };
    hooks.askText = [this](const QString &title, const QString &prompt, const QString &initial,
                           std::function<void(const QString &)> done) {
        router_.setSheet(Sheet::input(title, prompt, initial, std::move(done)));
    };
    return new CompositionGridView(*vm_.compositionVM, std::move(hooks), content_);
}

void wireGridDialogs(CompositionViewModel &grid, MainViewModel &vm, UIRouter &router) {
    // The router is held by QPointer, so a callback that fires after the router is gone does
    // nothing.
    QPointer<UIRouter> weak(&router);
    GridDialogs &d = grid.dialogs;
    d.rename = [weak](const std::string &title, const std::string &prompt, const std::string &initial,
                      std::function<void(const std::string &)> done) {
        if (weak)
            weak->setSheet(Sheet::rename(QString::fromStdString(title), QString::fromStdString(prompt),
                                         QString::fromStdString(initial),
                                         [done](const QString &text) { done(text.toStdString()); }));
    };
    d.confirm = [](const std::string &title, const std::string &detail, const std::string &stop,
                   std::function<void(bool)> done) {
        // The confirmation panel is given an empty note and a fixed cancel label; done receives
        // the operator's answer.
        ConfirmStopWindow::ask(QString::fromStdString(title), QString::fromStdString(detail), QString(),
                               QString::fromStdString(stop), "Cancelar", Theme::warn(), std::move(done));
    };
    QPointer<MainViewModel> main(&vm);
    d.pickInput = [weak, main](std::function<void(std::shared_ptr<MediaItemViewModel>)> done) {
        if (!weak || !main)
            return;
        // With no inputs, the status text explains why, no sheet opens and done is never called.
        if (main->inputs().items().empty()) {
            main->statusText.set("Nenhum input no projeto: arraste arquivos para a célula ou use “＋ Adicionar”.");
            return;
        }
        Sheet sheet = Sheet::of(Sheet::Kind::pickInput);
        sheet.picked = [done](const std::shared_ptr<MediaItemViewModel> &item) { done(item); };
        weak->setSheet(sheet);
    };
    d.editClip = [weak](const std::shared_ptr<MediaItemViewModel> &item) {
        if (!weak)
            return;
        // Composite items get the composite editor; every other kind gets the clip trim sheet.
        bool composite = item->model->kind == MediaKind::composite;
        Sheet sheet = Sheet::of(composite ? Sheet::Kind::composite : Sheet::Kind::clipTrim);
        sheet.item = item;
        weak->setSheet(sheet);
    };
    d.adjustInput = [weak, main](const std::shared_ptr<MediaItemViewModel> &item) {
        if (weak && main)
            weak->adjustInputFor(item, *main);
    };
    d.adjustCells = [weak, main](std::vector<GridAdjustCell> cells, int selected, const std::string &title) {
        // An empty cell list opens nothing, since there would be no item to show.
        if (!weak || !main || cells.empty())
            return;
        Sheet sheet = Sheet::of(Sheet::Kind::cells);
        // The sheet's item comes from cell 0 when selected is out of range, while selectedCell
        // keeps the raw value; for example, selected -1 with three cells shows cell 0's item.
        sheet.item = cells[selected >= 0 && selected < int(cells.size()) ? std::size_t(selected) : 0].item;
        sheet.cells = std::move(cells);
        sheet.selectedCell = selected;
        sheet.title = QString::fromStdString(title);
        sheet.onCells = [main](const std::vector<CompositeEditorModel::CellEdit> &edits) {
            // The model may be gone by the time the edits arrive, so it is checked again here.
            if (main && main->compositionVM)
                main->compositionVM->setCellGeometries(edits);
        };
        weak->setSheet(sheet);
    };
    d.convert = [weak](const std::shared_ptr<MediaItemViewModel> &item) {
        if (!weak)
            return;
        Sheet sheet = Sheet::of(Sheet::Kind::convert);
        sheet.item = item;
        weak->setSheet(sheet);
    };
}

void MainView::retire(QWidget *view) {
    if (!view)
        return;
    view->hide();
    // Deletion is deferred because retire can run inside the retired view's own handlers or
    // signals.
    view->deleteLater();
    // Pointers nulled by completed deletions are pruned first, so the list does not grow with
    // every swap.
    std::erase_if(retired_, [](const QPointer<QWidget> &gone) { return gone.isNull(); });
    retired_.emplace_back(view);
}

// A fresh ToolPanelView is built on every call. The side splitter exists only for the Left and
// Right docks; any other dock puts the panel at the bottom, under panelSplitter_.
void MainView::rebuildPanel() {
    retire(panel_);
    retire(sideSplitter_);
    sideSplitter_ = nullptr;
    panel_ = new ToolPanelView(vm_, router_, layout_, content_);
    QString dock = layout_.dock();
    if (dock == "Left" || dock == "Right") {
        sideSplitter_ = new ColumnSplitter(&layout_, dock == "Left", content_);
        sideSplitter_->show();
    }
    panel_->show();
    hint_->raise();
}

void MainView::applySlaveLock() {
    bool locked = vm_.isSlaveLocked();
    // Toolbar, banners and content are off for a slave; the overlay lies over them (not over the status
    // bar) and is no part of the disabled area, so its own buttons work.
    upper_->setEnabled(!locked);
    // The overlay is built once per lock. Its parent is this, not upper_, so disabling upper_
    // leaves its buttons enabled.
    if (locked && !overlay_) {
        SlaveOverlayView::Hooks hooks;
        hooks.openConflicts = [this] { router_.setSheet(Sheet::of(Sheet::Kind::syncConflicts)); };
        hooks.showOutputs = [this] {
            if (router_.controller)
                router_.controller->showAdvancedOutput(std::nullopt);
        };
        overlay_ = new SlaveOverlayView(vm_, std::move(hooks), this);
        // The overlay covers upper_'s rectangle, and eventFilter keeps the two matched.
        overlay_->setGeometry(upper_->geometry());
        overlay_->show();
        overlay_->raise();
    } else if (!locked && overlay_) {
        overlay_->hide();
        overlay_->deleteLater();
        overlay_ = nullptr;
    }
}

bool MainView::eventFilter(QObject *watched, QEvent *event) {
    if (watched == upper_ && overlay_ && (event->type() == QEvent::Resize || event->type() == QEvent::Move))
        overlay_->setGeometry(upper_->geometry());
    if (watched == content_ && event->type() == QEvent::Resize)
        relayout();
    // The filter only observes; every event still reaches its target.
    return QWidget::eventFilter(watched, event);
}

void MainView::addBanner(QWidget *banner) {
    banner->setParent(banners_);
    // The cast relies on the QVBoxLayout the constructor gave banners_.
    static_cast<QVBoxLayout *>(banners_->layout())->addWidget(banner);
}

void MainView::relayout() {
    // This can run before rebuildPanel has built a panel (through a resize or signal); laying out
    // without one would place null widgets.
    if (!panel_)
        return;
    const double pad = 8;
    double W = content_->width() - 2 * pad;
    double H = content_->height() - 2 * pad;
    // A content area no larger than its 8-pixel padding on each side is left as it is.
    if (W <= 0 || H <= 0)
        return;
    double m = G::decksMinimum(gridMode_);
    QString dock = layout_.dock();
    double left = pad, top = pad;
    auto place = [](QWidget *w, double x, double y, double width, double height) {
        w->setGeometry(QRectF(x, y, std::max(width, 0.0), std::max(height, 0.0)).toRect());
    };
    double centreX = left, centreW = W;
    // withPanel means the bottom dock, which is any dock other than Left or Right.
    bool withPanel = !(dock == "Left" || dock == "Right");
    if (!withPanel) {
        // Example: content 1000x600 gives W=984 and H=584. Docked Left, the panel starts at x=8
        // and the column starts at 8+side plus one splitter width, with centreW = 984 - side -
        // splitter.
        double side = G::sidePanelWidth(W, layout_.panelWidth());
        if (dock == "Left") {
            place(panel_, left, top, side, H);
            place(sideSplitter_, left + side, top, G::splitter, H);
            centreX = left + side + G::splitter;
        } else {
            centreX = left;
            place(sideSplitter_, left + W - side - G::splitter, top, G::splitter, H);
            place(panel_, left + W - side, top, side, H);
        }
        centreW = W - side - G::splitter;
    }
    // In a side dock the column has no bottom panel, so p is 0.
    double p = withPanel ? G::bottomPanelHeight(H, m, layout_.panelHeight()) : 0;
    auto column = G::column(H, withPanel, p, m, layout_.decksStar(), layout_.listStar());
    // These values feed the splitters' drag callbacks, which size against the last layout.
    lastDecks_ = column.decks;
    lastAvailable_ = column.available;
    lastPanel_ = p;
    double y = top;
    place(decks_, centreX, y, centreW, column.decks);
    y += column.decks;
    place(decksSplitter_, centreX, y, centreW, G::splitter);
    y += G::splitter;
    // The list takes what is left of the column.
    double listHeight = withPanel ? H - p - G::splitter - G::splitter - column.decks : H - G::splitter - column.decks;
    place(list_, centreX, y, centreW, listHeight);
    y += listHeight;
    // In side docks the bottom splitter is hidden; it is only placed for the bottom dock.
    panelSplitter_->setVisible(withPanel);
    if (withPanel) {
        place(panelSplitter_, centreX, y, centreW, G::splitter);
        y += G::splitter;
        place(panel_, centreX, y, centreW, p);
    }
    if (auto hint = layout_.dockHint()) {
        // The hint rectangle is computed in padded coordinates (W by H) and shifted by the padding
        // into content_.
        QRectF r = G::dockHintRect(*hint, W, H, layout_.panelHeight(), layout_.panelWidth());
        hint_->setGeometry(r.translated(pad, pad).toRect());
        hint_->show();
        hint_->raise();
    } else {
        hint_->hide();
    }
}

void MainView::presentSheet() {
    if (sheet_) {
        // sheet_ is cleared and the old dialog disconnected before done(0), so the rejected signal
        // that done(0) emits cannot close the router's new sheet.
        QDialog *old = sheet_;
        sheet_ = nullptr;
        old->disconnect(this);
        old->done(0);
        old->deleteLater();
    }
    const auto &sheet = router_.sheet();
    // When the router has no sheet, the old dialog is removed and nothing else is shown.
    if (!sheet)
        return;
    QWidget *content = router_.viewFor(*sheet, vm_);
    if (!content) {
        // This build has no view for that sheet: nothing is shown and the router is clear again.
        QMetaObject::invokeMethod(
            &router_, [router = &router_] { router->close(); }, Qt::QueuedConnection);
        return;
    }
    auto *dialog = new QDialog(window());
    dialog->setWindowModality(Qt::WindowModal);
    dialog->setWindowTitle(window()->windowTitle());
    dialog->setObjectName("sheet-" + sheet->id());
    // The window role, like the object name, comes from the sheet's id.
    dialog->setWindowRole("sheet-" + sheet->id()); // tells the desktop (and tests) which sheet this is
    auto *box = new QVBoxLayout(dialog);
    box->setContentsMargins(0, 0, 0, 0);
    box->addWidget(content);
    QPalette palette = dialog->palette();
    palette.setColor(QPalette::Window, Theme::bg());
    dialog->setPalette(palette);
    sheet_ = dialog;
    // The size its content asks (adjustSize would hold a window to two thirds of the screen and squeeze a
    // sheet's wrapped texts and fields there), less where the screen has no room for it with its frame;
    // centred on the window with its whole frame on the screen: left to the window manager or to Qt, a sheet
    // taller than half the screen may open with its title bar above the screen, where it cannot be dragged.
    QSize size = dialog->sizeHint();
    // For content that wraps, the height is raised to what heightForWidth needs at the hinted
    // width.
    if (dialog->hasHeightForWidth())
        size.setHeight(std::max(size.height(), dialog->heightForWidth(size.width())));
    fitToScreen(dialog, size, window());
    // Closed by the window manager or Esc without the view's own answer: the sheet is dismissed.
    connect(dialog, &QDialog::rejected, this, [this, dialog] {
        // Only the current dialog closes the router; a replaced dialog rejecting later does
        // nothing.
        if (sheet_ == dialog)
            router_.close();
    });
    dialog->show();
    // Focus goes to the sheet's content, so its keys go there rather than to the main window.
    content->setFocus();
}

} // namespace dorv
