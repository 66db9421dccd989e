#pragma once
// The shared push buttons: DVButton drawn with a DVButtonStyle, the on/off DVToggleButton, and the
// accent-gradient GradientButton of primary actions.
#include <QMargins>
#include <QPushButton>

class QPainter;

#include <functional>
#include <optional>

namespace dorv {

struct DVButtonStyle {
    QColor background;
    QColor border;
    QColor foreground;
    QMargins padding; // around the label: left, top, right, bottom
    int minHeight = 0;
    std::optional<QFont> font; // empty: the widget's own font

    // Opacity of the whole button: 0.4 when disabled; 0.8 while pressed; else 1.
    static double opacity(bool enabled, bool pressed);
    // The outline: the accent colour while hovered and enabled, else `border`.
    QColor outline(bool hovered, bool enabled) const;
};

// A label as it is drawn in an area: with a minimum scale, a label wider than the area takes a font
// shrunk to fit, down to that share of its size, and is cut with an ellipsis below it; without, it is
// drawn as it is. `whole` says whether all of it shows.
struct FittedLabel {
    QFont font;
    QString text;
    bool whole = true;
};

// A push button with a rounded (radius 4) filled background, a 1 px outline that turns to the accent
// colour under the pointer, and the opacity rules of DVButtonStyle. The whole rectangle takes clicks.
class DVButton : public QPushButton {
public:
    explicit DVButton(const QString &text = {}, QWidget *parent = nullptr);
    DVButton(const QString &text, const DVButtonStyle &style, QWidget *parent = nullptr);

    void setButtonStyle(const DVButtonStyle &style);
    const DVButtonStyle &buttonStyle() const { return style_; }
    // Lets the button be narrower than its label: the label's font shrinks down to `minimumScale` of its
    // size, and what still does not fit is cut with an ellipsis.
    void setShrinkToFit(double minimumScale);
    // True while the pointer is over the button.
    bool hovered() const { return hover_; }
    // The label as the button draws it at its present size. A label cut with an ellipsis is shown
    // whole in the tool tip, above the button's own tip.
    FittedLabel fittedLabel() const;

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    bool event(QEvent *event) override;
    void paintEvent(QPaintEvent *event) override;
    void enterEvent(QEnterEvent *event) override;
    void leaveEvent(QEvent *event) override;

private:
    DVButtonStyle style_;
    bool hover_ = false;
    std::optional<double> shrink_;
};

// Applies a DVButtonStyle with these values and no font.
void dvButton(DVButton *button, const QColor &background, const QColor &border, const QColor &foreground,
              const QMargins &padding, int minHeight);
// The small secondary button: panel2 background, border outline, text foreground, 1 px above and below
// and 6 px left and right, the given minimum height.
void dvSmallButton(DVButton *button, int minHeight);

// A DVButton that shows an on state: `onColor`/`onBorder` while on, panel2/border while off, always
// with the text colour. Clicking runs the action; the owner sets the state.
class DVToggleButton : public DVButton {
public:
    DVToggleButton(const QString &text, const QColor &onColor, const QColor &onBorder, const QMargins &padding,
                   int minHeight, QWidget *parent = nullptr);

    void setOn(bool on);
    bool isOn() const { return on_; }

private:
    void restyle();
    bool on_ = false;
    QColor onColor_, onBorder_;
    QMargins padding_;
    int minHeight_;
};

// The primary action button: a white label padded 10 px left and right on a rounded (radius 4)
// rectangle filled with the accent gradient, at least `minHeight` high, at opacity 0.8 while pressed.
class GradientButton : public QPushButton {
public:
    explicit GradientButton(const QString &text = {}, int minHeight = 30, QWidget *parent = nullptr);

    int minHeight() const { return minHeight_; }
    // As DVButton::setShrinkToFit.
    void setShrinkToFit(double minimumScale);
    // As DVButton::fittedLabel.
    FittedLabel fittedLabel() const;
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    bool event(QEvent *event) override;
    void paintEvent(QPaintEvent *event) override;

private:
    QRect labelArea() const;
    int minHeight_;
    std::optional<double> shrink_;
};

// Fits `text` to `area` as FittedLabel says.
FittedLabel fitLabel(const QRect &area, const QFont &font, const QString &text, std::optional<double> minimumScale);
// Draws the fitted label centred in `area`.
void drawFittedLabel(QPainter &painter, const QRect &area, const QFont &font, const QString &text,
                     std::optional<double> minimumScale);

} // namespace dorv
