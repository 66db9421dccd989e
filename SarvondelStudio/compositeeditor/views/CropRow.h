#pragma once
// One side of the crop section of the selected layer: the side's label, its pixel field, the steppers
// "▲" and "▼" and a slider, all on one crop text of the editor model. Typing applies each change at
// once (`cropChanged`); the arrow keys in the field and the steppers step by 1 px, or 10 px with Shift
// held at that moment (`stepCrop`); the slider shows the text's number within 0 … max(maximum, 1) and
// writes whole pixels. Main thread only.
#include <QString>
#include <QWidget>

#include <memory>
#include <optional>
#include <string>

class QLineEdit;
class QSlider;

namespace dorv {

class CompositeEditorModel;
template <typename T> class Observable;
class RepeatButton;

class CropRow : public QWidget {
public:
    // The slider's steps per source pixel: finer than a pixel, so a fraction shows where it is.
    static constexpr int sliderSteps = 100;

    // `side` is "CL", "CT", "CR" or "CB"; `text` the model's crop text of that side and `maximum` the
    // model's largest crop of that axis.
    CropRow(const QString &label, std::string side, std::shared_ptr<CompositeEditorModel> model,
            Observable<std::string> &text, Observable<double> &maximum, QWidget *parent = nullptr);

    QLineEdit *field() const { return field_; }
    RepeatButton *up() const { return up_; }
    RepeatButton *down() const { return down_; }
    QSlider *slider() const { return slider_; }

    // Where the slider stands for a crop text: "," read as "."; a text that is not wholly a finite number,
    // or a negative one, gives 0; a larger one than the upper end gives the upper end.
    static double sliderValue(const std::string &text, double maximum);
    // The crop text a slider position writes: whole pixels, halves to even.
    static std::string sliderText(double value);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void step(int sign);
    void showSlider();
    void sliderMoved(int position);

    std::string side_;
    std::shared_ptr<CompositeEditorModel> model_;
    Observable<std::string> &text_;
    Observable<double> &maximum_;
    QLineEdit *field_;
    RepeatButton *up_;
    RepeatButton *down_;
    QSlider *slider_;
};

} // namespace dorv
