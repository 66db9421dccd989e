/*
 * Draws a deck's position as a rounded track with a played part and a knob. It draws a green trim
 * strip below the track when the item on the deck has IN or OUT points. setSlot subscribes to the
 * slot's seek, position, duration and item signals, and any of them triggers a repaint. A left
 * press or drag maps x to milliseconds and seeks through the switcher, throttled by the injected
 * clock. The release sends one last seek at the dragged value.
 */
#include "SarvondelStudio/switcher/views/SeekBar.h"

#include "DorvCore/model/MediaItem.h"
#include "DorvCore/util/Clock.h"
#include "SarvondelStudio/foundation/widgets/Theme.h"
#include "SarvondelStudio/medialist/MediaItemViewModel.h"
#include "SarvondelStudio/switcher/PlayerSlot.h"
#include "SarvondelStudio/switcher/SwitcherViewModel.h"

#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>

#include <algorithm>

namespace dorv {

namespace {
// Space in points on each side of the track: trackWidth() is width minus 12, which keeps the
// 12-point knob inside the widget at both ends.
constexpr double inset = 6;
// In seconds: while dragging, two seeks are at least 60 ms apart.
constexpr double scrubInterval = 0.06;
} // namespace

SeekBar::SeekBar(SwitcherViewModel &switcher, QColor accent, QWidget *parent)
    : QWidget(parent), clock([] { return Clock::seconds(); }), switcher_(switcher), accent_(std::move(accent)) {
    setFixedHeight(18);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    setMinimumWidth(24);
}

SeekBar::~SeekBar() {
    for (auto &token : slotTokens_)
        token.cancel();
}

// The old slot's tokens are cancelled first, so a slot swapped out by a take no longer repaints
// this bar.
void SeekBar::setSlot(PlayerSlot *slot) {
    for (auto &token : slotTokens_)
        token.cancel();
    slotTokens_.clear();
    slot_ = slot;
    if (slot)
        for (Signal<> *signal :
             {&slot->canSeekChanged, &slot->positionMsChanged, &slot->durationMsChanged, &slot->itemChanged})
            slotTokens_.push_back(signal->add([this] { update(); }));
    update();
}

bool SeekBar::canSeek() const {
    return slot_ && slot_->canSeek();
}

double SeekBar::total() const {
    // A duration under 2 ms counts as 1.0, so paint's division by D is never by zero. For example,
    // duration 0 gives D 1 and a position clamped to 0..1.
    return slot_ && slot_->durationMs() >= 2 ? double(slot_->durationMs()) : 1.0;
}

std::optional<QRectF> SeekBar::trimStrip(double trackWidth, std::int64_t durationMs, double inPoint, double outPoint,
                                         bool isLive) {
    // The strip needs a positive duration, a non-live input and an IN or OUT point above zero.
    if (durationMs <= 0 || isLive || !(inPoint > 0 || outPoint > 0))
        return std::nullopt;
    double seconds = double(durationMs) / 1000.0;
    double in = std::clamp(inPoint / seconds, 0.0, 1.0);
    // An OUT point of zero means the end; an OUT before IN collapses to IN. Example: 10000 ms, IN
    // 2 s, OUT 0, track 200 gives in 0.2, out 1.0, and a rect at x 40 that is 160 wide.
    double out = outPoint > 0 ? std::min(1.0, std::max(in, outPoint / seconds)) : 1.0;
    double width = std::max(trackWidth * std::max(out - in, 0.002), 1.0);
    return QRectF(trackWidth * in, 0, width, 4);
}

void SeekBar::paintEvent(QPaintEvent *) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    bool seekable = canSeek();
    painter.setOpacity(seekable ? 1.0 : 0.5);
    const double T = trackWidth();
    const double D = total();
    // During a drag the knob follows dragValue_ rather than the slot, so it does not jump back
    // while seeks are throttled.
    double value = dragging_ ? dragValue_ : std::clamp(slot_ ? double(slot_->positionMs()) : 0.0, 0.0, D);
    double fraction = value / D;
    double mid = height() / 2.0;

    auto capsule = [&](QRectF r, const QColor &fill) {
        QPainterPath path;
        path.addRoundedRect(r, r.height() / 2, r.height() / 2);
        painter.fillPath(path, fill);
        return path;
    };
    QRectF track(inset, mid - 2, T, 4);
    auto trackPath = capsule(track, Theme::panel2());
    painter.setPen(QPen(Theme::border(), 0.5));
    painter.drawPath(trackPath);
    painter.setPen(Qt::NoPen);

    QColor played = accent_;
    played.setAlphaF(seekable ? 0.9f : 0.3f);
    // The played capsule runs from the widget's left edge to the knob's centre, T·fraction +
    // inset.
    capsule(QRectF(0, mid - 2, T * fraction + inset, 4), played);

    if (slot_ && slot_->item()) {
        const MediaItem &model = *slot_->item()->model;
        if (auto strip = trimStrip(T, slot_->durationMs(), model.inPoint, model.outPoint, model.isLive())) {
            // The trim strip sits 7 points below the track, on a dark underlay as wide as the
            // track.
            QRectF under(inset, mid - 2 + 7, T, 4);
            painter.fillRect(under, QColor(0, 0, 0, 168));
            QPainterPath green;
            green.addRoundedRect(strip->translated(inset, mid - 2 + 7), 2, 2);
            painter.fillPath(green, QColor(46, 204, 113));
        }
    }

    painter.setBrush(seekable ? QColor(Qt::white) : Theme::muted());
    // The knob's left edge sits at T·fraction, so its centre, 6 points further, lands on the track
    // position.
    painter.drawEllipse(QRectF(T * fraction, mid - 6, 12, 12));
}

void SeekBar::dragTo(double x) {
    if (!canSeek())
        return;
    // x equal to inset maps to 0 and x equal to inset + trackWidth maps to total(); points outside
    // are clamped.
    dragValue_ = total() * std::clamp((x - inset) / trackWidth(), 0.0, 1.0);
    dragging_ = true;
    double now = clock();
    // Example: with the last seek at 1.00 s, a move at 1.05 s only repaints, and a move at 1.07 s
    // seeks.
    if (!lastScrub_ || now - *lastScrub_ > scrubInterval) {
        lastScrub_ = now;
        switcher_.seek(slot_, std::int64_t(dragValue_), SyncEventCause::operator_);
    }
    update();
}

void SeekBar::mousePressEvent(QMouseEvent *event) {
    if (event->button() == Qt::LeftButton)
        dragTo(event->position().x());
}

void SeekBar::mouseMoveEvent(QMouseEvent *event) {
    if (event->buttons() & Qt::LeftButton)
        dragTo(event->position().x());
}

void SeekBar::mouseReleaseEvent(QMouseEvent *event) {
    if (event->button() != Qt::LeftButton || !canSeek())
        return;
    // The release seeks again whatever the throttle skipped, so the deck ends exactly where the
    // drag stopped.
    switcher_.seek(slot_, std::int64_t(dragValue_), SyncEventCause::operator_);
    dragging_ = false;
    update();
}

} // namespace dorv
