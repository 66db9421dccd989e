#pragma once
// The property column of the composite editor sheet. In composite editing it edits the selected layer:
// name, position and size, crop, opacity, border, chroma key (layers that can be keyed), visibility,
// loop and audio source, the text and timer sections (text and timer layers), the quick placements and
// the saved ones, and an error line. In the two adjust modes it shows only the position block, the text
// and timer sections when the layer calls for them, the placements (with "Automático (encaixe
// original)") and the error line. Which sections show follows the selection. The panel keeps no state:
// every control is tied to a field of the model. Main thread only.
#include <QWidget>

#include <memory>
#include <optional>
#include <vector>

class QCheckBox;
class QLabel;
class QLineEdit;
class QSlider;
class QVBoxLayout;

namespace dorv {

class ChromaSection;
class CompositeEditorModel;
class DVButton;
class PlacePresetsSection;
class PositionBlock;
class SignalToken;
class Swatches;
class TextPropsPanel;
class TimerPropsPanel;

class LayerPropsPanel : public QWidget {
public:
    explicit LayerPropsPanel(std::shared_ptr<CompositeEditorModel> model, QWidget *parent = nullptr);
    ~LayerPropsPanel() override;

    // Composite editing only (null in the adjust modes).
    QWidget *selectedHeading() const { return selectedHeading_; }
    QLineEdit *nameField() const { return name_; }
    QWidget *appearance() const { return appearance_; }
    QSlider *opacitySlider() const { return opacity_; }
    QLabel *opacityText() const { return opacityText_; }
    QLineEdit *borderWidthField() const { return borderWidth_; }
    // "0", "2", "4", "8", "16".
    const std::vector<DVButton *> &borderWidthButtons() const { return widthButtons_; }
    Swatches *borderSwatches() const { return borderSwatches_; }
    QLineEdit *borderColorField() const { return borderColor_; }
    ChromaSection *chroma() const { return chroma_; }
    QCheckBox *visibleBox() const { return visible_; }
    QCheckBox *loopBox() const { return loop_; }
    QCheckBox *audioBox() const { return audio_; }

    // Every mode.
    PositionBlock *position() const { return position_; }
    TextPropsPanel *textProps() const { return textProps_; }
    TimerPropsPanel *timerProps() const { return timerProps_; }
    // The quick placements in row order ("Automático (encaixe original)" last, adjust modes only).
    const std::vector<DVButton *> &quickPresets() const { return quickPresets_; }
    PlacePresetsSection *placePresets() const { return placePresets_; }
    QLabel *errorLine() const { return error_; }

    // Percentage text of the opacity: hundredths rounded, halves away from zero, then "%".
    static QString percentText(double opacity);

private:
    void buildLayerHeading(QVBoxLayout *column);
    void buildAppearance(QVBoxLayout *column);
    void buildPresets(QVBoxLayout *column);
    // Follows the selection: the kind's sections and switches, and the runtime's error text.
    void followSelection();
    void showError();

    std::shared_ptr<CompositeEditorModel> model_;
    QWidget *selectedHeading_ = nullptr;
    QLineEdit *name_ = nullptr;
    QWidget *appearance_ = nullptr;
    QSlider *opacity_ = nullptr;
    QLabel *opacityText_ = nullptr;
    QLineEdit *borderWidth_ = nullptr;
    std::vector<DVButton *> widthButtons_;
    Swatches *borderSwatches_ = nullptr;
    QLineEdit *borderColor_ = nullptr;
    ChromaSection *chroma_ = nullptr;
    QCheckBox *visible_ = nullptr;
    QCheckBox *loop_ = nullptr;
    QCheckBox *audio_ = nullptr;
    PositionBlock *position_ = nullptr;
    TextPropsPanel *textProps_ = nullptr;
    TimerPropsPanel *timerProps_ = nullptr;
    std::vector<DVButton *> quickPresets_;
    PlacePresetsSection *placePresets_ = nullptr;
    QWidget *errorBox_ = nullptr;
    QLabel *error_ = nullptr;
    std::unique_ptr<SignalToken> runtimeError_; // the selected runtime's error signal
};

} // namespace dorv
