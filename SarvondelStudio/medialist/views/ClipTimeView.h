#pragma once
// The clip clock panel: title with the counting direction and an options menu, what is measured with
// its on-air or preview badge, the time in large digits (a click flips the direction) and a thin
// progress bar, in the warning colour near the end. A view of ClipTimeViewModel; main thread only.
#include <QWidget>

class QLabel;
class QMenu;
class QToolButton;

namespace dorv {

class Badge;
class ClipTimeViewModel;
class ElidedLabel;

// The large clock: one line, shrunk down to 40 % of its font when it does not fit; clicking it clicks.
class ClipClockText : public QWidget {
    Q_OBJECT
public:
    explicit ClipClockText(QWidget *parent = nullptr);
    void setText(const QString &text);
    const QString &text() const { return text_; }
    void setColour(const QColor &colour);
    // The point size the text is drawn at for the current width.
    double fittedPixelSize() const;
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

Q_SIGNALS:
    void clicked();

protected:
    void paintEvent(QPaintEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;

private:
    QString text_;
    QColor colour_;
};

class ClipTimeView : public QWidget {
public:
    explicit ClipTimeView(ClipTimeViewModel &model, QWidget *parent = nullptr);

    // The colours of the clock and the bar for the model's state now.
    QColor clockColour() const;
    QColor barColour() const;
    // The options menu, built afresh from the model.
    QMenu *optionsMenu() const { return menu_; }
    ClipClockText *clock() const { return clock_; }
    QToolButton *closeButton() const { return close_; }
    // The badge shown now, or null.
    Badge *shownBadge() const;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    void refresh();
    void fillMenu();

    ClipTimeViewModel &model_;
    QLabel *direction_;
    QMenu *menu_;
    QToolButton *close_;
    ElidedLabel *heading_;
    Badge *onAirBadge_;
    Badge *previewBadge_;
    ClipClockText *clock_;
    QWidget *bar_;
};

} // namespace dorv
