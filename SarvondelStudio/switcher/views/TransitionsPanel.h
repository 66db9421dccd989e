#pragma once
// The column of switcher controls between the decks: CUT and FADE, the default fade length, pause and
// stop of the program, the loop and fade-to-black toggles, and the master volume block at its foot. No
// control is ever disabled: the switcher decides what it ignores.
#include "SarvondelStudio/foundation/Observable.h"
#include "SarvondelStudio/foundation/Signal.h"
#include "SarvondelStudio/switcher/views/DeckHooks.h"
#include "SarvondelStudio/switcher/views/DeckParts.h"

#include <QLabel>
#include <QSlider>
#include <QWidget>

#include <memory>
#include <vector>

namespace dorv {

class AudioController;
class DVButton;
class DVToggleButton;
class GradientButton;
class VuMeterView;

// Master mute, the test tone, the master volume and the program meter.
class MasterVolumeBlock : public QWidget {
public:
    // The test tone's notice goes to `statusText`.
    MasterVolumeBlock(AudioController &audio, Observable<std::string> &statusText,
                      std::shared_ptr<const DeckHooks> hooks, bool compact, QWidget *parent = nullptr);
    ~MasterVolumeBlock() override;

    DVToggleButton *muteButton() const { return mute_; }
    DVButton *toneButton() const { return tone_; }
    QSlider *slider() const { return slider_; }
    QLabel *volumeLabel() const { return number_; }
    VuMeterView *meter() const { return meter_; }

    // A slider position as the volume it sets: the nearest whole number, halves away from zero.
    static int volumeFor(double sliderValue);

private:
    void refresh();

    AudioController &audio_;
    Observable<std::string> &statusText_;
    std::shared_ptr<const DeckHooks> hooks_;
    DVToggleButton *mute_;
    DVButton *tone_;
    QLabel *number_;
    QSlider *slider_;
    VuMeterView *meter_;
    std::vector<SignalToken> tokens_;
};

class TransitionsPanel : public QWidget {
public:
    TransitionsPanel(DeckParts parts, std::shared_ptr<const DeckHooks> hooks, QWidget *parent = nullptr);
    ~TransitionsPanel() override;

    DVButton *cutButton() const { return cut_; }
    GradientButton *fadeButton() const { return fade_; }
    QLabel *fadeLabel() const { return fadeLabel_; }
    QSlider *fadeSlider() const { return fadeSlider_; }
    DVButton *pauseButton() const { return pause_; }
    DVButton *stopButton() const { return stop_; }
    DVToggleButton *loopButton() const { return loop_; }
    DVToggleButton *blackButton() const { return black_; }
    MasterVolumeBlock *volumeBlock() const { return volume_; }

    // A slider position as the fade length it sets: the nearest multiple of 100 ms, halves away from zero.
    static int fadeMsFor(double sliderValue);

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    void refresh();

    DeckParts parts_;
    std::shared_ptr<const DeckHooks> hooks_;
    DVButton *cut_;
    GradientButton *fade_;
    QLabel *fadeLabel_;
    QSlider *fadeSlider_;
    DVButton *pause_;
    DVButton *stop_;
    DVToggleButton *loop_;
    DVToggleButton *black_;
    MasterVolumeBlock *volume_;
    std::vector<SignalToken> tokens_;
};

} // namespace dorv
