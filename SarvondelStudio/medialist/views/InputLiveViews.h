#pragma once
// The parts of an input's row and tile that show pictures and fast-changing values: the picture box,
// and the two tiny views whose value changes several times a second (remaining time, audio level).
// Those two read their value themselves on the 20 Hz interface tick and repaint only when it changed,
// so a playing input never redraws its whole row. Main thread only.
#include "SarvondelStudio/foundation/UiClock.h"
#include "SarvondelStudio/foundation/widgets/VuMeterView.h"
#include "SarvondelStudio/switcher/views/LiveText.h"

#include <QWidget>

#include <functional>
#include <memory>
#include <optional>

namespace dorv {

class MediaItemViewModel;

// The input's picture in a box: the live picture, else the still, else the kind text; "…" over it while
// the input is probed. Covers the box (cropping what overflows), corners rounded 3.
class ThumbnailBox : public QWidget {
public:
    ThumbnailBox(std::shared_ptr<MediaItemViewModel> item, int width, int height, QWidget *parent = nullptr);

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    std::shared_ptr<MediaItemViewModel> item_;
};

// A level meter whose level is read from `level` on every tick.
class LiveVuMeter : public VuMeterView {
public:
    LiveVuMeter(std::function<float()> level, bool vertical, QWidget *parent = nullptr);
    ~LiveVuMeter() override;
    int paints() const { return paints_; }
    void poll();

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    std::function<float()> level_;
    UiClock::Token tick_;
    int paints_ = 0;
};

// Whether the input gets an audio meter and an audio button: one of its runtime's layers carries sound
// (its own clip audio, or an NDI receiver with an audio feed now) and is marked as the input's audio
// source.
bool showsAudioMeter(const MediaItemViewModel &item);

} // namespace dorv
