#pragma once
// The right column of the LED screens editor: the selected screen's name, cabinet, cabinet count, canvas
// corner, place on the stage and angles, each field handing every keystroke to the model, with the
// summary, canvas warning and shape notes under their rows. Main thread only.
#include "SarvondelStudio/led3dview/Led3DEditorModel.h"

#include <QLineEdit>
#include <QWidget>

#include <map>
#include <memory>

class QComboBox;
class QLabel;
class QVBoxLayout;

namespace dorv {

class DVButton;

// A field editor: a plain line edit, framed in the program colour while its text is refused.
class Led3DFieldEditor : public QLineEdit {
public:
    explicit Led3DFieldEditor(QWidget *parent = nullptr) : QLineEdit(parent) {}
    void setInvalid(bool on);
    bool invalid() const { return invalid_; }

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    bool invalid_ = false;
};

class Led3DFieldColumn : public QWidget {
public:
    using Field = Led3DEditorModel::Field;

    explicit Led3DFieldColumn(std::shared_ptr<Led3DEditorModel> model, QWidget *parent = nullptr);

    // Follows the model: field texts (a field that already shows its text keeps its cursor), marks, the
    // panel menu and the notes.
    void sync();

    Led3DFieldEditor *field(Field field) const { return fields_.at(field); }
    QComboBox *panelMenu() const { return panel_; }
    DVButton *fillButton() const { return fill_; }
    QLabel *summaryNote() const { return summary_; }
    QLabel *canvasNote() const { return canvas_; }
    QLabel *shapeNote() const { return shape_; }

private:
    Led3DFieldEditor *makeField(Field field, int width, const QString &help);
    QLabel *makeNote(QVBoxLayout *column, const QFont &font, const QColor &colour);

    std::shared_ptr<Led3DEditorModel> model_;
    std::map<Field, Led3DFieldEditor *> fields_;
    QComboBox *panel_;
    DVButton *fill_;
    QLabel *summary_, *canvas_, *shape_;
};

} // namespace dorv
