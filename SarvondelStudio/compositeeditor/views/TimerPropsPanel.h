#pragma once
// The timer and appearance section of the composite editor's panel, shown for text and timer layers.
// For a timer layer it also shows how the timer counts: which timer it follows ("Contagem", only when
// there is another timer to follow), the hint while it follows another one, and otherwise its mode,
// minutes, seconds, "HH:MM:SS" and "Piscar ao zerar". For both kinds: "Fonte", the "Texto" colour and
// the "Fundo" colour with its switch. Every edit goes through `textPropChanged()`, the "Contagem" menu
// through `timerLinkChanged()`. Main thread only.
#include <QWidget>

#include <memory>

class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;

namespace dorv {

class ComboField;
class CompositeEditorModel;
class Swatches;

class TimerPropsPanel : public QWidget {
public:
    TimerPropsPanel(std::shared_ptr<CompositeEditorModel> model, bool isTimer, QWidget *parent = nullptr);

    // Shows or hides the rows of timer layers; the panel serves text layers with false.
    void setIsTimer(bool isTimer);
    bool isTimer() const { return isTimer_; }

    QWidget *linkRow() const { return linkRow_; }
    QComboBox *linkMenu() const { return link_; }
    QLabel *hint() const { return hint_; }
    QWidget *countRow() const { return countRow_; }
    QComboBox *modeMenu() const { return mode_; }
    QLineEdit *minutesField() const { return minutes_; }
    QLineEdit *secondsField() const { return seconds_; }
    QCheckBox *hoursBox() const { return hours_; }
    ComboField *fontField() const { return font_; }
    Swatches *textSwatches() const { return textSwatches_; }
    QLineEdit *textColorField() const { return textColor_; }
    QCheckBox *showBackBox() const { return showBack_; }
    Swatches *backSwatches() const { return backSwatches_; }
    QLineEdit *backColorField() const { return backColor_; }
    QCheckBox *blinkBox() const { return blink_; }

private:
    void fillLinkMenu();
    void showRows();

    std::shared_ptr<CompositeEditorModel> model_;
    bool isTimer_;
    QWidget *linkRow_;
    QComboBox *link_;
    QWidget *hintBox_;
    QLabel *hint_;
    QWidget *countRow_;
    QComboBox *mode_;
    QLineEdit *minutes_;
    QLineEdit *seconds_;
    QCheckBox *hours_;
    ComboField *font_;
    Swatches *textSwatches_;
    QLineEdit *textColor_;
    QCheckBox *showBack_;
    Swatches *backSwatches_;
    QLineEdit *backColor_;
    QWidget *blinkRow_;
    QCheckBox *blink_;
};

} // namespace dorv
