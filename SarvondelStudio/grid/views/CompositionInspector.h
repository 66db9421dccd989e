#pragma once
// The grid's inspectors in the tool panel ("Clipe / Camada"): the selected layer, the selected cell and
// the grid's options side by side, wrapping when the panel is narrow; the grid-mode section of the
// configuration tab; and the text field they share, which commits a changed text once on Enter or when it
// loses the focus. Main thread only; every change goes through the grid view model or the engine.
#include "DorvCore/util/Uuid.h"

#include <QLineEdit>
#include <QWidget>

#include <functional>
#include <memory>
#include <optional>
#include <string>

class QButtonGroup;
class QCheckBox;
class QComboBox;
class QLabel;
class QSlider;

namespace dorv {

class CompositionViewModel;
class DVButton;
class DVToggleButton;
class ElidedLabel;
class CompositionEngine;
class InputsController;

// A one-line field that commits its text on Enter or focus loss, only when it differs from the stored
// value, and once per edit; a text still being typed when the field goes away is committed then. While
// it has the focus, changes of the stored value leave the typed text alone.
class CommitField : public QLineEdit {
public:
    CommitField(std::function<void(const std::string &)> commit, QWidget *parent = nullptr);
    ~CommitField() override;
    void setValue(const std::string &value);
    const std::string &value() const { return value_; }

protected:
    void focusOutEvent(QFocusEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;

private:
    void commitNow();
    std::function<void(const std::string &)> commit_;
    std::string value_;
};

// " (Ctrl+E)" for a command with a key.
using HintFn = std::function<QString(std::string_view)>;

class WarnSecondsPicker : public QWidget {
public:
    WarnSecondsPicker(CompositionViewModel &grid, QWidget *parent = nullptr);
    void refresh();
    QButtonGroup *group() const { return group_; }

private:
    CompositionViewModel &grid_;
    QButtonGroup *group_;
};

class ColumnEmptyPicker : public QWidget {
public:
    ColumnEmptyPicker(CompositionViewModel &grid, QWidget *parent = nullptr);
    void refresh();
    QButtonGroup *group() const { return group_; }

private:
    CompositionViewModel &grid_;
    QButtonGroup *group_;
};

class LayerInspector : public QWidget {
public:
    LayerInspector(CompositionViewModel &grid, HintFn hint, QWidget *parent = nullptr);
    ~LayerInspector() override;
    QLabel *heading() const { return heading_; }
    CommitField *nameField() const { return name_; }
    QSlider *opacitySlider() const { return opacity_; }
    QSlider *transitionSlider() const { return transition_; }
    QLabel *transitionReadout() const { return transitionText_; }
    DVToggleButton *fadeButton() const { return fade_; }
    DVToggleButton *cutButton() const { return cut_; }
    void refresh();

private:
    void build();
    // Removes the body; its name field commits a typed name on the way out, which rebuilds the grid
    // model while this inspector stays quiet.
    void dropBody();
    bool quiet_ = false;
    void writeAutopilot(const std::string &mode, const std::string &when, int after);
    void engineAction(const std::function<std::optional<std::string>()> &call, bool refresh);
    CompositionViewModel &grid_;
    HintFn hint_;
    QLabel *heading_;
    QLabel *empty_;
    QWidget *body_ = nullptr;
    std::optional<Uuid> bodyFor_;
    std::optional<int> dragMs_;
    CommitField *name_ = nullptr;
    QSlider *opacity_ = nullptr;
    QLabel *opacityText_ = nullptr;
    QSlider *volume_ = nullptr;
    QLabel *volumeText_ = nullptr;
    std::vector<std::pair<DVToggleButton *, std::string>> blends_;
    DVToggleButton *fade_ = nullptr;
    DVToggleButton *cut_ = nullptr;
    QSlider *transition_ = nullptr;
    QLabel *transitionText_ = nullptr;
    QButtonGroup *autopilot_ = nullptr;
    QButtonGroup *when_ = nullptr;
    QWidget *whenRow_ = nullptr;
    QWidget *countRow_ = nullptr;
    DVButton *minus_ = nullptr;
    QLabel *count_ = nullptr;
    QLabel *unit_ = nullptr;
    QCheckBox *ignore_ = nullptr;
    QCheckBox *lock_ = nullptr;
    DVToggleButton *bypass_ = nullptr;
    DVToggleButton *solo_ = nullptr;
};

class CellInspector : public QWidget {
public:
    CellInspector(CompositionViewModel &grid, HintFn hint, QWidget *parent = nullptr);
    ~CellInspector() override;
    QLabel *heading() const { return heading_; }
    CommitField *nameField() const { return name_; }
    QButtonGroup *playModes() const { return modes_; }
    void refresh();

private:
    void build();
    void dropBody();
    bool quiet_ = false;
    CompositionViewModel &grid_;
    HintFn hint_;
    QLabel *heading_;
    QLabel *message_;
    DVButton *choose_;
    QWidget *body_ = nullptr;
    std::string bodyFor_;
    CommitField *name_ = nullptr;
    // Cut at its end: a name from a file may be very long.
    ElidedLabel *inputName_ = nullptr;
    QLabel *details_ = nullptr;
    QLabel *trim_ = nullptr;
    QLabel *missing_ = nullptr;
    QButtonGroup *modes_ = nullptr;
    QButtonGroup *triggers_ = nullptr;
    QComboBox *autopilot_ = nullptr;
    std::vector<QWidget *> swatches_;
    DVButton *convert_ = nullptr;
    DVButton *replace_ = nullptr;
    DVButton *remove_ = nullptr;
};

class CompositionOptionsInspector : public QWidget {
public:
    CompositionOptionsInspector(CompositionViewModel &grid, QWidget *parent = nullptr);
    QLabel *masterLabel() const { return masterLabel_; }
    QSlider *masterSlider() const { return master_; }
    QLabel *summary() const { return summary_; }
    void refresh();

private:
    CompositionViewModel &grid_;
    QLabel *masterLabel_;
    QSlider *master_;
    QLabel *masterText_;
    WarnSecondsPicker *warn_;
    ColumnEmptyPicker *empty_;
    QLabel *summary_;
};

// The three inspectors side by side (340, 340 and 300 wide), wrapping onto further lines.
class CompositionInspector : public QWidget {
public:
    CompositionInspector(CompositionViewModel &grid, HintFn hint, QWidget *parent = nullptr);
    LayerInspector *layerInspector() const { return layer_; }
    CellInspector *cellInspector() const { return cell_; }
    CompositionOptionsInspector *optionsInspector() const { return options_; }

private:
    LayerInspector *layer_;
    CellInspector *cell_;
    CompositionOptionsInspector *options_;
};

// "MODO GLIMORA" in the configuration tab: this computer's grid preferences and the grid's options in a
// grid project; the stored grid and its removal in a switcher project.
class CompositionConfigSection : public QWidget {
public:
    // `engine` and `grid` are absent in a show without the grid; `inputs` clears the stored grid.
    CompositionConfigSection(CompositionEngine *engine, CompositionViewModel *grid, InputsController &inputs,
                             QWidget *parent = nullptr);
    QCheckBox *clickFiresBox() const { return clickFires_; }
    QButtonGroup *sizes() const { return sizes_; }
    QWidget *gridFace() const { return gridFace_; }
    QWidget *storedFace() const { return storedFace_; }
    DVButton *clearButton() const { return clear_; }
    void refresh();

private:
    CompositionEngine *engine_;
    CompositionViewModel *grid_;
    QWidget *gridFace_;
    QWidget *storedFace_;
    QCheckBox *clickFires_ = nullptr;
    QButtonGroup *sizes_ = nullptr;
    WarnSecondsPicker *warn_ = nullptr;
    ColumnEmptyPicker *empty_ = nullptr;
    DVButton *clear_;
};

} // namespace dorv
