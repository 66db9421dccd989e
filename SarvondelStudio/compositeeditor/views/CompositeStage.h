#pragma once
// The stage of the composite input editor: the live composed picture of the working copy, with the canvas
// and a margin of a tenth of the canvas on every side, on which the operator picks a layer, moves it,
// resizes it by eight handles (Shift keeps the ratio, Alt or Meta resizes about the centre), crops it
// (crop mode, a double click, or Ctrl on a handle), slides the picture inside its crop, and nudges it with
// the arrow keys (Shift: 10 px). Drags snap to the canvas and the other layers unless Ctrl is held or the
// magnet is off. The stage never draws layers: it asks the editor's compositor for the canvas region it
// shows and draws frames, handles, guides and labels over that picture. Main thread only.
#include "SarvondelStudio/compositeeditor/CompositeEditorMath.h"
#include "SarvondelStudio/compositeeditor/views/ZoomableStage.h"

#include <QPointF>
#include <QTimer>

#include <memory>
#include <optional>
#include <string>

namespace dorv {

class CompositeEditorModel;
class FrameView;
class LayerRuntime;

class CompositeStage : public ZoomableStage {
    Q_OBJECT
public:
    explicit CompositeStage(std::shared_ptr<CompositeEditorModel> model, QWidget *parent = nullptr);
    ~CompositeStage() override;

    const std::shared_ptr<CompositeEditorModel> &model() const { return model_; }
    FrameView *picture() const { return picture_; }
    QWidget *overlay() const;

    // Canvas pixels ↔ view points.
    QPointF toView(double x, double y) const;
    QPointF toCanvas(QPointF point) const;
    // The selected layer's handle under a canvas point; none without a selection.
    EditorMath::Handle hitHandle(QPointF canvas) const;
    // The top-most visible picture layer under a canvas point (in a grid column only the chosen cell's).
    std::shared_ptr<LayerRuntime> hitLayer(QPointF canvas) const;

    // Asks the compositor for the region shown now; the last request made (tests).
    void requestPicture();
    const std::optional<EditorMath::PictureRequest> &lastRequest() const { return lastRequest_; }

    // What the last drag step snapped to, and whether the measurement label shows.
    const std::optional<double> &guideX() const { return guideX_; }
    const std::optional<double> &guideY() const { return guideY_; }
    const std::optional<std::string> &snapNote() const { return snapNote_; }
    bool showLabel() const { return showLabel_; }
    // The text of the measurement label for the selected layer.
    QString labelText() const;

    void drawOverlay(QPainter &painter) const;
    void layoutStage() override;

protected:
    QSizeF spaceSize() const override;
    void viewDidZoomOrPan() override;
    Qt::CursorShape stageCursor(QPointF point) const override;

    void mousePressEvent(QMouseEvent *event) override;
    void mouseDoubleClickEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;

private:
    void press(QMouseEvent *event, bool doubleClick);
    void dragTo(QPointF canvas, Qt::KeyboardModifiers modifiers);
    std::vector<EditorMath::SnapLayer> otherLayers() const;
    void redrawOverlay();

    std::shared_ptr<CompositeEditorModel> model_;
    FrameView *picture_;
    StagePaintLayer *overlay_;
    QTimer refresh_;
    std::optional<EditorMath::PictureRequest> lastRequest_;

    std::shared_ptr<LayerRuntime> dragLayer_;
    EditorMath::Handle dragHandle_ = EditorMath::Handle::none;
    QPointF dragStart_;
    CropFrame start_;
    bool dragCrop_ = false;
    bool dragPan_ = false;
    std::optional<double> guideX_, guideY_;
    std::optional<std::string> snapNote_;
    bool showLabel_ = false;
};

} // namespace dorv
