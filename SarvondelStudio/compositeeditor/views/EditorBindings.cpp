/*
 * Small helpers that build the editor's controls and tie each one to an `Observable` of the model.
 * Each binder shows the value once, redraws the control on every `changed`, and, for operator
 * signals only, stores the control's value and runs the hook. Because the lambdas capture the
 * `Observable` by reference, it has to outlive the control it is bound to. The other helpers build
 * the panel's shared layout pieces.
 */
#include "SarvondelStudio/compositeeditor/views/EditorBindings.h"

#include "SarvondelStudio/compositeeditor/CompositeEditorModel.h"
#include "SarvondelStudio/compositeeditor/views/Swatches.h"
#include "SarvondelStudio/foundation/QtText.h"
#include "SarvondelStudio/foundation/Watch.h"
#include "SarvondelStudio/foundation/widgets/DVButton.h"
#include "SarvondelStudio/foundation/widgets/DVTextField.h"
#include "SarvondelStudio/foundation/widgets/PlainLabel.h"
#include "SarvondelStudio/foundation/widgets/Theme.h"

#include <QAbstractButton>
#include <QComboBox>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QSignalBlocker>
#include <QSlider>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>

namespace dorv {

EditorHook modelCall(std::weak_ptr<CompositeEditorModel> model, void (CompositeEditorModel::*operation)()) {
    // Once the model is gone, the hook does nothing.
    return [model, operation] {
        if (auto live = model.lock())
            ((*live).*operation)();
    };
}

void bindText(QLineEdit *field, Observable<std::string> &value, EditorHook hook) {
    // `textEdited` fires only for operator edits and not for `setText`, so showing a value never
    // runs the hook.
    auto show = [field, &value] {
        QString text = qs(value());
        if (field->text() != text)
            field->setText(text);
    };
    show();
    watch(field, value.changed, show);
    QObject::connect(field, &QLineEdit::textEdited, field, [&value, hook](const QString &text) {
        value.set(text.toStdString());
        if (hook)
            hook();
    });
}

void bindCheck(QAbstractButton *box, Observable<bool> &value, EditorHook hook) {
    // `clicked` is only sent by operator clicks, so `setChecked` in `show` runs no hook. The
    // blocker also stops `toggled` from reaching other listeners.
    box->setCheckable(true);
    auto show = [box, &value] {
        QSignalBlocker quiet(box);
        box->setChecked(value());
    };
    show();
    watch(box, value.changed, show);
    QObject::connect(box, &QAbstractButton::clicked, box, [&value, hook](bool on) {
        value.set(on);
        if (hook)
            hook();
    });
}

void bindSlider(QSlider *slider, Observable<double> &value, double maximum, int steps, EditorHook hook) {
    slider->setOrientation(Qt::Horizontal);
    // The range is fixed at bind time. Example: a maximum of 1 with 100 steps gives 0 … 100.
    slider->setRange(0, int(std::lround(maximum * steps)));
    auto show = [slider, &value, steps] {
        // Without the blocker, `setValue` would store position / steps back into the field. A
        // value of 0.237 would become 0.24.
        QSignalBlocker quiet(slider);
        double v = value();
        // NaN and infinity show as 0. The clamp keeps the product within an int before `lround`,
        // and QSlider then limits it to its range.
        slider->setValue(std::isfinite(v) ? int(std::lround(std::clamp(v * steps, -1e9, 1e9))) : 0);
    };
    show();
    watch(slider, value.changed, show);
    QObject::connect(slider, &QSlider::valueChanged, slider, [&value, hook, steps](int position) {
        value.set(double(position) / steps);
        if (hook)
            hook();
    });
}

void bindIndex(QComboBox *menu, Observable<int> &value, EditorHook hook) {
    auto show = [menu, &value] {
        QSignalBlocker quiet(menu);
        // An index outside the menu shows no entry (-1), so the field is not changed until the
        // operator picks one.
        menu->setCurrentIndex(value() >= 0 && value() < menu->count() ? value() : -1);
    };
    show();
    watch(menu, value.changed, show);
    // `activated` fires only for operator picks, not for `setCurrentIndex`.
    QObject::connect(menu, &QComboBox::activated, menu, [&value, hook](int index) {
        value.set(index);
        if (hook)
            hook();
    });
}

void bindLabel(QLabel *label, Observable<double> &value, std::function<QString(double)> format) {
    // Display only: a label runs no hook.
    auto show = [label, &value, format] { label->setText(format(value())); };
    show();
    watch(label, value.changed, show);
}

void bindLabel(QLabel *label, Observable<std::string> &value) {
    auto show = [label, &value] { label->setText(qs(value())); };
    show();
    watch(label, value.changed, show);
}

DVButton *presetButton(const QString &title, std::function<void()> action, QWidget *parent) {
    auto *button = new DVButton(title, parent);
    dvButton(button, Theme::panel2(), Theme::border(), Theme::text(), QMargins(8, 3, 8, 3), 26);
    QObject::connect(button, &QPushButton::clicked, button, [action] {
        // An empty action leaves the button inert.
        if (action)
            action();
    });
    return button;
}

QWidget *sectionHeading(const QString &text, int above, int below, QWidget *parent) {
    auto *box = new QWidget(parent);
    auto *column = new QVBoxLayout(box);
    column->setContentsMargins(0, above, 0, below);
    column->setSpacing(0);
    auto *label = new PlainLabel(text, box);
    sectionTitle(label);
    column->addWidget(label);
    return box;
}

QLineEdit *colorField(const QString &help, QWidget *parent) {
    auto *field = new DVTextField(QString(), true, Qt::AlignLeading, parent);
    QFont mono = Theme::mono();
    mono.setPixelSize(12);
    field->setFont(mono);
    field->setFixedWidth(86);
    field->setToolTip(help);
    return field;
}

ColorParts addColorParts(QHBoxLayout *row, QWidget *parent, const std::vector<std::string> &colors,
                         std::function<void(const std::string &)> pick, const QString &help,
                         Observable<std::string> &value, EditorHook hook) {
    // The swatches come first, then the stretch and the 4 px gap, so the field always sits at the
    // right end of the row.
    ColorParts parts{new Swatches(colors, std::move(pick), parent), colorField(help, parent)};
    row->addWidget(parts.swatches);
    row->addStretch(1);
    row->addSpacing(4);
    bindText(parts.field, value, std::move(hook));
    row->addWidget(parts.field);
    return parts;
}

QHBoxLayout *rowIn(QVBoxLayout *column, int above, int spacing) {
    if (above)
        column->addSpacing(above);
    auto *row = new QHBoxLayout;
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(spacing);
    // The new row belongs to `column` from here on, so the caller must not delete it.
    column->addLayout(row);
    return row;
}

QLabel *rowLabel(const QString &text, int width, QWidget *parent) {
    auto *label = new PlainLabel(text, parent);
    label->setFixedWidth(width);
    label->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    return label;
}

} // namespace dorv
