/*
 * Ties one side's crop text to a pixel field, two steppers and a slider. Typing stores the text
 * and calls the model's `cropChanged`; the arrow keys and steppers call `stepCrop`; dragging the
 * slider writes a whole-pixel text. Any change of the text or of the maximum is redrawn on the
 * slider by `showSlider`, with the slider's signals blocked so the redraw never writes back.
 */
#include "SarvondelStudio/compositeeditor/views/CropRow.h"

#include "SarvondelStudio/compositeeditor/CompositeEditorMath.h"
#include "SarvondelStudio/compositeeditor/CompositeEditorModel.h"
#include "SarvondelStudio/compositeeditor/views/EditorBindings.h"
#include "SarvondelStudio/compositeeditor/views/RepeatButton.h"
#include "SarvondelStudio/foundation/ShortcutKeys.h"
#include "SarvondelStudio/foundation/Watch.h"
#include "SarvondelStudio/foundation/widgets/DVTextField.h"

#include <QGuiApplication>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QSignalBlocker>
#include <QSlider>
#include <QVBoxLayout>

#include <algorithm>
#include <charconv>
#include <cmath>

namespace dorv {

// Example: "12,5" with a maximum of 8 reads as 12.5 and gives 8. "-3" or "" gives 0. So does "+5",
// because `from_chars` accepts no leading plus sign or leading space.
double CropRow::sliderValue(const std::string &text, double maximum) {
    std::string dotted = text;
    std::replace(dotted.begin(), dotted.end(), ',', '.');
    // A maximum below 1, such as 0 for an empty source, still gives a range of one pixel.
    double upper = std::max(maximum, 1.0);
    double value = 0;
    const char *end = dotted.data() + dotted.size();
    auto [stop, error] = std::from_chars(dotted.data(), end, value);
    // Infinity and NaN read as no number, as the model reads them.
    if (dotted.empty() || error != std::errc() || stop != end || !std::isfinite(value) || value < 0)
        return 0;
    return std::min(value, upper);
}

std::string CropRow::sliderText(double value) {
    // Example: slider position 1234 is 12.34 px and writes "12".
    return EditorMath::n(EditorMath::roundEven(value));
}

CropRow::CropRow(const QString &label, std::string side, std::shared_ptr<CompositeEditorModel> model,
                 Observable<std::string> &text, Observable<double> &maximum, QWidget *parent)
    : QWidget(parent), side_(std::move(side)), model_(std::move(model)), text_(text), maximum_(maximum) {
    auto *row = new QHBoxLayout(this);
    row->setContentsMargins(0, 1, 0, 1);
    row->setSpacing(0);
    row->addWidget(rowLabel(label, 40, this), 0, Qt::AlignVCenter);

    field_ = new DVTextField(QString(), false, Qt::AlignCenter, this);
    field_->setFixedWidth(46);
    field_->setToolTip("Pixels da fonte removidos deste lado (↑/↓ = 1 px, " +
                       Shortcuts::modifierName(Qt::ShiftModifier) + " = 10 px)");
    // The hook holds the model only weakly; once the model is gone, an edit still stores the text
    // but no `cropChanged` runs.
    std::weak_ptr<CompositeEditorModel> weak = model_;
    std::string code = side_;
    bindText(field_, text_, [weak, code] {
        if (auto m = weak.lock())
            m->cropChanged(code);
    });
    // The filter takes Up and Down before the line edit sees them, so they step the crop instead
    // of moving the cursor.
    field_->installEventFilter(this);
    row->addWidget(field_, 0, Qt::AlignVCenter);
    row->addSpacing(2);

    auto *steppers = new QWidget(this);
    auto *stack = new QVBoxLayout(steppers);
    stack->setContentsMargins(0, 0, 0, 0);
    stack->setSpacing(0);
    up_ = new RepeatButton(
        "▲", [this] { step(+1); }, steppers);
    down_ = new RepeatButton(
        "▼", [this] { step(-1); }, steppers);
    stack->addWidget(up_);
    stack->addWidget(down_);
    row->addWidget(steppers, 0, Qt::AlignVCenter);
    row->addSpacing(6);

    slider_ = new QSlider(Qt::Horizontal, this);
    row->addWidget(slider_, 1, Qt::AlignVCenter);
    // The slider is filled once here, before the watches, so it shows the current text from the
    // start.
    showSlider();
    watch(slider_, text_.changed, [this] { showSlider(); });
    watch(slider_, maximum_.changed, [this] { showSlider(); });
    connect(slider_, &QSlider::valueChanged, this, [this](int position) { sliderMoved(position); });
}

bool CropRow::eventFilter(QObject *watched, QEvent *event) {
    // Keys that are not Up or Down, and events of other objects, go on unchanged.
    if (watched == field_ && event->type() == QEvent::KeyPress) {
        auto *key = static_cast<QKeyEvent *>(event);
        if (key->key() == Qt::Key_Up || key->key() == Qt::Key_Down) {
            int delta = (key->modifiers() & Qt::ShiftModifier) ? 10 : 1;
            if (model_)
                model_->stepCrop(side_, key->key() == Qt::Key_Up ? delta : -delta);
            // Returning true consumes the key, so the field never handles it itself.
            return true;
        }
    }
    return QWidget::eventFilter(watched, event);
}

void CropRow::step(int sign) {
    // Shift is read at every action, so pressing it while a stepper is held changes the next steps.
    int delta = (QGuiApplication::keyboardModifiers() & Qt::ShiftModifier) ? 10 : 1;
    if (model_)
        model_->stepCrop(side_, sign * delta);
}

void CropRow::showSlider() {
    // Without the blocker, `setValue` would fire `valueChanged`, and `sliderMoved` would round a
    // typed fraction such as "3.4" down to "3".
    QSignalBlocker quiet(slider_);
    double upper = std::max(maximum_(), 1.0);
    // The cap of 1e7 px keeps 1e7 × 100 = 1e9 within an int. Example: a maximum of 0 gives a range
    // of 0 … 100.
    slider_->setRange(0, int(std::lround(std::min(upper, 1e7) * sliderSteps)));
    slider_->setValue(int(std::lround(std::min(sliderValue(text_(), upper), 1e7) * sliderSteps)));
}

void CropRow::sliderMoved(int position) {
    // The text is written rounded. When its change comes back through `showSlider`, the slider
    // jumps to the whole pixel, e.g. 1234 goes to 1200.
    std::string text = sliderText(double(position) / sliderSteps);
    // An unchanged text returns early, so moving within one pixel calls `cropChanged` only once.
    if (text == text_())
        return;
    text_.set(text);
    if (model_)
        model_->cropChanged(side_);
}

} // namespace dorv
