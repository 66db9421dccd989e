#pragma once
// The LED screens of the stage in 3D with a deck's live picture on their faces, seen through the camera of
// a view state. It draws only when something changed: a new picture (the presenter's announcement wakes it,
// as it wakes a FrameView), the blink of the status LEDs (a timer at the next half second), the camera, the
// scene or the size. The picture is reduced to at most 2048 px with mipmaps; the scene is drawn into a 4x
// multisampled target and resolved into the widget. Main thread only.
#include "SarvondelStudio/foundation/Signal.h"
#include "SarvondelStudio/render/PixelBuffer.h"

#include <QOpenGLWidget>
#include <QPoint>
#include <QTimer>

#include <memory>
#include <optional>

namespace dorv {

class FramePresenter;
class GpuRenderState;
class GpuTextureCache;
class Led3DBuffers;
class Led3DScene;
class Led3DViewState;

class Led3DView : public QOpenGLWidget {
    Q_OBJECT
public:
    explicit Led3DView(QWidget *parent = nullptr);
    ~Led3DView() override;

    void setPresenter(std::shared_ptr<FramePresenter> presenter);
    const std::shared_ptr<FramePresenter> &presenter() const { return presenter_; }
    void setState(std::shared_ptr<Led3DViewState> state);
    const std::shared_ptr<Led3DViewState> &state() const { return state_; }
    // The scene drawn. The first scene a view receives resets its camera; later ones keep what the operator
    // did. The same scene again changes nothing.
    void setScene(std::shared_ptr<const Led3DScene> scene);
    const std::shared_ptr<const Led3DScene> &scene() const { return scene_; }
    // Draws again at the next tick (after a camera change made elsewhere).
    void markForRedraw();

    // One tick of the display clock: draws when the picture or anything else changed; otherwise it sleeps.
    void onFrame();
    bool ticking() const { return link_.isActive(); }
    // The size of the reduced picture of a frame of w x h pixels: the longer side at most 2048.
    static QSize reducedSize(int width, int height);

    // Tests and diagnostics: frames drawn, the reduced picture's size, the blink phase drawn last.
    int draws() const { return draws_; }
    QSize pictureSize() const { return {pictureW_, pictureH_}; }
    bool ledLitDrawn() const { return ledLit_; }

protected:
    void initializeGL() override;
    void paintGL() override;
    void resizeGL(int width, int height) override;
    void showEvent(QShowEvent *event) override;
    void hideEvent(QHideEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseDoubleClickEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void wheelEvent(QWheelEvent *event) override;
    bool event(QEvent *event) override;

private:
    void wake();
    void releaseGl();
    void cameraMoved();
    void scheduleBlink();
    bool hasLitLeds() const;
    bool ensureTargets(int width, int height);
    void reducePicture(const PixelBufferRef &frame);
    void drawScene(int width, int height);

    std::shared_ptr<FramePresenter> presenter_;
    std::shared_ptr<Led3DViewState> state_;
    std::shared_ptr<const Led3DScene> scene_;
    PixelBufferRef lastDrawn_;
    PixelBufferRef reduced_; // the frame the picture texture holds
    bool needsRedraw_ = true;
    bool first_ = true;
    bool ledLit_ = true;
    std::optional<QPointF> lastPoint_;
    bool panning_ = false;
    int draws_ = 0;
    QTimer link_;
    QTimer blink_;
    SignalToken pictureToken_;

    // GL objects of this view's context.
    std::unique_ptr<Led3DBuffers> buffers_;
    std::unique_ptr<GpuRenderState> renderState_;
    std::unique_ptr<GpuTextureCache> cache_;
    unsigned msaaFbo_ = 0, msaaColor_ = 0, msaaDepth_ = 0;
    int targetW_ = 0, targetH_ = 0;
    unsigned picture_ = 0;
    int pictureW_ = 0, pictureH_ = 0;
    unsigned ubo_ = 0;
    bool glReady_ = false;
};

} // namespace dorv
