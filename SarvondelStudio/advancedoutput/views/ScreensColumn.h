#pragma once
// The left column of the advanced output editor: the output screens with their slices in drawing order,
// where the operator selects a screen or a slice, switches slices on and off, and adds, duplicates,
// removes and reorders slices and screens. Every control calls the model; the column keeps no state of
// its own and follows the model's changes. Main thread only.
#include "SarvondelStudio/foundation/Signal.h"

#include <QFrame>
#include <QWidget>

#include <memory>
#include <vector>

class QCheckBox;
class QLabel;
class QScrollArea;
class QVBoxLayout;

namespace dorv {

class AdvancedOutputModel;
class DVButton;
class ScreenDraft;
class SliceDraft;

// One screen of the list: title, detail, the not-program line and the test-card dot.
class ScreenRow : public QFrame {
    Q_OBJECT
public:
    ScreenRow(std::weak_ptr<AdvancedOutputModel> model, std::shared_ptr<ScreenDraft> screen, QWidget *parent);
    void sync();
    const std::shared_ptr<ScreenDraft> &screen() const { return screen_; }
    bool isSelectedRow() const { return selected_; }
    bool isOutlined() const { return outlined_; }
    QLabel *noteLabel() const { return note_; }
    QWidget *cardDot() const { return dot_; }

protected:
    void mousePressEvent(QMouseEvent *event) override;
    void paintEvent(QPaintEvent *event) override;

private:
    std::weak_ptr<AdvancedOutputModel> model_;
    std::shared_ptr<ScreenDraft> screen_;
    QWidget *dot_;
    QLabel *title_, *detail_, *note_;
    bool selected_ = false, outlined_ = false;
};

// One slice of the list: the on/off box, its name and its summary.
class SliceRow : public QFrame {
    Q_OBJECT
public:
    SliceRow(std::weak_ptr<AdvancedOutputModel> model, std::shared_ptr<ScreenDraft> screen,
             std::shared_ptr<SliceDraft> slice, QWidget *parent);
    void sync();
    const std::shared_ptr<SliceDraft> &slice() const { return slice_; }
    QCheckBox *enabledBox() const { return box_; }
    bool isSelectedRow() const { return selected_; }

protected:
    void mousePressEvent(QMouseEvent *event) override;
    void paintEvent(QPaintEvent *event) override;

private:
    std::weak_ptr<AdvancedOutputModel> model_;
    std::shared_ptr<ScreenDraft> screen_;
    std::shared_ptr<SliceDraft> slice_;
    QCheckBox *box_;
    QLabel *name_, *summary_;
    bool selected_ = false;
};

class ScreensColumn : public QWidget {
    Q_OBJECT
public:
    explicit ScreensColumn(std::shared_ptr<AdvancedOutputModel> model, QWidget *parent = nullptr);
    ~ScreensColumn() override;

    // Follows the model: rebuilds the rows when screens or slices came or went, updates them otherwise.
    void sync();

    DVButton *addScreenButton() const { return addScreen_; }
    DVButton *removeScreenButton() const { return removeScreen_; }
    DVButton *addSliceButton() const { return addSlice_; }
    DVButton *duplicateButton() const { return duplicate_; }
    DVButton *removeSliceButton() const { return removeSlice_; }
    DVButton *upButton() const { return up_; }
    DVButton *downButton() const { return down_; }
    DVButton *programButton() const { return program_; }
    const std::vector<ScreenRow *> &screenRows() const { return screenRows_; }
    const std::vector<SliceRow *> &sliceRows() const { return sliceRows_; }
    QScrollArea *list() const { return scroll_; }

private:
    void rebuild();
    void followSelection();

    std::weak_ptr<AdvancedOutputModel> model_;
    SignalToken token_;
    DVButton *addScreen_, *removeScreen_, *addSlice_, *duplicate_, *removeSlice_, *up_, *down_, *program_;
    QScrollArea *scroll_;
    QWidget *rowsHolder_;
    QVBoxLayout *rows_;
    std::vector<ScreenRow *> screenRows_;
    std::vector<SliceRow *> sliceRows_;
    std::vector<const void *> structure_;
    const SliceDraft *lastSelectedSlice_ = nullptr;
    bool shownOnce_ = false;
};

} // namespace dorv
