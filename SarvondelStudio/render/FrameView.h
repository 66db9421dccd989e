#pragma once
#include "DorvCore/model/ScreenLayout.h"
#include "DorvCore/model/SliceMath.h"
#include "SarvondelStudio/foundation/Signal.h"
#include "SarvondelStudio/render/GpuContext.h"
#include "SarvondelStudio/render/PixelBuffer.h"

#include <QOpenGLWidget>
#include <QRectF>
#include <QTimer>

#include <functional>
#include <memory>
#include <optional>
#include <utility>

namespace dorv {

class FramePresenter;
class GpuTextureCache;

// The part of a larger picture a view shows: the picture is laid out as if the view were
// `width` x `height` points, and the view shows the region starting at (`x`, `y`) as large as the
// view itself. View points, origin top-left.
struct FramePart {
    double width = 0;
    double height = 0;
    double x = 0;
    double y = 0;
    bool operator==(const FramePart &) const = default;
};

// Shows composed pictures: the newest picture of a presenter, part of a larger picture, the slices
// of a screen layout, or a test card with its moving sweep bar. Draws on its own tick while it is
// shown (vsync-paced on a real display), only when the picture or a property changed. The tick
// sleeps while nothing changes and a card is not up; the presenter's announcement of another picture
// (posted to the main thread) or a property change wakes it. The compositor thread never touches the
// view itself. Main thread only.
class FrameView : public QOpenGLWidget {
    Q_OBJECT
public:
    // The sweep bar of a test card: x and width in pixels for a drawable width and the seconds the
    // card has been shown.
    using SweepRule = std::function<std::pair<int, int>(int width, double seconds)>;

    explicit FrameView(QWidget *parent = nullptr);
    ~FrameView() override;

    void setPresenter(std::shared_ptr<FramePresenter> presenter);
    const std::shared_ptr<FramePresenter> &presenter() const { return presenter_; }
    // Multiplies the colour of everything drawn from a picture or card.
    void setBrightness(float brightness);
    float brightness() const { return brightness_; }
    // When set, the picture is drawn as the slices of this layout.
    void setScreenLayout(std::shared_ptr<const ScreenLayout> layout);
    void setPart(std::optional<FramePart> part);
    // Maps the viewport a picture carries to where, in view points, the picture is drawn.
    void setPlaceFrame(std::function<QRectF(const QRectF &)> placeFrame);
    // A card (a BGRA picture) shown instead of the picture; another card object restarts its sweep
    // bar, the same one again changes nothing. Null removes it.
    void setTestCard(PixelBufferRef card, SweepRule sweep);
    void setClearColor(GpuColor color);

    // One tick of the display clock: draws when the picture or a property changed, or a card is up;
    // otherwise the tick goes to sleep.
    void onFrame();
    // Whether the display clock is running (tests and diagnostics).
    bool ticking() const { return link_.isActive(); }

    // Where a plain picture is drawn in drawable pixels (origin top-left), its scale, and whether
    // it is sampled nearest (a zoomed-in part).
    struct Placement {
        QRectF rect;
        double fit;
        bool nearest;
    };
    static Placement plainPlacement(QSizeF drawable, QSize picture, std::optional<FramePart> part, double scale,
                                    std::optional<QRectF> placedRect);

    // Tests and diagnostics: pictures drawn so far, whether a slice plan is cached, when the
    // current card came up (Clock seconds).
    int draws() const { return draws_; }
    bool hasCachedPlan() const { return plan_.has_value(); }
    double cardSince() const { return cardSince_; }

protected:
    void initializeGL() override;
    void paintGL() override;
    void resizeGL(int width, int height) override;
    void showEvent(QShowEvent *event) override;
    void hideEvent(QHideEvent *event) override;

private:
    struct CachedPlan {
        const ScreenLayout *layout;
        int fw, fh, vw, vh;
        ScreenPlan plan;
    };

    void markForRedraw();
    // Starts the display clock when the view is shown and the clock sleeps.
    void wake();
    void releaseGl();
    void drawCard(int drawableW, int drawableH);
    void drawLayout(const PixelBufferRef &picture, int drawableW, int drawableH);
    void drawPlain(const PixelBufferRef &picture, int drawableW, int drawableH);

    std::shared_ptr<FramePresenter> presenter_;
    float brightness_ = 1.0f;
    std::shared_ptr<const ScreenLayout> screenLayout_;
    std::optional<FramePart> part_;
    std::function<QRectF(const QRectF &)> placeFrame_;
    PixelBufferRef testCard_;
    SweepRule sweep_;
    GpuColor clearColor_{0, 0, 0, 1};
    PixelBufferRef lastDrawn_;
    bool needsRedraw_ = true;
    std::optional<CachedPlan> plan_;
    double cardSince_ = 0;
    int draws_ = 0;
    QTimer link_;
    SignalToken pictureToken_;
    std::unique_ptr<GpuRenderState> state_;
    std::unique_ptr<GpuTextureCache> cache_;
};

} // namespace dorv
