#pragma once
// The strip across the top of the main window: logo and lockup, the "Projeto" menu, the "＋ Adicionar"
// menu, the list/grid switch or the mode tag, the on-air controls and the help menu. It keeps no state:
// everything is read from the controller and every click goes to the controller or the router.
#include "SarvondelStudio/foundation/Signal.h"

#include <QWidget>

#include <vector>

class QHBoxLayout;
class QLabel;
class QToolButton;

namespace dorv {

class SyncBadgeView;

class DVButton;
class DVToggleButton;
class MainViewModel;
class UIRouter;

class ToolbarView : public QWidget {
public:
    ToolbarView(MainViewModel &vm, UIRouter &router, QWidget *parent = nullptr);
    ~ToolbarView() override;

    QToolButton *projectMenu() const { return project_; }
    QToolButton *addMenu() const { return add_; }
    QToolButton *helpMenu() const { return help_; }
    QLabel *modeTag() const { return tag_; }
    SyncBadgeView *syncBadge() const { return syncBadge_; }
    DVToggleButton *gridToggle() const { return gridToggle_; }
    DVToggleButton *recordButton() const { return record_; }
    DVToggleButton *streamButton() const { return stream_; }
    QToolButton *streamMenu() const { return streamMenu_; }
    // The LED output button, or in the advanced output mode the button of all its screens together.
    DVToggleButton *outputButton() const { return output_; }
    // "Monitor do LED", or "Saída avançada" in the advanced output mode; built afresh each time it opens.
    QToolButton *outputMenu() const { return outputMenu_; }
    void fillOutputMenu();
    // The stream menu's items, built afresh each time it opens.
    void fillStreamMenu();
    // One button per aux output, in list order (program outputs left out in the advanced output mode).
    const std::vector<DVToggleButton *> &auxButtons() const { return auxButtons_; }

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    void refresh();

    MainViewModel &vm_;
    UIRouter &router_;
    SyncBadgeView *syncBadge_;
    QToolButton *project_;
    QToolButton *add_;
    QToolButton *help_;
    QLabel *tag_;
    DVToggleButton *gridToggle_;
    DVToggleButton *record_;
    DVToggleButton *stream_;
    QToolButton *streamMenu_;
    DVToggleButton *output_;
    QToolButton *outputMenu_;
    SignalToken encodingToken_;
    void refreshOutput();
    // Every aux output, watched for the advanced output button (a program output switched on counts).
    std::vector<const void *> auxWatched_;
    std::vector<SignalToken> outputTokens_;
    // Aux output buttons: rebuilt on the next turn when the list changes, relabelled in place otherwise.
    void queueAuxButtons();
    void refreshAuxButtons();
    QHBoxLayout *auxRow_ = nullptr;
    std::vector<DVToggleButton *> auxButtons_;
    std::vector<const void *> auxShown_;
    std::vector<SignalToken> auxTokens_;
    bool auxQueued_ = false;
};

// The two-line product lockup: "Sarvondel" over six coloured letters.
class Lockup : public QWidget {
public:
    explicit Lockup(QWidget *parent = nullptr);

protected:
    void paintEvent(QPaintEvent *event) override;
};

} // namespace dorv
