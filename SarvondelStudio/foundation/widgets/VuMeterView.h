#pragma once
// An audio level meter of 24 segments on a dark track, horizontal or vertical, over -60 to 0 dBFS
// (2.5 dB a segment): green up to -15 dBFS, then yellow, the last two red.
#include <QColor>
#include <QRectF>
#include <QWidget>

#include <vector>

namespace dorv {

class VuMeterView : public QWidget {
public:
    struct Segment {
        QRectF rect;
        QColor colour;
    };

    explicit VuMeterView(bool vertical = false, QWidget *parent = nullptr);

    // A linear amplitude, 1.0 = full scale. Repaints when it changes.
    void setLevel(float level);
    float level() const { return level_; }
    bool vertical() const { return vertical_; }

    // How many segments a level lights (0 to 24; only whole segments count when drawing).
    static double litCount(float level);
    // What one frame draws, in order: the track over the whole size, then segments 1 to 24. Segment 1 is
    // at the left end, or at the bottom when vertical.
    static std::vector<Segment> segments(float level, bool vertical, double width, double height);

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    float level_ = 0;
    bool vertical_;
};

} // namespace dorv
