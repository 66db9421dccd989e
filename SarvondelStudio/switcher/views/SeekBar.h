#pragma once
// The scrub bar under a deck picture: the position on a thin track, a knob, and the trim strip of an
// input with IN or OUT points. Dragging or clicking seeks the deck through the switcher, at most once per
// 60 ms while dragging, and always once more where the drag ends.
#include "SarvondelStudio/foundation/Signal.h"

#include <QColor>
#include <QPointer>
#include <QRectF>
#include <QWidget>

#include <cstdint>
#include <functional>
#include <optional>
#include <vector>

namespace dorv {

class PlayerSlot;
class SwitcherViewModel;

class SeekBar : public QWidget {
public:
    SeekBar(SwitcherViewModel &switcher, QColor accent, QWidget *parent = nullptr);
    ~SeekBar() override;

    // The deck shown; the decks swap slot objects on a take, so the owner sets it again then.
    void setSlot(PlayerSlot *slot);
    PlayerSlot *slot() const { return slot_; }

    // Seconds on a monotonic clock (replaced by tests).
    std::function<double()> clock;

    // The trim strip for a track `trackWidth` wide, relative to the track's left end; none when the
    // input has no trim, is live or has no duration.
    static std::optional<QRectF> trimStrip(double trackWidth, std::int64_t durationMs, double inPoint, double outPoint,
                                           bool isLive);

    bool dragging() const { return dragging_; }
    double dragValue() const { return dragValue_; }

protected:
    void paintEvent(QPaintEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;

private:
    bool canSeek() const;
    double total() const;
    double trackWidth() const { return std::max(double(width()) - 12, 1.0); }
    void dragTo(double x);

    SwitcherViewModel &switcher_;
    QColor accent_;
    QPointer<PlayerSlot> slot_;
    std::vector<SignalToken> slotTokens_; // the shown slot's changes
    bool dragging_ = false;
    double dragValue_ = 0;
    std::optional<double> lastScrub_; // none: the distant past
};

} // namespace dorv
