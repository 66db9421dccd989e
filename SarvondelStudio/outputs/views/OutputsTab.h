#pragma once
// The "Saídas" page of the tool panel: the program's size and frame rate, the main LED output (its
// monitor, window options and test card), the aux outputs and the wait screen. Every control reads the
// outputs controller (the size and the frame rate the project controller) and every action calls it; the
// page rebuilds its rows when an observed value changes. Main thread; both controllers outlive the page.
#include "SarvondelStudio/foundation/Signal.h"

#include <QComboBox>
#include <QWidget>

#include <functional>
#include <vector>

class QVBoxLayout;

namespace dorv {

class OutputsController;
class ProjectController;

// The LED section's monitor choice: where the section's fixed width cannot hold the choice made, the field
// shows it cut with an ellipsis, and its tool tip shows it whole above the picker's own tip.
class MonitorPicker : public QComboBox {
public:
    using QComboBox::QComboBox;

    // The choice as the field draws it at the picker's present width.
    QString shownText() const;

protected:
    bool event(QEvent *event) override;
    void paintEvent(QPaintEvent *event) override;

private:
    QRect field() const;
};

class OutputsTab : public QWidget {
public:
    OutputsTab(OutputsController &outputs, ProjectController &document, QWidget *parent = nullptr);
    ~OutputsTab() override;

    // Rebuilds every section from the controllers.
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

    OutputsController &outputs_;
    ProjectController &document_;
    QVBoxLayout *column_;
    QWidget *content_ = nullptr;
    std::vector<SignalToken> tokens_;
    // Aux output cards: the page also follows every aux output's observed values.
    std::vector<SignalToken> auxTokens_;
    std::function<void()> later_;
    bool queued_ = false;
};

} // namespace dorv
