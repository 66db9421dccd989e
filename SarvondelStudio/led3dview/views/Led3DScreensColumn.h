#pragma once
// The left column of the LED screens editor: the "TELAS" list (name and summary of every screen, the
// selected one highlighted), the automatic-screen text while the list is empty, "＋ Tela", "Duplicar",
// "－ Tela" and the import button. Every control calls the model; the list is rebuilt whenever the model's
// list revision changes. Main thread only.
#include <QWidget>

#include <cstdint>
#include <memory>
#include <vector>

class QLabel;
class QVBoxLayout;

namespace dorv {

class DVButton;
class Led3DEditorModel;

// One screen of the list: its name and its summary; a click selects it.
class Led3DScreenRow : public QWidget {
    Q_OBJECT
public:
    Led3DScreenRow(Led3DEditorModel &model, std::size_t index, QWidget *parent);
    bool isSelectedRow() const { return selected_; }
    void setSelectedRow(bool on);
    QLabel *nameLabel() const { return name_; }
    QLabel *summaryLabel() const { return summary_; }

protected:
    void mousePressEvent(QMouseEvent *event) override;
    void paintEvent(QPaintEvent *event) override;

private:
    Led3DEditorModel &model_;
    std::size_t index_;
    QLabel *name_, *summary_;
    bool selected_ = false;
};

class Led3DScreensColumn : public QWidget {
    Q_OBJECT
public:
    Led3DScreensColumn(std::shared_ptr<Led3DEditorModel> model, QWidget *parent = nullptr);

    // Follows the model: new rows after a reload or a store, the highlight and the buttons' states.
    void sync();

    const std::vector<Led3DScreenRow *> &rows() const { return rows_; }
    QLabel *autoSummaryLabel() const { return auto_; }
    DVButton *addButton() const { return add_; }
    DVButton *duplicateButton() const { return duplicate_; }
    DVButton *removeButton() const { return remove_; }
    DVButton *importButton() const { return import_; }

private:
    void rebuildRows();

    std::shared_ptr<Led3DEditorModel> model_;
    QWidget *listBody_;
    QVBoxLayout *listLayout_;
    std::vector<Led3DScreenRow *> rows_;
    std::int64_t builtRevision_ = -1;
    QLabel *auto_;
    DVButton *add_, *duplicate_, *remove_, *import_;
};

} // namespace dorv
