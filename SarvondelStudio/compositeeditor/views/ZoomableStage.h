#pragma once
// The zoomable drawing surface both stage editors stand on. It shows a rectangular space (canvas pixels,
// output pixels) scaled into the widget, keeps the scale at which the whole space fits, and zooms and pans
// it: the wheel and pinch zoom about the pointer, precise (touchpad) scrolling pans, the space bar held or
// the middle button turns dragging into hand panning. Subclasses supply the space size and draw their
// overlay; widget coordinates are the stage's view points (y down). Main thread only.
#include "SarvondelStudio/compositeeditor/StageViewport.h"

#include <QImage>
#include <QPointF>
#include <QRectF>
#include <QWidget>

#include <array>
#include <functional>
#include <memory>
#include <optional>

class QMouseEvent;
class QPainter;

namespace dorv {

// The transparent child over a stage's picture on which the stage draws with `draw`; it never takes the
// mouse, so clicks reach the stage.
class StagePaintLayer : public QWidget {
public:
    StagePaintLayer(QWidget *stage, std::function<void(QPainter &)> draw);

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    std::function<void(QPainter &)> draw_;
};

class ZoomableStage : public QWidget {
    Q_OBJECT
public:
    explicit ZoomableStage(QWidget *parent = nullptr);
    ~ZoomableStage() override;

    // The zoom and pan shown; replacing it with another object refits and redraws. The stage keeps a
    // shared hold, so a viewport outlives neither its stage nor its zoom bar.
    const std::shared_ptr<StageViewport> &viewport() const { return viewport_; }
    void setViewport(std::shared_ptr<StageViewport> viewport);

    // View points per space unit, and the view point of the space's top-left corner.
    double k() const { return k_; }
    double ox() const { return ox_; }
    double oy() const { return oy_; }
    bool spaceHeld() const { return spaceHeld_; }
    bool panning() const { return panFrom_.has_value(); }

    // The space in view coordinates, each side at least one space unit.
    QRectF spaceRect() const;

    // Zooms by `factor` keeping the space point under `point` where it is; nothing when the limited zoom
    // equals the current one.
    void zoomBy(double factor, QPointF point);
    void panBy(double dx, double dy);
    void setSpaceHeld(bool held);

    // Refits the space into the widget (the layout pass); subclasses extend it to place their children.
    virtual void layoutStage();

protected:
    // The space's size in space units; base 1 × 1.
    virtual QSizeF spaceSize() const { return {1, 1}; }
    // View points kept free on every side of the fitted space.
    virtual double fitMargin() const { return 0; }
    // Called after every viewport change, once the layout has been refreshed.
    virtual void viewDidZoomOrPan() {}
    // The cursor for what lies under `point` when no hand pan runs and the space bar is up.
    virtual Qt::CursorShape stageCursor(QPointF point) const;

    // The left-button contract of subclasses: press → beginPanIfSpaceHeld, move → continuePanIfPanning,
    // release → endPanIfPanning; each answers whether the event was the hand pan's.
    bool beginPanIfSpaceHeld(const QMouseEvent *event);
    bool continuePanIfPanning(const QMouseEvent *event);
    bool endPanIfPanning();
    void updateCursor();
    // The one-pixel grid over the visible part of the space, from 8 view points per space unit.
    void drawPixelGrid(QPainter &painter) const;

    void resizeEvent(QResizeEvent *event) override;
    void wheelEvent(QWheelEvent *event) override;
    bool event(QEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void refresh();
    void updateFit();
    void beginPan(QPointF point);
    void continuePan(QPointF point);
    bool spaceKey(QObject *receiver, QKeyEvent *event);
    bool mouseOver() const;

    std::shared_ptr<StageViewport> viewport_;
    double k_ = 1;
    double ox_ = 0;
    double oy_ = 0;
    bool spaceHeld_ = false;
    std::optional<QPointF> panFrom_;
    QPointF panStart_;
    mutable QImage gridImage_;
    mutable std::array<double, 7> gridKey_{};
};

} // namespace dorv
