#pragma once
// The sections of the composite editor's panel that say where the selected layer sits and how it is
// keyed: the position block (centre-origin option, position and size fields, copy and paste of a
// placement, the crop rows), the project's saved placements, and the chroma key. Each control stores its
// model field and calls the model's change operation; the sections keep no state. Main thread only.
#include <QWidget>

#include <array>
#include <memory>

class QAbstractButton;
class QCheckBox;
class QLabel;
class QLineEdit;
class QSlider;

namespace dorv {

class CompositeEditorModel;
class CropRow;
class DVButton;
class Swatches;

// Centre-origin checkbox, the X/Y/Largura/Altura grid, copy and paste, the crop heading and four rows.
class PositionBlock : public QWidget {
public:
    explicit PositionBlock(std::shared_ptr<CompositeEditorModel> model, QWidget *parent = nullptr);

    QCheckBox *centerOriginBox() const { return centerOrigin_; }
    // X, Y, Largura, Altura.
    const std::array<QLineEdit *, 4> &geometryFields() const { return geometry_; }
    DVButton *copyButton() const { return copy_; }
    DVButton *pasteButton() const { return paste_; }
    DVButton *pasteMirroredButton() const { return pasteMirrored_; }
    QLabel *cropHeading() const { return cropHeading_; }
    // Esq., Topo, Dir., Base.
    const std::array<CropRow *, 4> &cropRows() const { return crops_; }

private:
    void showPaste();

    std::shared_ptr<CompositeEditorModel> model_;
    QCheckBox *centerOrigin_;
    std::array<QLineEdit *, 4> geometry_{};
    DVButton *copy_;
    DVButton *paste_;
    DVButton *pasteMirrored_;
    QLabel *cropHeading_;
    std::array<CropRow *, 4> crops_{};
};

// "MEUS PRESETS (DESTE PROJETO)": a chip per saved placement (click applies, right click offers the
// mirrored placement and removal), or a hint while there is none; the name field and "＋ Salvar preset".
class PlacePresetsSection : public QWidget {
public:
    explicit PlacePresetsSection(std::shared_ptr<CompositeEditorModel> model, QWidget *parent = nullptr);

    // The chips in list order (rebuilt whenever the list is written).
    const std::vector<DVButton *> &chips() const { return chips_; }
    QLabel *emptyHint() const { return hint_; }
    QLineEdit *nameField() const { return name_; }
    DVButton *saveButton() const { return save_; }

private:
    void rebuildChips();

    std::shared_ptr<CompositeEditorModel> model_;
    QWidget *chipBox_;
    std::vector<DVButton *> chips_;
    QLabel *hint_;
    QLineEdit *name_;
    DVButton *save_;
};

// "CHROMA KEY": on/off, key colour (chips switch the key on), "Tolerância", "Suavidade", spill.
class ChromaSection : public QWidget {
public:
    explicit ChromaSection(std::shared_ptr<CompositeEditorModel> model, QWidget *parent = nullptr);

    QCheckBox *onBox() const { return on_; }
    Swatches *swatches() const { return swatches_; }
    QLineEdit *colorField() const { return color_; }
    QSlider *similaritySlider() const { return similarity_; }
    QLabel *similarityText() const { return similarityText_; }
    QSlider *smoothnessSlider() const { return smoothness_; }
    QLabel *smoothnessText() const { return smoothnessText_; }
    QCheckBox *spillBox() const { return spill_; }

private:
    std::shared_ptr<CompositeEditorModel> model_;
    QCheckBox *on_;
    Swatches *swatches_;
    QLineEdit *color_;
    QSlider *similarity_;
    QLabel *similarityText_;
    QSlider *smoothness_;
    QLabel *smoothnessText_;
    QCheckBox *spill_;
};

} // namespace dorv
