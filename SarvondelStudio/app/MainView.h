#pragma once
// The root of the main window's content: toolbar, content area (decks row, list or grid, tool panel in
// one of three dock arrangements, with splitters and the landing rectangle of a grip drag), status bar,
// and the router's sheet presented as a window-modal dialog. Main thread only.
#include <QPointer>

#include <QWidget>
#include <memory>
#include <vector>

#include <QDialog>

namespace dorv {

class CompositionViewModel;
class MainViewModel;
class PanelLayout;
class RowSplitter;
class SlaveOverlayView;
class ColumnSplitter;
class StatusBarView;
class ToolPanelView;
class ToolbarView;
class UIRouter;
struct DeckHooks;
class MainListActions;

// The empty frame a hosted panel shows until its view is built in.
class PanelFrame : public QWidget {
public:
    explicit PanelFrame(const QString &name, QWidget *parent = nullptr);

protected:
    void paintEvent(QPaintEvent *event) override;
};

// Points the grid view model's dialogs at the window's sheets and confirmation panel.
void wireGridDialogs(CompositionViewModel &grid, MainViewModel &vm, UIRouter &router);

class MainView : public QWidget {
public:
    MainView(MainViewModel &vm, UIRouter &router, PanelLayout &layout, QWidget *parent = nullptr);
    ~MainView() override;

    ToolbarView *toolbar() const { return toolbar_; }
    // The column of banners under the toolbar; each banner shows and hides itself.
    QWidget *bannerColumn() const { return banners_; }
    // Adds a banner at the bottom of the column.
    void addBanner(QWidget *banner);
    StatusBarView *statusBar() const { return status_; }
    ToolPanelView *toolPanel() const { return panel_; }
    QWidget *decksRow() const { return decks_; }
    QWidget *list() const { return list_; }
    QWidget *content() const { return content_; }
    // The slave overlay, while this computer is a slave.
    SlaveOverlayView *slaveOverlay() const { return overlay_; }
    // The dialog presenting the router's sheet, while there is one.
    QDialog *sheetDialog() const { return sheet_; }

    // Lays out the content area from its size, the mode and the panel layout.
    void relayout();

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void presentSheet();
    // Disables the window's upper part and lays the overlay over it while this computer is a slave.
    void applySlaveLock();
    void rebuildPanel();
    void applyMode();
    // Hides a view given up and deletes it once the event loop runs: the mode and the dock change inside
    // announcements that may still call the view's handlers, or from the view's own events (a project
    // dropped on the list, the panel's grip let go).
    void retire(QWidget *view);
    // The clip grid of a grid project, with its dialogs wired to this window.
    QWidget *makeGridView();

    MainViewModel &vm_;
    UIRouter &router_;
    PanelLayout &layout_;
    ToolbarView *toolbar_;
    QWidget *upper_;
    QWidget *banners_;
    SlaveOverlayView *overlay_ = nullptr;
    QWidget *content_;
    QWidget *decks_;
    QWidget *list_;
    RowSplitter *decksSplitter_;
    RowSplitter *panelSplitter_;
    ColumnSplitter *sideSplitter_ = nullptr;
    ToolPanelView *panel_ = nullptr;
    QWidget *hint_;
    StatusBarView *status_;
    QPointer<QDialog> sheet_;
    std::shared_ptr<DeckHooks> hooks_;
    std::unique_ptr<MainListActions> listActions_;
    std::vector<QPointer<QWidget>> retired_;
    bool gridMode_ = false;
    double lastDecks_ = 0, lastAvailable_ = 0, lastPanel_ = 0;
};

} // namespace dorv
