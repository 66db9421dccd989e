#pragma once
// The docked tool panel: its grip, the tab bar (Timer, Áudio, Saídas, Sincronia, Clipe / Camada in the
// clip-grid mode, Config) and one scrolling page; and the configuration page with its operation and
// about sections. Pages of other subsystems show their empty frame until they are built in.
#include "DorvCore/util/VideoFormat.h"

#include <QWidget>

#include <optional>
#include <vector>

class QBoxLayout;
class QCheckBox;
class QComboBox;
class QLabel;
class QScrollArea;

namespace dorv {

class ClipTimeView;
class DVButton;
class MainViewModel;
class PanelGrip;
class PanelLayout;
class UIRouter;

// One line under the program's frame-rate choice: how many video inputs run at which rate, and a button
// that moves the program to the rate most of them use (fewer inputs then need rate conversion). Shows
// nothing without an input of known rate.
class InputRateSummary : public QWidget {
public:
    explicit InputRateSummary(MainViewModel &vm, QWidget *parent = nullptr);

    QLabel *text() const { return text_; }
    // The "Usar …" button; hidden when there is nothing to suggest.
    DVButton *useButton() const { return use_; }
    // Reads the items, the program rate and the encoder state again.
    void refresh();

private:
    MainViewModel &vm_;
    QLabel *text_;
    DVButton *use_;
    std::optional<FrameRateChoice> suggestion_;
};

// The "Config" page: operation, grid (in a clip-grid project), about.
class ConfigTab : public QWidget {
public:
    ConfigTab(MainViewModel &vm, UIRouter &router, QWidget *parent = nullptr);

    QComboBox *transitionPicker() const { return transition_; }
    QCheckBox *autoSaveBox() const { return autoSave_; }
    QComboBox *minutesPicker() const { return minutes_; }
    QLabel *shortcutSummary() const { return summary_; }
    DVButton *shortcutsButton() const { return shortcuts_; }
    // The card of the grid settings; null outside a clip-grid project.
    QWidget *gridCard() const { return gridCard_; }
    QLabel *programLine() const { return programLine_; }
    QLabel *updateStatus() const { return updateStatus_; }
    DVButton *downloadButton() const { return download_; }
    DVButton *testCardButton() const { return testCardButton_; }
    QLabel *testCardNote() const { return testCardNote_; }

private:
    void refresh();
    void placeGridCard();

    MainViewModel &vm_;
    QLayout *flow_;
    QWidget *gridCard_ = nullptr;
    QWidget *aboutCard_;
    QWidget *apiCard_ = nullptr;
    QWidget *oscCard_ = nullptr; // OSC remote control
    QLabel *programLine_;
    QLabel *updateStatus_;
    DVButton *download_;
    DVButton *testCardButton_;
    QLabel *testCardNote_;
    QComboBox *transition_;
    std::vector<std::pair<QCheckBox *, int>> boxes_;
    QCheckBox *autoSave_;
    QComboBox *minutes_;
    QLabel *summary_;
    DVButton *shortcuts_;
};

class ToolPanelView : public QWidget {
public:
    ToolPanelView(MainViewModel &vm, UIRouter &router, PanelLayout &layout, QWidget *parent = nullptr);

    int tab() const { return tab_; }
    void setTab(int index);
    // The titles of the tab buttons shown, in order.
    QStringList tabTitles() const;
    PanelGrip *grip() const { return grip_; }
    QWidget *page() const { return page_; }
    // The clip clock shown beside or above the tabs; null while the clock is hidden.
    ClipTimeView *clipClock() const { return clock_; }

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    void rebuildTabs();
    void showPage();
    // Shows, hides or moves the clip clock block after its visibility or the dock changed.
    void arrangeClipClock();

    MainViewModel &vm_;
    UIRouter &router_;
    PanelLayout &layout_;
    PanelGrip *grip_;
    QBoxLayout *body_;
    QWidget *clockBlock_ = nullptr;
    ClipTimeView *clock_ = nullptr;
    bool clockBottom_ = false;
    QWidget *tabBar_;
    QScrollArea *scroll_;
    QWidget *page_ = nullptr;
    std::vector<DVButton *> buttons_;
    int tab_ = 0;
    bool grid_ = false;
};

} // namespace dorv
