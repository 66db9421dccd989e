#pragma once
// A text field with a menu of preset values beside it: the operator types any text or picks one of the
// offered values, which then stands in the field exactly as if typed. Main thread only.
#include <QStringList>
#include <QWidget>

class QLineEdit;
class QToolButton;

namespace dorv {

class ComboField : public QWidget {
public:
    ComboField(const QStringList &options, QWidget *parent = nullptr);
    QLineEdit *field() const { return field_; }
    QToolButton *menuButton() const { return menu_; }
    // Puts an option's text into the field exactly, as the menu does, and reports it as an edit
    // (`QLineEdit::textEdited`).
    void choose(const QString &option);

private:
    QLineEdit *field_;
    QToolButton *menu_;
};

} // namespace dorv
