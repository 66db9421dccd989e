#pragma once
// The text section of the composite editor's panel, shown for text layers: the heading "TEXTO", a
// multi-line box for the text (Return breaks the line), the alignment menu and "Negrito". Every edit goes
// into the model's field and through `textPropChanged()` at once. Main thread only.
#include <QWidget>

#include <memory>

class QCheckBox;
class QComboBox;
class QPlainTextEdit;

namespace dorv {

class CompositeEditorModel;

class TextPropsPanel : public QWidget {
public:
    explicit TextPropsPanel(std::shared_ptr<CompositeEditorModel> model, QWidget *parent = nullptr);

    QPlainTextEdit *textBox() const { return text_; }
    QComboBox *alignMenu() const { return align_; }
    QCheckBox *boldBox() const { return bold_; }

private:
    std::shared_ptr<CompositeEditorModel> model_;
    QPlainTextEdit *text_;
    QComboBox *align_;
    QCheckBox *bold_;
};

} // namespace dorv
