#pragma once
// The audio page of the tool panel: the master column (device, level, mute, test tone, inputs), the
// selected strip, one strip per bus, the solo strip and one strip per mixer input, wrapped like words.
// The views hold nothing of their own: they show and write the controller and the mixer's view models
// and redraw when those change. Main thread only.
#include "SarvondelStudio/foundation/Observable.h"
#include "SarvondelStudio/foundation/Signal.h"
#include "SarvondelStudio/foundation/UiClock.h"

#include <QWidget>

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

class QCheckBox;
class QComboBox;
class QLabel;
class QResizeEvent;
class QSlider;

namespace dorv {

class BusViewModel;
class CompositionCellViewModel;
class CompositionViewModel;
class DVButton;
class DVToggleButton;
class InputViewModel;
class AudioController;
class CompositionEngine;
class InputsController;
class MediaItemViewModel;
class SendViewModel;
class VuMeterView;

// What the selected strip follows besides the sound: the selected input, and in grid mode the grid's
// selected cell. The engine and the grid's view model may be null; their owners outlive the views.
struct AudioSelection {
    InputsController &inputs;
    const std::shared_ptr<CompositionEngine> &grid;
    const std::shared_ptr<CompositionViewModel> &gridModel;
    Observable<bool> &gridView;
};

// What the audio views ask of the main window: its sheets and the keys of its commands.
struct AudioSheetRequests {
    std::function<void()> addInput;
    std::function<void(InputViewModel *)> patch;
    // " (<key>)" for a command with a key, else empty.
    std::function<QString(std::string_view command)> hint;
};

// The rounded card every strip is drawn on: panel fill, border stroke, 6 px inside.
class AudioCard : public QWidget {
public:
    explicit AudioCard(int width, QWidget *parent = nullptr);

protected:
    void paintEvent(QPaintEvent *event) override;
};

// A slider over 0 … 1.5 without steps (in thousandths).
QSlider *gainSlider(QWidget *parent);
double gainOf(const QSlider *slider);
void showGain(QSlider *slider, double gain);

class BusStrip : public AudioCard {
public:
    // `devices`: the empty name first, then the output devices.
    BusStrip(BusViewModel *bus, std::vector<std::string> devices, QWidget *parent = nullptr);
    ~BusStrip() override;

    QLabel *title() const { return title_; }
    QLabel *db() const { return db_; }
    QSlider *fader() const { return fader_; }
    DVToggleButton *muteButton() const { return mute_; }
    QComboBox *output() const { return output_; }
    VuMeterView *meter() const { return meter_; }

private:
    void refresh();

    BusViewModel *bus_;
    QLabel *title_;
    VuMeterView *meter_;
    QLabel *db_;
    QSlider *fader_;
    DVToggleButton *mute_;
    QComboBox *output_;
};

// The SOLO button of the selection.
class SoloToggle : public QWidget {
public:
    explicit SoloToggle(AudioController &audio, QWidget *parent = nullptr);
    ~SoloToggle() override;
    DVToggleButton *button() const { return button_; }

private:
    void refresh();
    AudioController &audio_;
    DVToggleButton *button_;
    std::vector<SignalToken> tokens_;
};

// The audio of the selected input: name, meter, fader, PGM, MUDO and SOLO.
class ItemAudio : public QWidget {
public:
    ItemAudio(MediaItemViewModel *item, std::function<float()> peak, std::function<QWidget *()> solo,
              QWidget *parent = nullptr);

    QSlider *fader() const { return fader_; }
    QLabel *db() const { return db_; }
    DVToggleButton *pgm() const { return pgm_; }
    DVToggleButton *muteButton() const { return mute_; }
    VuMeterView *meter() const { return meter_; }
    // What the SOLO builder made.
    QWidget *solo() const { return solo_; }
    // Reads the meter function again.
    void updateMeter();

protected:
    void resizeEvent(QResizeEvent *event) override;

private:
    void refresh();
    void showName();
    MediaItemViewModel *item_;
    std::function<float()> peak_;
    QLabel *name_;
    VuMeterView *meter_;
    QSlider *fader_;
    QLabel *db_;
    DVToggleButton *pgm_;
    DVToggleButton *mute_;
    QWidget *solo_ = nullptr;
};

// The audio of the selected grid cell: its title and place, meter, fader, MUDO and SOLO. Edits go
// through the grid view model.
class CellAudio : public QWidget {
public:
    CellAudio(CompositionViewModel &grid, std::shared_ptr<CompositionCellViewModel> cell, std::function<float()> peak,
              std::function<QWidget *()> solo, QWidget *parent = nullptr);

    QLabel *title() const { return title_; }
    QLabel *place() const { return place_; }
    QSlider *fader() const { return fader_; }
    QLabel *db() const { return db_; }
    DVToggleButton *muteButton() const { return mute_; }
    QWidget *solo() const { return solo_; }
    void updateMeter();

private:
    void refresh();
    CompositionViewModel &grid_;
    std::shared_ptr<CompositionCellViewModel> cell_;
    std::function<float()> peak_;
    QLabel *title_;
    QLabel *place_;
    VuMeterView *meter_;
    QSlider *fader_;
    QLabel *db_;
    DVToggleButton *mute_;
    QWidget *solo_ = nullptr;
};

// "SELECIONADO" and the audio of whatever is selected.
class SelectedStrip : public AudioCard {
public:
    SelectedStrip(AudioController &audio, AudioSelection selection, QWidget *parent = nullptr);
    ~SelectedStrip() override;
    // The texts shown now, top to bottom (tests and accessibility).
    QStringList texts() const;
    ItemAudio *itemAudio() const { return item_; }
    CellAudio *cellAudio() const { return cell_; }

private:
    void rebuild();
    // The grid changed: a new selected cell, or a new input in it, changes the content.
    void gridChanged();
    void nothing(const QString &title, const QString &hint);
    AudioController &audio_;
    AudioSelection selection_;
    QWidget *content_ = nullptr;
    ItemAudio *item_ = nullptr;
    CellAudio *cell_ = nullptr;
    std::shared_ptr<CompositionCellViewModel> shownCell_;
    std::shared_ptr<MediaItemViewModel> shownCellItem_;
    std::vector<SignalToken> tokens_;
};

// The operator's headphone strip.
class SoloStrip : public AudioCard {
public:
    explicit SoloStrip(AudioController &audio, QWidget *parent = nullptr);
    ~SoloStrip() override;
    // The status line's rule: error, no device, off, nothing selected, else the source's name.
    static QString status(const AudioController &audio);

    QLabel *title() const { return title_; }
    QLabel *statusLabel() const { return status_; }
    QSlider *fader() const { return fader_; }
    QComboBox *output() const { return output_; }
    QLabel *db() const { return db_; }

private:
    void refresh();
    AudioController &audio_;
    QLabel *title_;
    VuMeterView *meter_;
    QLabel *db_;
    QSlider *fader_;
    QLabel *status_;
    QComboBox *output_;
    std::vector<SignalToken> tokens_;
};

class SendToggle : public QWidget {
public:
    explicit SendToggle(SendViewModel *send, QWidget *parent = nullptr);
    DVToggleButton *button() const { return button_; }

private:
    void refresh();
    SendViewModel *send_;
    DVToggleButton *button_;
};

class InputStrip : public AudioCard {
public:
    InputStrip(InputViewModel *input, AudioSheetRequests requests, QWidget *parent = nullptr);
    ~InputStrip() override;

    QLabel *name() const { return name_; }
    QLabel *detail() const { return detail_; }
    QLabel *error() const { return error_; }
    QSlider *fader() const { return fader_; }
    QLabel *db() const { return db_; }
    const std::vector<SendToggle *> &sends() const { return sends_; }
    DVToggleButton *muteButton() const { return mute_; }
    DVButton *patchButton() const { return patch_; }
    DVButton *removeButton() const { return remove_; }

private:
    void refresh();
    void showError();
    InputViewModel *input_;
    std::optional<UiClock::Token> errorTick_;
    QLabel *name_;
    QLabel *detail_;
    QLabel *error_;
    VuMeterView *meter_;
    QSlider *fader_;
    QLabel *db_;
    std::vector<SendToggle *> sends_;
    DVToggleButton *mute_;
    DVButton *patch_;
    DVButton *remove_ = nullptr;
};

class AudioTab : public QWidget {
public:
    AudioTab(AudioController &audio, AudioSelection selection, AudioSheetRequests requests, QWidget *parent = nullptr);
    ~AudioTab() override;

    // The master level slider's position (0 … 100, continuous) as a whole percent, halves away from 0.
    static int percentFor(double position);
    // Presses of the test tone button.
    void playTestTone();

    QComboBox *masterDevice() const { return device_; }
    DVButton *refreshButton() const { return refresh_; }
    QSlider *masterLevel() const { return level_; }
    QCheckBox *masterMute() const { return mute_; }
    DVButton *toneButton() const { return tone_; }
    DVButton *addInputButton() const { return add_; }
    SelectedStrip *selectedStrip() const { return selected_; }
    const std::vector<BusStrip *> &busStrips() const { return buses_; }
    SoloStrip *soloStrip() const { return solo_; }
    const std::vector<InputStrip *> &inputStrips() const { return inputs_; }
    // The column and strips in their layout order.
    std::vector<QWidget *> items() const;

private:
    void rebuildStrips();
    void refreshMaster();

    AudioController &audio_;
    AudioSelection selection_;
    AudioSheetRequests requests_;
    QWidget *column_;
    QComboBox *device_;
    DVButton *refresh_;
    QSlider *level_;
    QCheckBox *mute_;
    DVButton *tone_;
    DVButton *add_;
    SelectedStrip *selected_ = nullptr;
    std::vector<BusStrip *> buses_;
    SoloStrip *solo_ = nullptr;
    std::vector<InputStrip *> inputs_;
    std::vector<SignalToken> tokens_;
};

} // namespace dorv
