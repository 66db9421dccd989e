#pragma once
#include <QLabel>

namespace dorv {

// A one-line label that cuts its text with an ellipsis where it does not fit (at the end, in the middle
// or at the start) instead of growing; the full text is its tooltip unless one is set. Cut at the end, a
// very long text (a name from a file) costs what a line of it costs: only the head a line can show is
// measured, and the tooltip holds the first thousand characters.
class ElidedLabel : public QWidget {
public:
    explicit ElidedLabel(Qt::TextElideMode mode = Qt::ElideRight, QWidget *parent = nullptr);
    void setText(const QString &text);
    const QString &text() const { return text_; }
    // The text as drawn at the current width.
    QString shownText() const;
    void setAlignment(Qt::Alignment alignment) { alignment_ = alignment; }
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;
    void changeEvent(QEvent *event) override;

private:
    void measure();

    QString text_;
    int natural_ = 0; // the text's width, measured no further than `widestLine`
    Qt::TextElideMode mode_;
    Qt::Alignment alignment_ = Qt::AlignLeft | Qt::AlignVCenter;
};

} // namespace dorv
