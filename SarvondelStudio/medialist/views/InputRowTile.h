#pragma once
// One input of the media list as a row (rows mode) or a tile (tiles mode), each with a full and a
// minimised form chosen by the input's `isCollapsed`. Pure views of the input's state: they change it
// only through their minimise buttons and loop controls. Main thread only.
#include "SarvondelStudio/foundation/Signal.h"

#include <QPointer>
#include <QWidget>

#include <memory>
#include <optional>
#include <vector>

class QCheckBox;
class QLabel;

namespace dorv {

class DVButton;
class DVToggleButton;
class ElidedLabel;
class MediaItemViewModel;
class MediaListActions;

// The common part: the input, the rebuild of the content after a change of the input (deferred to the
// event loop, so a button may change the input that owns it) and the live values left to their views.
class InputView : public QWidget {
public:
    InputView(std::shared_ptr<MediaItemViewModel> item, MediaListActions &actions, QWidget *parent);
    ~InputView() override;
    const std::shared_ptr<MediaItemViewModel> &item() const { return item_; }
    // Builds the content now (a pending rebuild is dropped).
    void rebuildNow();
    // The colour the view stands on (the list's selection or panel): the live values that sit directly
    // on it paint it themselves, so they repaint alone.
    void setBackdrop(const QColor &colour);

protected:
    virtual void build(QWidget *content) = 0;
    // The live texts that sit directly on the backdrop.
    virtual bool textsOnBackdrop() const { return false; }
    void scheduleRebuild();
    void applyBackdrop();

    std::shared_ptr<MediaItemViewModel> item_;
    MediaListActions &actions_;

private:
    QWidget *content_ = nullptr;
    bool pending_ = false;
    std::optional<QColor> backdrop_;
    std::vector<SignalToken> tokens_;
};

// A full row keeps room for its name column: in a list too narrow for all its columns, the duration column
// and then the format column are left out. What is left of the name column's texts is cut with an ellipsis.
class RowView : public InputView {
public:
    RowView(std::shared_ptr<MediaItemViewModel> item, MediaListActions &actions, QWidget *parent = nullptr);
    QSize minimumSizeHint() const override;

protected:
    void build(QWidget *content) override;
    bool textsOnBackdrop() const override { return true; }
    void resizeEvent(QResizeEvent *event) override;

private:
    void buildCollapsed(QWidget *content);
    void buildFull(QWidget *content);
    // Shows the columns that leave the name column its room in the row's width.
    void fitColumns();

    QPointer<QWidget> duration_;
    QPointer<QWidget> format_;
    QPointer<QLabel> missing_;
};

class TileView : public InputView {
public:
    TileView(std::shared_ptr<MediaItemViewModel> item, MediaListActions &actions, QWidget *parent = nullptr);
    // The outline's colour now: warning for an overlay, else program, else preview, else none.
    QColor tallyColour() const;

protected:
    void build(QWidget *content) override;
    void paintEvent(QPaintEvent *event) override;
};

} // namespace dorv
