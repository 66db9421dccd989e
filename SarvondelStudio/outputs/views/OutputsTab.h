#pragma once
// The "Saídas" page of the tool panel: the program's size and frame rate, the main LED output (its
// monitor, window options and test card) and the wait screen. Every control reads the main controller
// and every action calls it; the page rebuilds its rows when an observed value changes. Main thread.
#include "SarvondelStudio/foundation/Signal.h"

#include <QWidget>

#include <functional>
#include <vector>

class QVBoxLayout;

namespace dorv {

class MainViewModel;

class OutputsTab : public QWidget {
public:
    explicit OutputsTab(MainViewModel &vm, QWidget *parent = nullptr);
    ~OutputsTab() override;

    // Rebuilds every section from the controller.
    void refresh();

    // Advanced output: opens the editor with the LED screen selected (set by the tool panel).
    std::function<void()> openAdvancedOutput;
    // The line under the frame-rate choice that sums up the inputs' rates (set by the tool panel).
    std::function<QWidget *()> rateSummary;

private:
    QWidget *programSection();
    QWidget *ledSection();
    QWidget *waitScreenSection();
    QWidget *advancedOutputSection();

    MainViewModel &vm_;
    QVBoxLayout *column_;
    QWidget *content_ = nullptr;
    std::vector<SignalToken> tokens_;
    // Aux output cards: the page also follows every aux output's observed values.
    std::vector<SignalToken> auxTokens_;
    std::function<void()> later_;
    bool queued_ = false;
};

} // namespace dorv
