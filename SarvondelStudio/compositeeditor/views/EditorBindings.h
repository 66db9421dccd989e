#pragma once
// The ties between the composite editor's controls and the observable fields of its model. A control
// bound with a hook stores every operator edit into its field and then runs the hook, also when the
// value did not change; a field written elsewhere (the model loading a layer) is shown by the control
// without running the hook. Ties end with the control. Main thread only.
#include "SarvondelStudio/foundation/Observable.h"

#include <QString>

#include <functional>
#include <memory>
#include <string>
#include <vector>

class QAbstractButton;
class QComboBox;
class QHBoxLayout;
class QLabel;
class QLineEdit;
class QSlider;
class QVBoxLayout;
class QWidget;

namespace dorv {

class CompositeEditorModel;
class DVButton;
class Swatches;

using EditorHook = std::function<void()>;

// A hook that runs `operation` on the model while the model lives.
EditorHook modelCall(std::weak_ptr<CompositeEditorModel> model, void (CompositeEditorModel::*operation)());

// Text fields: every edit (`textEdited`) stores the text. A field text that already shows the value is
// left alone, so the cursor stays where the operator types.
void bindText(QLineEdit *field, Observable<std::string> &value, EditorHook hook = {});
// Checkboxes: every click stores the state.
void bindCheck(QAbstractButton *box, Observable<bool> &value, EditorHook hook = {});
// Sliders over [0, maximum] of a real value, in steps of 1/`steps` of one unit.
void bindSlider(QSlider *slider, Observable<double> &value, double maximum, int steps, EditorHook hook = {});
// Menus whose entries carry the values 0, 1, 2, … in order: every pick stores the entry's value.
void bindIndex(QComboBox *menu, Observable<int> &value, EditorHook hook = {});
// A label that shows `format` of the value at every change.
void bindLabel(QLabel *label, Observable<double> &value, std::function<QString(double)> format);
void bindLabel(QLabel *label, Observable<std::string> &value);

// The panel's standard button: panel2 face, border outline, text colour, 3 px above and below the title
// and 8 px at its sides, at least 26 px high.
DVButton *presetButton(const QString &title, std::function<void()> action, QWidget *parent);
// A section heading: `text` in the section-title look with `above` px of room above it and `below` under it.
QWidget *sectionHeading(const QString &text, int above, int below, QWidget *parent);
// The text field of a colour row: 86 px wide, the monospaced font at 12 px, with `help` as tool tip.
QLineEdit *colorField(const QString &help, QWidget *parent);
// A constant colour list of the model as the texts of a Swatches row.
std::vector<std::string> swatchTexts(const auto &list) {
    return {list.begin(), list.end()};
}
// The parts of a colour row after its label: the chips (a click runs `pick` with the chip's colour), at
// least 4 px of flexible room, and the colour field tied to `value` with `hook`.
struct ColorParts {
    Swatches *swatches;
    QLineEdit *field;
};
ColorParts addColorParts(QHBoxLayout *row, QWidget *parent, const std::vector<std::string> &colors,
                         std::function<void(const std::string &)> pick, const QString &help,
                         Observable<std::string> &value, EditorHook hook);
// A new row at the end of `column`, `above` px below what is there.
QHBoxLayout *rowIn(QVBoxLayout *column, int above, int spacing = 0);
// A fixed-width label of a field row, left-aligned.
QLabel *rowLabel(const QString &text, int width, QWidget *parent);

} // namespace dorv
