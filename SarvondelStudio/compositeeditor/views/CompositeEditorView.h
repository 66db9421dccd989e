#pragma once
// The composite input editor sheet. `CompositeEditorView` is what the sheet router presents: it makes the
// editor's model when first shown, ends it with `finish` (the footer's "Salvar" and "Cancelar", Escape)
// and closes the model however the sheet goes away. `CompositeEditorContent` lays the editor out: a
// header with the name or title and the stage tools, the stage with its zoom bar, a side column with the
// layer list, the add buttons and the property panel, and the footer with the next-input trigger and the
// two buttons. Main thread only.
#include "SarvondelStudio/compositeeditor/CompositeEditorModel.h"

#include <QWidget>

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

class QComboBox;
class QLabel;
class QLineEdit;
class QScrollArea;
class QVBoxLayout;

namespace dorv {

class CompositeStage;
class DVButton;
class DVToggleButton;
class GradientButton;
class LayerRuntime;
class MediaItemViewModel;
class StageZoomBar;
class StageViewport;

class CompositeEditorContent : public QWidget {
    Q_OBJECT
public:
    // Asks the operator to choose one of `items` (titled "Escolher da lista", confirmed with "Adicionar");
    // `done` hears the choice or null.
    using ListPicker = std::function<void(QWidget *parent, std::vector<std::shared_ptr<MediaItemViewModel>> items,
                                          std::function<void(std::shared_ptr<MediaItemViewModel>)> done)>;
    // Asks for a colour text; `done` hears it (blanks trimmed) or nothing.
    using ColorAsker = std::function<void(QWidget *parent, std::function<void(std::optional<QString>)> done)>;

    CompositeEditorContent(std::shared_ptr<CompositeEditorModel> model, std::function<void(bool)> finish,
                           QWidget *parent = nullptr);
    ~CompositeEditorContent() override;

    const std::shared_ptr<CompositeEditorModel> &model() const { return model_; }
    CompositeStage *stage() const { return stage_; }
    StageZoomBar *zoomBar() const { return zoomBar_; }
    QWidget *layerList() const { return list_; }
    QWidget *panel() const { return panel_; }
    QLineEdit *nameField() const { return nameField_; }
    DVToggleButton *magnetButton() const { return magnet_; }
    DVToggleButton *cropButton() const { return crop_; }
    DVButton *revertButton() const { return revert_; }
    DVButton *cancelButton() const { return cancel_; }
    GradientButton *saveButton() const { return save_; }
    QComboBox *nextMenu() const { return nextMenu_; }
    QComboBox *transitionMenu() const { return transitionMenu_; }
    QLineEdit *afterField() const { return afterField_; }
    QLabel *guidance() const { return guidance_; }
    // The add button with this title; null when the sheet has none.
    DVButton *addButton(const QString &title) const;
    // The label of each row of the layer list, bottom layer first.
    QStringList rowLabels() const;

    // Replaced by tests; the defaults show the shared dialogs.
    ListPicker pickFromList;
    ColorAsker askColor;
    std::function<void()> noInputsAlert;

    // The kind tag of the layer list ("VÍDEO", "IMAGEM", …).
    static QString kindTag(LayerSourceKind kind);
    // The guidance text of the footer for the editor's mode.
    static QString guidanceText(const CompositeEditorModel &model);

private:
    QWidget *makeHeader();
    QWidget *makeStageColumn();
    QWidget *makeSide();
    QWidget *makeFooter();
    QWidget *makeAddButtons();
    void rebuildList();
    void refreshSelection();
    void addFromList();
    void addColor();

    std::shared_ptr<CompositeEditorModel> model_;
    std::function<void(bool)> finish_;
    std::shared_ptr<StageViewport> viewport_;
    std::vector<SignalToken> tokens_;
    CompositeStage *stage_ = nullptr;
    StageZoomBar *zoomBar_ = nullptr;
    QWidget *list_ = nullptr;
    QVBoxLayout *rows_ = nullptr;
    QScrollArea *panelScroll_ = nullptr;
    QWidget *panel_ = nullptr;
    QLineEdit *nameField_ = nullptr;
    DVToggleButton *magnet_ = nullptr;
    DVToggleButton *crop_ = nullptr;
    DVButton *revert_ = nullptr;
    DVButton *cancel_ = nullptr;
    GradientButton *save_ = nullptr;
    QComboBox *nextMenu_ = nullptr;
    QComboBox *transitionMenu_ = nullptr;
    QLineEdit *afterField_ = nullptr;
    QLabel *guidance_ = nullptr;
    std::vector<DVButton *> addButtons_;
    std::vector<std::weak_ptr<LayerRuntime>> rowLayers_; // the runtime of each row, in row order
};

class CompositeEditorView : public QWidget {
    Q_OBJECT
public:
    // A grid column to adjust: its cells, the chosen cell and the title.
    struct Column {
        std::vector<CompositeEditorModel::GridCell> cells;
        int selected = 0;
        std::string title;
    };
    using CellsHandler = std::function<void(const std::vector<CompositeEditorModel::CellEdit> &)>;

    CompositeEditorView(std::shared_ptr<MediaItemViewModel> item, std::shared_ptr<CompositeEditorHost> host,
                        bool adjustOnly, std::optional<Column> column, CellsHandler onCells,
                        std::function<void(bool)> onDone, CompositeEditorFileAsker askFile = {},
                        QWidget *parent = nullptr);
    // Closes the model when the sheet went away without `finish`.
    ~CompositeEditorView() override;

    // Null until the view was first shown.
    const std::shared_ptr<CompositeEditorModel> &model() const { return model_; }
    CompositeEditorContent *content() const { return content_; }
    // Ends the editor: saves when `save`, closes the model, then reports (cells first in a grid column).
    void finish(bool save);

protected:
    void showEvent(QShowEvent *event) override;

private:
    void makeModel();

    std::shared_ptr<MediaItemViewModel> item_;
    std::shared_ptr<CompositeEditorHost> host_;
    bool adjustOnly_;
    std::optional<Column> column_;
    CellsHandler onCells_;
    std::function<void(bool)> onDone_;
    CompositeEditorFileAsker askFile_;
    std::shared_ptr<CompositeEditorModel> model_;
    CompositeEditorContent *content_ = nullptr;
    bool finished_ = false;
};

} // namespace dorv
