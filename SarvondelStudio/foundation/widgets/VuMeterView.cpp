/*
 * Draws a 24-segment level meter. litCount turns a linear level into a lit-segment count over a 60
 * dB range, segments lays out the track and the coloured segments, and paintEvent fills them.
 * setLevel repaints only when the level changes.
 */
#include "SarvondelStudio/foundation/widgets/VuMeterView.h"

#include <QPainter>

#include <algorithm>
#include <cmath>

namespace dorv {

namespace {

const QColor trackColour = QColor::fromRgb(18, 24, 38);
const QColor greenColour = QColor::fromRgb(46, 204, 113);
const QColor yellowColour = QColor::fromRgb(255, 214, 0);
const QColor redColour = QColor::fromRgb(255, 82, 82);
const QColor offColour = QColor::fromRgb(30, 39, 58);
constexpr int segmentCount = 24;

} // namespace

VuMeterView::VuMeterView(bool vertical, QWidget *parent) : QWidget(parent), vertical_(vertical) {
    setAttribute(Qt::WA_OpaquePaintEvent, false);
}

void VuMeterView::setLevel(float level) {
    // Equal levels skip the repaint; a NaN never compares equal, so it always repaints.
    if (level == level_)
        return;
    level_ = level;
    update();
}

// Converts the level to dB and spreads −60 dB to 0 dB over the 24 segments. For example 0.1 is −20
// dB, giving f = 40/60 and 16 lit segments; 1.0 and above light all 24, and 0.001 and below light
// none.
double VuMeterView::litCount(float level) {
    // A NaN level (a broken source) shows as silence.
    if (!(level > 0.001f))
        return 0;
    double f = (20.0 * std::log10(static_cast<double>(level)) + 60.0) / 60.0;
    if (f <= 0)
        return 0;
    if (f > 1)
        return segmentCount;
    return segmentCount * f;
}

std::vector<VuMeterView::Segment> VuMeterView::segments(float level, bool vertical, double width, double height) {
    std::vector<Segment> out;
    out.reserve(segmentCount + 1);
    out.push_back({QRectF(0, 0, width, height), trackColour});
    double length = vertical ? height : width;
    // Neighbouring segments have a 1 px gap; for example a length of 143 gives (143 − 23) / 24 = 5
    // px segments every 6 px. When that would fall below 1 px, segments are 1 px thick at a 1 px
    // pitch, with no gap.
    double raw = (length - (segmentCount - 1)) / segmentCount;
    double thickness = raw >= 1 ? raw : 1;
    double pitch = raw >= 1 ? raw + 1 : 1;
    double lit = litCount(level);
    for (int i = 1; i <= segmentCount; ++i) {
        QColor colour = offColour;
        // Segment i lights when lit ≥ i. Its colour depends on its place: 23 and 24 are red (above
        // 0.92), 19 to 22 are yellow (above 0.75), and the rest are green.
        if (lit >= i) {
            double position = double(i) / segmentCount;
            colour = position > 0.92 ? redColour : position > 0.75 ? yellowColour : greenColour;
        }
        double offset = pitch * (i - 1);
        // Vertical meters fill from the bottom up with 1 px side insets; horizontal ones fill from
        // the left with 1 px top and bottom insets.
        QRectF rect = vertical ? QRectF(1, height - offset - thickness, std::max(width - 2, 0.0), thickness)
                               : QRectF(offset, 1, thickness, std::max(height - 2, 0.0));
        out.push_back({rect, colour});
    }
    return out;
}

void VuMeterView::paintEvent(QPaintEvent *) {
    QPainter painter(this);
    for (const auto &segment : segments(level_, vertical_, width(), height()))
        painter.fillRect(segment.rect, segment.colour);
}

} // namespace dorv
