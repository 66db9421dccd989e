#pragma once
// The rectangle stage of the advanced output editor: one space in pixels (the program canvas or an output
// screen) with the slice rectangles that lie in it, over the live picture. The operator selects, moves,
// resizes, nudges, deletes and duplicates rectangles with the mouse and the keyboard; the stage changes
// nothing itself, every edit leaves through a callback and the new rectangles come back through the
// setters. Keys: Backspace or Delete removes, Ctrl+D duplicates, arrows move (Shift: by 10), Meta+arrows
// resize; Alt leaves every key to the window. Main thread only.
#include "DorvCore/util/PixelRect.h"
#include "DorvCore/util/Uuid.h"
#include "SarvondelStudio/advancedoutput/AdvancedOutputModel.h"
#include "SarvondelStudio/compositeeditor/views/ZoomableStage.h"
#include "SarvondelStudio/render/FrameView.h"

#include <array>
#include <functional>
#include <optional>
#include <utility>
#include <vector>

namespace dorv {

class RectStage : public ZoomableStage {
    Q_OBJECT
public:
    explicit RectStage(QWidget *parent = nullptr);
    ~RectStage() override;

    // A change of the space size refits the view; the others redraw the overlay when they differ.
    void setSpaceSize(int width, int height);
    int spaceWidth() const { return spaceWidth_; }
    int spaceHeight() const { return spaceHeight_; }
    void setRects(std::vector<StageRect> rects);
    const std::vector<StageRect> &rects() const { return rects_; }
    void setSelectedIndex(int index);
    int selectedIndex() const { return selectedIndex_; }
    void setReadOnly(bool readOnly);
    bool isReadOnly() const { return readOnly_; }
    void setDimOutside(bool dim);
    bool dimOutside() const { return dimOutside_; }
    // The identity of the selected slice; a change to another slice brings its rectangle into view when
    // it lies wholly outside.
    void setSelectionId(std::optional<Uuid> id);

    // The live picture under the overlay (presenter, screen layout).
    FrameView *picture() const { return picture_; }
    QWidget *overlay() const;

    // (index, rect, final): final is false for the steps of a drag, true at its end and for key nudges.
    std::function<void(int, const PixelRect &, bool)> onRectEdited;
    // A rectangle other than the selected one was clicked.
    std::function<void(int)> onSelect;
    std::function<void()> onDelete;
    std::function<void()> onDuplicate;

    // Where a space rectangle lies in the view.
    QRectF viewRect(const PixelRect &r) const;
    // The eight handle points of a view rectangle, in hit-test order.
    static std::array<std::pair<RectHandle, QPointF>, 8> handles(const QRectF &r);
    // The rectangle and handle under a view point: the selected rectangle's handles and body first, then
    // the topmost rectangle; (-1, move) for none.
    std::pair<int, RectHandle> hitTestRects(QPointF point) const;
    // Draws the dimming, grid, space border, rectangles, labels and handles.
    void drawOverlay(QPainter &painter) const;
    // The label text a rectangle shows.
    QString labelText(const StageRect &r, bool selected) const;

    void layoutStage() override;

protected:
    QSizeF spaceSize() const override;
    double fitMargin() const override { return 16; }
    Qt::CursorShape stageCursor(QPointF point) const override;

    void mousePressEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    bool event(QEvent *event) override;

private:
    bool handleKey(const QKeyEvent *event, bool dryRun);
    PixelRect snap(PixelRect rect, RectHandle handle, bool free, int index) const;
    void drawRect(QPainter &painter, const StageRect &r, bool selected) const;
    void revealSelected();
    bool selectedValid() const { return selectedIndex_ >= 0 && selectedIndex_ < static_cast<int>(rects_.size()); }

    int spaceWidth_ = 1920;
    int spaceHeight_ = 1080;
    std::vector<StageRect> rects_;
    int selectedIndex_ = -1;
    bool readOnly_ = false;
    bool dimOutside_ = false;
    std::optional<Uuid> selectionId_;
    FrameView *picture_;
    StagePaintLayer *overlay_;
    std::optional<FramePart> shownPart_;

    int dragIndex_ = -1;
    RectHandle dragHandle_ = RectHandle::move;
    QPointF dragFrom_;
    PixelRect dragStart_;
    PixelRect dragLast_;
    bool dragMoved_ = false;
};

} // namespace dorv
